// "Choose a firmware file..." as the player meets it: a file dialog for the information file
// that starts in the player's downloads folder (else the home folder), where a downloaded
// firmware lands, and within a run comes back to the folder the player went to last.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

class QWidget;

namespace updater {

class FirmwareFileDialog {
public:
    explicit FirmwareFileDialog(QWidget* parent) : parent_(parent) {}

    // Asks for the file; none when the player cancels. Either way the folder the dialog showed
    // last is where it starts next time.
    std::optional<std::filesystem::path> Choose();

    // Where the dialog starts next.
    QString StartFolder() const;

private:
    QWidget* parent_;
    QString lastFolder_;
};

}  // namespace updater
