/*
 * Puts a job's failure into text: a fixed word for its kind, and one line joining its contexts and
 * message.
 */
#include "job/job.h"

namespace job {

std::string_view KindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Device:
            return "device";
        case ErrorKind::Gone:
            return "gone";
        case ErrorKind::NoDevice:
            return "no-device";
        case ErrorKind::Checksum:
            return "checksum";
        case ErrorKind::Problems:
            return "problems";
        case ErrorKind::Differs:
            return "differs";
        case ErrorKind::File:
            return "file";
        case ErrorKind::Network:
            return "network";
        case ErrorKind::Refused:
            return "refused";
        case ErrorKind::Declined:
            return "declined";
        case ErrorKind::Cancelled:
            return "cancelled";
    }
    // Reached only by a value outside the enumerators.
    return "device";
}

std::string Error::Describe() const {
    std::string text;
    // Within appends, so the outermost layer is last: contexts "a" then "b" with message "c" read
    // "b: a: c".
    for (auto layer = context_.rbegin(); layer != context_.rend(); ++layer) {
        text += *layer + ": ";
    }
    return text + what_;
}

}  // namespace job
