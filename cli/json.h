// The little JSON the command line prints: strings escaped by hand, since no library is needed
// for one object.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// `text` as a JSON string, quotes included: quotes, backslashes and control characters are
// escaped, and bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace cli
