#include "job_host/job_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <thread>
#include <vector>

namespace {

using job_host::JobHost;

// The window's thread is the test's; its queue runs only while a test waits.
class JobHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "job_host_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    // Runs the window's queue until `ended` has been seen `count` times in all.
    static void WaitForEnds(QSignalSpy& ended, int count) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() >= count; }, 10000));
    }

    QObject window;
};

TEST_F(JobHostTest, ProgressAndResultComeOnTheWindowThreadInOrder) {
    JobHost host(&window);
    QSignalSpy ended(&host, &JobHost::jobEnded);
    const std::thread::id windowThread = std::this_thread::get_id();
    std::vector<unsigned> seen;
    std::thread::id workerThread;
    std::optional<int> result;
    ASSERT_TRUE(host.Start(
        [&](const job::Context& context) {
            workerThread = std::this_thread::get_id();
            for (unsigned done = 0; done <= 3; ++done) context.Report({0, done, 3});
            return 42;
        },
        [&](int value) {
            EXPECT_EQ(std::this_thread::get_id(), windowThread);
            EXPECT_FALSE(host.Running());  // the worker has been joined
            result = value;
        },
        [&](const job::Progress& progress) {
            EXPECT_EQ(std::this_thread::get_id(), windowThread);
            seen.push_back(progress.done);
        }));
    EXPECT_TRUE(host.Running());
    WaitForEnds(ended, 1);
    EXPECT_NE(workerThread, windowThread);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen, (std::vector<unsigned>{0, 1, 2, 3}));
}

TEST_F(JobHostTest, OneJobAtATime) {
    JobHost host(&window);
    QSignalSpy ended(&host, &JobHost::jobEnded);
    // Promises rather than std::latch: mingw-w64's libstdc++ 12 waits on a latch through an
    // atomic wait that misses its wake-up under wine.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int finished = 0;
    ASSERT_TRUE(host.Start(
        [&](const job::Context&) {
            released.wait();
            return 1;
        },
        [&](int) { ++finished; }));
    EXPECT_FALSE(host.Start([](const job::Context&) { return 2; }, [&](int) { finished += 10; }));
    release.set_value();
    WaitForEnds(ended, 1);
    EXPECT_EQ(finished, 1);
    // Once it has ended, the next may start.
    EXPECT_TRUE(host.Start([](const job::Context&) { return 3; }, [&](int) { ++finished; }));
    WaitForEnds(ended, 2);
    EXPECT_EQ(finished, 2);
}

TEST_F(JobHostTest, AQuestionIsAskedOnTheWindowThreadWhileTheJobWaits) {
    JobHost host(&window);
    QSignalSpy ended(&host, &JobHost::jobEnded);
    const std::thread::id windowThread = std::this_thread::get_id();
    std::optional<bool> answer;
    ASSERT_TRUE(host.Start(
        [&](const job::Context& context) {
            return host.Ask<bool>(
                context.cancel,
                [&] {
                    EXPECT_EQ(std::this_thread::get_id(), windowThread);
                    return true;
                },
                false);
        },
        [&](bool value) { answer = value; }));
    WaitForEnds(ended, 1);
    EXPECT_EQ(answer, true);
}

TEST_F(JobHostTest, AQuestionGivesWayToAStop) {
    JobHost host(&window);
    QSignalSpy ended(&host, &JobHost::jobEnded);
    std::promise<void> asking;
    std::optional<int> answer;
    ASSERT_TRUE(host.Start(
        [&](const job::Context& context) {
            asking.set_value();
            // Its question is never asked: the window's queue does not run until the stop.
            return host.Ask<int>(
                context.cancel, [] { return 1; }, -1);
        },
        [&](int value) { answer = value; }));
    asking.get_future().wait();
    host.RequestStop();
    WaitForEnds(ended, 1);
    EXPECT_EQ(answer, -1);
}

// The close box outside a critical stretch: the job is stopped and waited for at once, its
// result dropped, and the window closes.
TEST_F(JobHostTest, CloseOutsideACriticalStretchStopsTheJobAndClosesAtOnce) {
    JobHost host(&window);
    QSignalSpy ended(&host, &JobHost::jobEnded);
    std::promise<void> started;
    bool stoppedSeen = false;
    bool done = false;
    ASSERT_TRUE(host.Start(
        [&](const job::Context& context) {
            started.set_value();
            while (!context.cancel.stop_requested()) std::this_thread::yield();
            stoppedSeen = true;
            return 0;
        },
        [&](int) { done = true; }));
    started.get_future().wait();
    bool closed = false;
    host.RequestClose([&] { closed = true; });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(stoppedSeen);
    EXPECT_FALSE(host.Running());
    QCoreApplication::processEvents();  // the job's end, posted before it was joined
    EXPECT_FALSE(done);
    EXPECT_EQ(ended.count(), 0);
}

// The close box inside a critical stretch: the job is asked to stop, finishes the stretch, and
// the window closes once it has ended, in place of the result.
TEST_F(JobHostTest, CloseInsideACriticalStretchWaitsForTheJobsEnd) {
    JobHost host(&window);
    QSignalSpy ended(&host, &JobHost::jobEnded);
    std::promise<void> inside;
    std::promise<void> finishWrite;
    std::shared_future<void> writeMayFinish = finishWrite.get_future().share();
    bool stoppedInside = false;
    bool done = false;
    ASSERT_TRUE(host.Start(
        [&](const job::Context& context) {
            {
                const job::CriticalSection writing(context);
                inside.set_value();
                writeMayFinish.wait();
                stoppedInside = context.cancel.stop_requested();
            }
            return 0;
        },
        [&](int) { done = true; }));
    inside.get_future().wait();
    EXPECT_TRUE(host.Critical());
    bool closed = false;
    host.RequestClose([&] { closed = true; });
    EXPECT_FALSE(closed);
    EXPECT_TRUE(host.Running());
    finishWrite.set_value();
    WaitForEnds(ended, 1);
    EXPECT_TRUE(stoppedInside);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(done);
    EXPECT_FALSE(host.Critical());
}

TEST_F(JobHostTest, CloseWithoutAJobClosesAtOnce) {
    JobHost host(&window);
    bool closed = false;
    host.RequestClose([&] { closed = true; });
    EXPECT_TRUE(closed);
}

// A host that goes while its job waits for an answer stops the job and waits for it.
TEST_F(JobHostTest, DestroyedWhileTheJobAsksEndsTheJob) {
    std::promise<void> asking;
    bool answered = true;
    {
        JobHost host(&window);
        ASSERT_TRUE(host.Start(
            [&](const job::Context& context) {
                asking.set_value();
                answered = host.Ask<bool>(
                    context.cancel, [] { return true; }, false);
                return 0;
            },
            [](int) {}));
        asking.get_future().wait();
    }
    EXPECT_FALSE(answered);
    QCoreApplication::processEvents();  // what the job posted went with the host
}

}  // namespace
