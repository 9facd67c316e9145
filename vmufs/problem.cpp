/*
 * Turns a problem's kind into the short fixed word that stands for it, as a string literal the
 * caller must not free.
 */
#include "vmufs/problem.h"

namespace vmufs {

const char* ProblemKindName(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::Unformatted:
            return "unformatted";
        case ProblemKind::ByteOrder:
            return "byte-order";
        case ProblemKind::Layout:
            return "layout";
        case ProblemKind::Directory:
            return "directory";
        case ProblemKind::Chain:
            return "chain";
        case ProblemKind::SharedBlock:
            return "shared-block";
        case ProblemKind::Fat:
            return "fat";
        case ProblemKind::Header:
            return "header";
        case ProblemKind::Crc:
            return "crc";
        case ProblemKind::Date:
            return "date";
    }
    // Reached by a value outside the enumeration; with no default label, compilers can warn when a
    // new kind has no case.
    return "unknown";
}

}  // namespace vmufs
