#include "cli/exit_status.h"

#include "cli/exit_codes.h"

namespace cli {

int ExitStatus(job::ErrorKind kind) {
    switch (kind) {
        case job::ErrorKind::Device:
        case job::ErrorKind::Gone:
        case job::ErrorKind::Differs:  // vmu load: the card read back is not the file
            return kExitFailed;
        case job::ErrorKind::NoDevice:
            return kExitNoConverter;
        case job::ErrorKind::Checksum:
            return kExitChecksum;
        case job::ErrorKind::Problems:
            return kExitProblems;
        case job::ErrorKind::File:
            return kExitFile;
        case job::ErrorKind::Network:
            return kExitNetwork;
        case job::ErrorKind::Refused:
        case job::ErrorKind::Declined:  // tessel asks nothing; a no would refuse the change
            return kExitRefused;
        case job::ErrorKind::Cancelled:
            return kExitInterrupted;
    }
    return kExitFailed;
}

}  // namespace cli
