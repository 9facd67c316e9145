// On Linux the arguments are bytes, UTF-8 by convention: they are taken as they are.
#include "cli/arguments.h"

namespace cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

}  // namespace cli
