// The exit status of each kind of failure a job meets: the one place where a job's error
// becomes what a script sees (the list in cli/exit_codes.h).
#pragma once

#include "job/job.h"

namespace cli {

int ExitStatus(job::ErrorKind kind);

}  // namespace cli
