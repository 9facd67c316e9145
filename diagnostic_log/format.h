// The text of a log event, formatted printf-style.
#pragma once

#include <string>

namespace diagnostic_log {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace diagnostic_log
