// Counts as tessel words them: "1 save", "2 saves", "0 blocks".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// `count` and the noun, in the plural unless the count is one.
std::string Counted(std::size_t count, std::string_view one, std::string_view many);

}  // namespace cli
