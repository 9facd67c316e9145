#include "cli/failure.h"

#include <cstdio>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/json.h"

namespace cli {

std::string ErrorJson(const job::Error& error) {
    return "{\"error\": {\"kind\": " + JsonString(job::KindName(error.kind())) +
           ", \"message\": " + JsonString(error.Describe()) + "}}";
}

int Fail(const job::Error& error, Output output) {
    Error("%s", error.Describe().c_str());
    if (output == Output::Json) std::printf("%s\n", ErrorJson(error).c_str());
    return ExitStatus(error.kind());
}

}  // namespace cli
