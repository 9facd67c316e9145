// The file manager's picture of a card file or a save file, drawn by the thumbnailer's command
// (`tessel vmu icon`), is the icon the card panel shows for it, pixel for pixel: at the panel's
// 32 pixels, and with each pixel a square of equal pixels at larger sizes.
#include <gtest/gtest.h>

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "savelink/card_panel.h"
#include "testing/card_builder.h"
#include "testing/gui_fixtures.h"
#include "testing/run_process.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using cardtest::CardBuilder;
using cardtest::SavePlan;
using namespace savelink;

// The panel asks nothing while it only lists a file.
class SilentPresenter final : public SavelinkPresenter, public CardPanelPresenter {
public:
    void ShowMessage(const Message& message) override {
        ADD_FAILURE() << "unexpected message: " << message.text.toStdString();
    }
    bool Ask(QWidget*, const QString&) override { return false; }
    std::optional<QString> ChooseSaveFile(QWidget*) override { return {}; }
    std::optional<QString> ChooseOpenFile(QWidget*) override { return {}; }
    std::optional<QString> ChooseCardFile(QWidget*, const QString&) override { return {}; }
    QStringList ChooseExportFiles(QWidget*, const QString&, const QStringList&) override {
        return {};
    }
    QStringList ChooseSaveFiles(QWidget*, const QString&) override { return {}; }
    Replace AskReplaceFiles(QWidget*, const QStringList&) override { return Replace::Cancel; }
};

SavePlan Plan(std::string name, std::size_t blocks, std::uint8_t seed, unsigned icons,
              bool game = false) {
    SavePlan plan = cardtest::DataSave(std::move(name), blocks, seed);
    plan.icons = icons;
    plan.game = game;
    return plan;
}

// What is drawn: transparent pixels are alike whatever colour they carry.
QImage Drawn(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class FileIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        OffscreenApp();
        panel_ = std::make_unique<CardPanel>(presenter_, presenter_, nullptr);
        QObject::connect(panel_.get(), &CardPanel::updated, [this] { ++updates_; });
    }

    fs::path Path(const std::string& name) const { return work_.path() / name; }

    // Shows `file` in the panel.
    void Show(const fs::path& file) {
        const int before = updates_;
        panel_->ShowFile(QString::fromStdString(file.string()));
        ASSERT_TRUE(WaitUntil([&] { return updates_ > before; }));
    }

    QImage HeadingIcon() const {
        const QLabel* icon = panel_->findChild<QLabel*>(kCardIconName);
        return icon->isHidden() ? QImage() : Drawn(icon->pixmap().toImage());
    }

    // The icon shown on the row of the save `name`.
    QImage RowIcon(const QString& name) const {
        const auto* list = panel_->findChild<QTreeWidget*>(kCardListName);
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            if (item->text(1) == name) return Drawn(item->icon(0).pixmap(32, 32).toImage());
        }
        ADD_FAILURE() << "no row for " << name.toStdString();
        return {};
    }

    ProcessResult Icon(const fs::path& file, const fs::path& png, int size = 0) {
        std::vector<std::string> args{TESSEL_PROGRAM, "vmu", "icon", file.string(), png.string()};
        if (size > 0) args.insert(args.end(), {"--size", std::to_string(size)});
        return RunProcess(args, work_.path());
    }

    // The thumbnail of `file`, checked against `shown` at 32 pixels and scaled up three times.
    void ExpectThumbnail(const fs::path& file, const QImage& shown) {
        ASSERT_EQ(shown.size(), QSize(32, 32)) << file;
        const fs::path png = Path("thumbnail.png");
        const ProcessResult small = Icon(file, png);
        ASSERT_EQ(small.status, 0) << small.err;
        EXPECT_EQ(Drawn(QImage(QString::fromStdString(png.string()))), shown) << file;
        const ProcessResult large = Icon(file, png, 96);
        ASSERT_EQ(large.status, 0) << large.err;
        EXPECT_EQ(Drawn(QImage(QString::fromStdString(png.string()))),
                  shown.scaled(96, 96, Qt::IgnoreAspectRatio, Qt::FastTransformation))
            << file;
    }

    WorkFolder work_;
    SilentPresenter presenter_;
    std::unique_ptr<CardPanel> panel_;
    int updates_ = 0;
};

TEST_F(FileIconTest, CardShowsItsOwnIconInColourOrMonochrome) {
    for (const std::uint32_t colourAt : {0xA0u, 0u}) {
        CardBuilder card;
        card.Add(Plan("FIRST", 2, 3, 1));
        cardtest::IconFilePlan iconFile;
        iconFile.colourAt = colourAt;
        card.AddIconFile(iconFile);
        const fs::path file = Path("card.vmu");
        WriteBytes(file, card.image());
        Show(file);
        const QImage heading = HeadingIcon();
        ASSERT_FALSE(heading.isNull()) << colourAt;
        // The card's icon, not its first save's.
        EXPECT_NE(heading, RowIcon("FIRST"));
        ExpectThumbnail(file, heading);
    }
}

TEST_F(FileIconTest, CardWithoutItsOwnIconShowsItsFirstSavesIcon) {
    CardBuilder card;
    card.Add(Plan("NO_ICON", 1, 2, 0));
    card.Add(Plan("SECOND", 3, 5, 1));
    card.Add(Plan("THIRD", 2, 9, 1));
    const fs::path file = Path("card.dcm");
    WriteBytes(file, card.image(true));
    Show(file);
    EXPECT_TRUE(HeadingIcon().isNull());
    EXPECT_NE(RowIcon("SECOND"), RowIcon("THIRD"));
    ExpectThumbnail(file, RowIcon("SECOND"));
    // A .bin holds flash order; one in the other order is read as it is.
    const fs::path bin = Path("card.bin");
    WriteBytes(bin, card.image(true));
    ExpectThumbnail(bin, RowIcon("SECOND"));
}

TEST_F(FileIconTest, SaveFilesShowTheIconTheirSaveShowsOnACard) {
    CardBuilder card;
    card.Add(Plan("GAME", 6, 4, 2, true));  // its header in its second block
    card.Add(Plan("DATA", 2, 7, 1));
    const fs::path file = Path("card.vmu");
    WriteBytes(file, card.image());
    WriteBytes(Path("game.dci"), card.dci("GAME"));
    WriteBytes(Path("data.vms"), card.saveBytes("DATA"));
    WriteBytes(Path("DATA2.VMS"), card.saveBytes("DATA"));
    WriteBytes(Path("DATA2.VMI"), card.vmi("DATA", "DATA2"));
    Show(file);
    ExpectThumbnail(Path("game.dci"), RowIcon("GAME"));
    ExpectThumbnail(Path("data.vms"), RowIcon("DATA"));
    // A .vmi stands for the .vms of its name.
    ExpectThumbnail(Path("DATA2.VMI"), RowIcon("DATA"));
}

TEST_F(FileIconTest, FilesWithoutAnIconWriteNothing) {
    CardBuilder card;
    card.Add(Plan("NO_ICON", 1, 2, 0));
    WriteBytes(Path("plain.vmu"), card.image());
    WriteBytes(Path("none.dci"), card.dci("NO_ICON"));
    WriteBytes(Path("short.vmu"), std::vector<std::uint8_t>(1000, 0x55));
    const fs::path png = Path("out.png");
    struct Case {
        const char* file;
        int size;
        int status;
        const char* said;
    };
    for (const Case& c :
         {Case{"plain.vmu", 0, 5, "no icon file and no save with an icon"},
          Case{"none.dci", 0, 5, "the save has no icon"}, Case{"short.vmu", 0, 5, "short.vmu"},
          Case{"missing.vms", 0, 5, "missing.vms"}, Case{"plain.vmu", 8, 2, "--size"}}) {
        const ProcessResult result = Icon(Path(c.file), png, c.size);
        EXPECT_EQ(result.status, c.status) << c.file;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(png)) << c.file;
    }
}

}  // namespace
