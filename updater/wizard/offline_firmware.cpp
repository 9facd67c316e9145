// Firmware from this computer when the download failed: the failure screen offers, beside
// "Confirm", the newest firmware of the store and an information file of the user's. Either
// leads to the connect screen with that firmware and its checksum, from where the update runs
// as it does after a download.
#include <QDialog>
#include <algorithm>

#include "diagnostic_log/format.h"
#include "diagnostic_log/words.h"
#include "updater/wizard/wizard.h"

namespace {

constexpr char kChooseCaption[] = "Choose a firmware file...";
// The two buttons stand one above the other over the message bar, as wide as each other, their
// right edges in line with the wizard button's: right of the status caption, below and right of
// the status picture.
constexpr int kAboveBar = 6;
constexpr int kBetweenButtons = 4;

}  // namespace

void Wizard::CreateOfflineButtons(const QImage& face, const QImage& background) {
    storedButton_ = new WizardButton(
        face, background, [this] { return StoredCaption(); }, &window_);
    chooseButton_ = new WizardButton(
        face, background, [] { return QString(kChooseCaption); }, &window_);
    QObject::connect(storedButton_, &QPushButton::clicked, [this] { UseStoredFirmware(); });
    QObject::connect(chooseButton_, &QPushButton::clicked, [this] { ChooseFirmwareFile(); });
}

QString Wizard::StoredCaption() const {
    if (!stored_) return {};
    return QString("Use %1\ndownloaded %2")
        .arg(QString::fromLatin1(stored_->firmware.info.version.c_str()),
             QString::fromStdString(LocalDate(stored_->downloaded)));
}

// Logs why what the store holds is passed over; the window shows only what it trusts.
void Wizard::LookUpStoredFirmware() {
    stored_.reset();
    if (storeFolder_.empty()) return;
    StoreListing listing = FirmwareStore(storeFolder_).List();
    if (listing.problem) {
        log_.Take({diagnostic_log::words::kFirmwareStore, job::LogKind::Skipped, *listing.problem});
    }
    for (const StoreListing::Skipped& skipped : listing.skipped) {
        log_.Take({diagnostic_log::words::kFirmwareStore, job::LogKind::Skipped,
                   skipped.name + " passed over: " + skipped.reason});
    }
    if (!listing.entries.empty()) stored_ = std::move(listing.entries.front());
}

void Wizard::ShowOfflineChoices() {
    if (chooseButton_ == nullptr) return;
    const QString stored = StoredCaption();
    int width = chooseButton_->WidthFor(kChooseCaption);
    if (stored_) width = std::max(width, storedButton_->WidthFor(stored));
    const int right = kWizardButtonX + button_->width();
    int y = kMessageBarTop - kAboveBar;
    for (WizardButton* shown : {chooseButton_, storedButton_}) {
        if (shown == storedButton_ && !stored_) break;
        y -= shown->height();
        shown->setFixedWidth(width);
        shown->move(right - width, y);
        shown->show();
        shown->repaint();
        y -= kBetweenButtons;
    }
}

void Wizard::HideOfflineChoices() {
    if (storedButton_ != nullptr) storedButton_->hide();
    if (chooseButton_ != nullptr) chooseButton_->hide();
}

void Wizard::TakeFirmware(const LocalFirmware& firmware, const char* source) {
    HideWizardButton();
    HideOfflineChoices();
    state_.firmware = firmware.hexFile;
    state_.FTP_HEX_VER = firmware.info.version;
    state_.CKSUM_FROMFTP = firmware.info.checksum;
    // What follows is the update as after a download: a failed programming's "Confirm" leads
    // back to the connect screen.
    state_.failCode = 0;
    log_.Take({diagnostic_log::words::kFirmware, job::LogKind::Milestone,
               diagnostic_log::Format("%s: %s, CKSUM_FROMFTP: %04x, %s", source,
                                      firmware.info.version.c_str(), firmware.info.checksum,
                                      firmware.hexFile.string().c_str())});
    state_.bootLoaderFound = false;
    state_.STATUS_OF_PNG = GUI_SAY_PLUG;
    OnPaint();
}

void Wizard::UseStoredFirmware() {
    if (state_.STATUS_OF_PNG != GUI_SAY_FAIL || state_.failCode != FAIL_NETWORK || !stored_) return;
    TakeFirmware(stored_->firmware, "stored");
}

void Wizard::ChooseFirmwareFile() {
    if (state_.STATUS_OF_PNG != GUI_SAY_FAIL || state_.failCode != FAIL_NETWORK || !chooser_) {
        return;
    }
    const std::optional<std::filesystem::path> chosen = chooser_();
    if (!chosen) return;
    const LocalFirmwareResult result = ReadInformationFile(*chosen);
    if (!result.firmware) {
        ErrorBox("NOTICE (firmware file)", result.problem.c_str());
        return;
    }
    TakeFirmware(*result.firmware, "chosen");
}
