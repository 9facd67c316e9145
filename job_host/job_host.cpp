#include "job_host/job_host.h"

namespace job_host {

JobHost::JobHost(QObject* window) : QObject(window) {}

JobHost::~JobHost() {
    // Before the QObject goes: once joined, the worker posts nothing more to it.
    Drop();
}

void JobHost::OnWindowThread(std::function<void()> task) {
    // A host destroyed meanwhile drops what was posted to it.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void JobHost::Drop() {
    ++generation_;
    deferredClose_ = nullptr;
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
    critical_ = false;
}

void JobHost::Finish(std::uint64_t generation, const std::function<void()>& finish) {
    if (generation != generation_) return;
    worker_.join();  // it has posted its end, its last act
    critical_ = false;
    if (std::function<void()> close = std::exchange(deferredClose_, nullptr)) {
        close();
    } else {
        finish();
    }
    emit jobEnded();
}

void JobHost::RequestClose(std::function<void()> closeNow) {
    if (Running() && Critical()) {
        worker_.request_stop();
        deferredClose_ = std::move(closeNow);
        return;
    }
    Drop();
    closeNow();
}

}  // namespace job_host
