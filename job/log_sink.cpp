#include "job/log_sink.h"

namespace job {

namespace {

class DiscardingLog final : public LogSink {
public:
    void Take(const LogEvent&) override {}
};

}  // namespace

LogSink& NullLog() {
    static DiscardingLog log;  // holds nothing, so one serves every caller
    return log;
}

}  // namespace job
