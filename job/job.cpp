#include "job/job.h"

namespace job {

namespace {

class DiscardingLog final : public LogSink {
public:
    void Write(std::string_view) override {}
};

}  // namespace

LogSink& NullLog() {
    static DiscardingLog log;  // holds nothing, so one serves every caller
    return log;
}

std::string Error::Describe() const {
    std::string text;
    for (auto layer = context_.rbegin(); layer != context_.rend(); ++layer) {
        text += *layer + ": ";
    }
    return text + what_;
}

}  // namespace job
