// How a window runs its long work: one job at a time on a worker thread, its progress and its
// questions to the player brought onto the window's thread, and its result handed to one
// callback there once the worker has ended. The close box asks the host, which decides from the
// stretch the job itself declares critical (job::CriticalSection) whether the window may close
// now or only once the job is over.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "job/job.h"

namespace job_host {

class JobHost : public QObject {
    Q_OBJECT

public:
    // `window` owns the host; its thread is the one the callbacks run on.
    explicit JobHost(QObject* window);
    // Asks a job still running to stop and waits for it (a critical stretch is finished first);
    // its result is dropped.
    ~JobHost() override;

    // Runs `work` on a worker with a context whose cancel token is the host's, whose progress
    // goes to `onProgress` on the window's thread (may be empty), whose lines go to `log` (it must
    // outlive the job, and take lines from the worker), and whose critical stretches the host
    // follows. Once the worker has ended, `done` is called on the window's thread with what `work`
    // returned. False, and nothing runs, while another job runs.
    template <class Work, class Done>
    bool Start(Work work, Done done, job::ProgressSink onProgress = {},
               job::LogSink& log = job::NullLog());

    // From Start until `done` has been called (or the job has been dropped).
    bool Running() const { return worker_.joinable(); }
    // Whether the job is inside a stretch that must not be cut off.
    bool Critical() const { return critical_.load(); }

    // Called on the worker with its context's cancel token: runs `question` on the window's
    // thread and waits for its answer, or gives `whenStopped` once the job is asked to stop (the
    // question is then not asked, or its answer is not waited for).
    template <class T>
    T Ask(job::CancelToken stop, std::function<T()> question, T whenStopped);

    // The close box. Without a job, `closeNow` runs at once. A job outside a critical stretch is
    // asked to stop, waited for (a job stops promptly where it may: a read within one short read,
    // a question at once), its result dropped, and `closeNow` runs. A job inside one is asked to
    // stop and `closeNow` runs in place of its `done` once it has ended.
    void RequestClose(std::function<void()> closeNow);

    // Asks the job to stop, without waiting; its `done` still comes.
    void RequestStop() { worker_.request_stop(); }

signals:
    // A job's `done` (or a deferred close) has run: tests wait for it.
    void jobEnded();

private:
    // Runs `task` on the window's thread, unless the host is gone by then.
    void OnWindowThread(std::function<void()> task);
    // On the window's thread, once the worker of job `generation` has posted its end: joins it
    // and calls `finish`, or the deferred close in its place; nothing for a job already dropped.
    void Finish(std::uint64_t generation, const std::function<void()>& finish);
    // Waits for the worker and forgets its job: its end, when it comes, is passed over.
    void Drop();

    std::jthread worker_;
    std::atomic<bool> critical_{false};
    std::uint64_t generation_ = 0;  // of the job started last, or dropped last
    std::function<void()> deferredClose_;
};

template <class Work, class Done>
bool JobHost::Start(Work work, Done done, job::ProgressSink onProgress, job::LogSink& log) {
    using Value = std::invoke_result_t<Work&, const job::Context&>;
    if (Running()) return false;
    critical_ = false;
    const std::uint64_t generation = ++generation_;
    job::ProgressSink progress;
    if (onProgress) {
        progress = [this, onProgress = std::move(onProgress)](const job::Progress& reached) {
            OnWindowThread([onProgress, reached] { onProgress(reached); });
        };
    }
    worker_ = std::jthread([this, generation, work = std::move(work), done = std::move(done),
                            progress = std::move(progress), &log](std::stop_token stop) mutable {
        const job::Context context{stop, progress, &log,
                                   [this](bool inside) { critical_ = inside; }};
        auto value = std::make_shared<std::optional<Value>>(work(context));
        OnWindowThread([this, generation, value, done = std::move(done)]() mutable {
            Finish(generation, [&done, &value] { done(std::move(**value)); });
        });
    });
    return true;
}

template <class T>
T JobHost::Ask(job::CancelToken stop, std::function<T()> question, T whenStopped) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable_any given;
        std::optional<T> value;
    };
    const auto answer = std::make_shared<Answer>();
    OnWindowThread([answer, stop, question = std::move(question)] {
        if (stop.stop_requested()) return;
        T value = question();
        {
            const std::lock_guard lock(answer->mutex);
            answer->value = std::move(value);
        }
        answer->given.notify_one();
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->given.wait(lock, stop, [&answer] { return answer->value.has_value(); })) {
        return whenStopped;
    }
    return std::move(*answer->value);
}

}  // namespace job_host
