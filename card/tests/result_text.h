// What a failed job::Result says, for the message of an assertion that it succeeded.
#pragma once

#include <string>

#include "job/job.h"

namespace card_test {

template <class T>
std::string Why(const job::Result<T>& result) {
    return result ? std::string() : result.error().Describe();
}

}  // namespace card_test
