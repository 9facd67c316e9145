// How a command ends on a job's error: the error's text on standard error and, for a command
// asked for JSON, one object on standard output that a script can read instead of the result,
//   {"error": {"kind": "no-device", "message": "..."}}
// with the kind as job::KindName gives it.
#pragma once

#include <string>

#include "job/job.h"

namespace cli {

enum class Output { Text, Json };

// The JSON object of `error`, without a line feed.
std::string ErrorJson(const job::Error& error);

// Tells `error` as `output` asks; the exit status of its kind.
int Fail(const job::Error& error, Output output = Output::Text);

}  // namespace cli
