/*
 * Maps the outcome of a card transfer to a job error, made of a kind that callers can branch on
 * and a fixed message. Read and write errors share the Device kind and differ only in their text.
 */
#include "card/transfer_errors.h"

job::Error TransferError(TransferOutcome outcome) {
    switch (outcome) {
        case TransferOutcome::ReadError:
            return job::Error(job::ErrorKind::Device,
                              "the converter answered wrongly or stopped answering");
        case TransferOutcome::ChecksumError:
            return job::Error(job::ErrorKind::Checksum, "a block sum did not match");
        case TransferOutcome::WriteError:
            return job::Error(job::ErrorKind::Device,
                              "the converter refused a block or stopped answering");
        case TransferOutcome::Disconnected:
            return job::Error(job::ErrorKind::Gone, "the converter was disconnected");
        case TransferOutcome::FileError:
            return job::Error(job::ErrorKind::File, "the card's data could not be stored");
        case TransferOutcome::Cancelled:
            return job::Error(job::ErrorKind::Cancelled, "stopped on request");
        // Finished has no error of its own: it leaves the switch and gets the Device error below,
        // so callers should test for success first.
        case TransferOutcome::Finished:
            break;
    }
    return job::Error(job::ErrorKind::Device, "finished");
}
