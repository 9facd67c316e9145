// Savelink's save and open dialogs as the platform shows them (Qt's own, offscreen): where they
// start, and that within a run they come back where the player went.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "savelink/savelink_presenter.h"
#include "testing/gui_fixtures.h"
#include "testing/work_folder.h"

namespace {

namespace fs = std::filesystem;
using savelink::QtPresenter;

QString Folder(const fs::path& path) {
    return QDir(QString::fromStdString(path.string())).absolutePath();
}

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OffscreenApp();
        fs::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (work_.path() / "config").c_str(), 1);  // no user-dirs.dirs
        // The dialog runs its own loop: a timer inside it notes where it opened, then goes where
        // the player goes (if anywhere) and cancels.
        QObject::connect(&player_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            opened_.push_back(dialog->directory().absolutePath());
            if (goTo_) dialog->setDirectory(Folder(*goTo_));
            dialog->reject();
        });
        player_.start(20);
    }

    // Runs the save dialog (or the open dialog) of `presenter` and says where it opened.
    QString Opened(QtPresenter& presenter, bool save) {
        const std::size_t before = opened_.size();
        const std::optional<QString> chosen =
            save ? presenter.ChooseSaveFile(nullptr) : presenter.ChooseOpenFile(nullptr);
        EXPECT_FALSE(chosen.has_value());
        return opened_.size() > before ? opened_.back() : QString();
    }

    WorkFolder work_;
    fs::path home_ = work_.path() / "home";
    QTimer player_;
    std::vector<QString> opened_;
    std::optional<fs::path> goTo_;
};

// A folder where a file can be made: the dialogs start there, then where the player went last,
// in the one dialog or the other.
TEST_F(FileDialogsTest, StartInAProgramFolderThatTakesFilesThenWhereThePlayerWent) {
    const fs::path program = work_.path() / "unpacked";
    const fs::path cards = work_.path() / "cards";
    fs::create_directories(program);
    fs::create_directories(cards);
    QtPresenter presenter(Folder(program));
    goTo_ = cards;
    EXPECT_EQ(Opened(presenter, true), Folder(program));
    goTo_.reset();
    EXPECT_EQ(Opened(presenter, false), Folder(cards)) << "cancelled there, and back there";
    EXPECT_EQ(Opened(presenter, true), Folder(cards));
    EXPECT_TRUE(fs::is_empty(program)) << "nothing is left of the look whether it takes files";
}

// An installed program's folder takes no file (here one of the system's, where not even root
// makes one, and one that is not there): the player's documents folder, else the home folder.
TEST_F(FileDialogsTest, StartInTheDocumentsFolderWhereTheProgramFolderTakesNoFile) {
    for (const char* program : {"/proc", "/no/such/folder"}) {
        SCOPED_TRACE(program);
        fs::remove_all(home_ / "Documents");
        QtPresenter noDocuments(QString::fromLatin1(program));
        EXPECT_EQ(Opened(noDocuments, false), Folder(home_));
        fs::create_directories(home_ / "Documents");
        QtPresenter presenter(QString::fromLatin1(program));
        EXPECT_EQ(Opened(presenter, true), Folder(home_ / "Documents"));
    }
}

}  // namespace
