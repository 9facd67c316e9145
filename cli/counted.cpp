/*
 * Picks the noun by the count: 1 takes `one`, 0 takes `many`.
 */
#include "cli/counted.h"

namespace cli {

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace cli
