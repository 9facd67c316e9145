/*
 * Turns the result of a card transfer into the text shown to the player. LoadEndText chooses the
 * main message from how the load ended, then adds the helpers' pieces for the read failure, the
 * disconnection and the backup's location. The optional pieces bring their own leading line break
 * and are empty when they don't apply, so callers append them without testing.
 */
#include "savelink/transfer_messages.h"

#include "card/transfer_errors.h"

namespace {

// Where the card as it was before a write is, for the messages of a failed write.
QString BackupNote(const std::filesystem::path& backup) {
    return backup.empty() ? QString()
                          : QStringLiteral("\nThe card as it was before is in %1")
                                .arg(QString::fromStdString(backup.string()));
}

}  // namespace

QString ReadFailureText(TransferOutcome outcome) {
    // Every outcome but a checksum error gets the general wording, a disconnection included;
    // DisconnectedNote adds that detail.
    return outcome == TransferOutcome::ChecksumError ? QStringLiteral("Check Sum Error")
                                                     : QStringLiteral("VMU Read Error");
}

QString DisconnectedNote(TransferOutcome outcome) {
    if (outcome != TransferOutcome::Disconnected) return QString();
    // The core's words, as a sentence of their own.
    QString sentence = QString::fromStdString(TransferError(outcome).what());
    // Needs a non-empty error text, since the first character is replaced in place.
    sentence[0] = sentence[0].toUpper();
    return QStringLiteral("\n") + sentence + QStringLiteral(".");
}

QString LoadEndText(const CardLoadResult& result, const QString& fileName) {
    const QString backupNote = BackupNote(result.backup.file);
    switch (result.end) {
        case LoadEnd::Loaded:
            return QStringLiteral("Finish");
        case LoadEnd::CannotOpen:
            // Both values go into one arg call, so a "%2" inside the file name is not taken for a
            // placeholder.
            return QStringLiteral("Can't Open File\n%1: %2")
                .arg(fileName, QString::fromStdString(result.fileError));
        case LoadEnd::TooShort:
            return QStringLiteral("File Too Short\nA card image holds %1 bytes.").arg(kCardBytes);
        case LoadEnd::BackupFailed:
            return QStringLiteral("Backup Failed (%1)%2\nNothing was written to the card.")
                .arg(ReadFailureText(result.outcome), DisconnectedNote(result.outcome));
        case LoadEnd::NoBackupFolder:
        case LoadEnd::BackupNotStored:
            // The backup's own error text comes first; when it is empty, result.error must be set,
            // as it is dereferenced unchecked.
            return QStringLiteral("Can't Store Backup (%1)\nNothing was written to the card.")
                .arg(QString::fromStdString(result.backup.error.empty() ? result.error->what()
                                                                        : result.backup.error));
        case LoadEnd::WriteFailed:
            // From here on the card may already have been changed, so these endings name the
            // backup.
            return QStringLiteral("Write Error") + DisconnectedNote(result.outcome) + backupNote;
        case LoadEnd::ReadBackFailed:
            return QStringLiteral("Write Error\nThe card could not be read back (%1).")
                       .arg(ReadFailureText(result.outcome)) +
                   DisconnectedNote(result.outcome) + backupNote;
        case LoadEnd::Differs:
            // This ending requires differingBlock to hold a value.
            return QStringLiteral("Write Error\nBlock %1 of the card differs from the file.")
                       .arg(*result.differingBlock) +
                   backupNote;
        case LoadEnd::Unfit:     // the player said no
        case LoadEnd::Declined:  // the player said no
        case LoadEnd::NoConverter:
        case LoadEnd::Cancelled:
            break;
    }
    return QString();
}
