// Worker threads behind handles (start, state, close, kill, the one-second wait loop) and methods bound
// to their object as procedures a thread can run.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "common/boundproc.h"
#include "common/delay.h"
#include "common/threads.h"
#include "support/heartbeat.h"

using namespace Common;

namespace {

// Polls cond for up to five seconds.
template <typename Cond>
bool eventually(Cond cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// --- handles ---------------------------------------------------------------------------------------

TEST(Threads, StateRunningThenFinishedThenClosed)
{
    struct Case
    {
        const char *name;
        int argument;
        int exitCode;
    };
    // 259 is what a running thread reports on the platform the program came from; here it is just an
    // exit code.
    const std::vector<Case> cases = {{"zero", -1, 0}, {"argument passed", 41, 42}, {"negative", -7, -6},
                                     {"still-active code", 258, 259}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> release;
        std::shared_future<void> go = release.get_future().share();
        int handle = -1;
        ASSERT_TRUE(StartThread(
            [go](int argument) {
                go.wait();
                return argument + 1;
            },
            c.argument, handle));
        ASSERT_GT(handle, 0);
        EXPECT_EQ(ThreadState(handle), 2);
        EXPECT_EQ(ThreadExitCode(handle), -1);
        release.set_value();
        ASSERT_TRUE(eventually([&] { return ThreadState(handle) != 2; }));
        EXPECT_EQ(ThreadState(handle), 1);
        EXPECT_EQ(ThreadExitCode(handle), c.exitCode);
        EXPECT_TRUE(CloseThread(handle));
        EXPECT_EQ(ThreadState(handle), 0);
        EXPECT_FALSE(CloseThread(handle));
    }
}

TEST(Threads, UnknownHandles)
{
    for (const int handle : {0, -1, INT_MIN, INT_MAX, 987654}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(ThreadState(handle), 0);
        EXPECT_FALSE(CloseThread(handle));
        EXPECT_FALSE(KillThread(handle));
        EXPECT_EQ(ThreadExitCode(handle), -1);
    }
}

TEST(Threads, StartWithoutKeepingTheHandle)
{
    // The promise lives in the routine, which the thread owns.
    auto ran = std::make_shared<std::promise<int>>();
    auto result = ran->get_future();
    int handle = -1;
    EXPECT_TRUE(StartThread([ran](int argument) { ran->set_value(argument); return 0; }, 5, handle, false));
    EXPECT_EQ(handle, 0);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), 5);

    auto ran2 = std::make_shared<std::promise<int>>();
    auto result2 = ran2->get_future();
    EXPECT_TRUE(thread_start([ran2](int argument) { ran2->set_value(argument); return 0; }, 6));
    ASSERT_EQ(result2.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result2.get(), 6);
}

TEST(Threads, NoRoutineStartsNothing)
{
    int handle = -1;
    EXPECT_FALSE(StartThread(ThreadRoutine{}, 0, handle));
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(ThreadState(handle), 0);
}

TEST(Threads, HandlesAreNotReused)
{
    std::set<int> seen;
    for (int i = 0; i < 20; ++i) {
        int handle = 0;
        ASSERT_TRUE(StartThread([](int) { return 0; }, handle));
        EXPECT_TRUE(seen.insert(handle).second) << handle;
        ASSERT_TRUE(eventually([&] { return ThreadState(handle) == 1; }));
        EXPECT_TRUE(CloseThread(handle));
    }
}

TEST(Threads, ExceptionInWorkerEndsItWithoutCrash)
{
    int handle = 0;
    ASSERT_TRUE(StartThread([](int) -> int { throw std::runtime_error("bad reply"); }, handle));
    ASSERT_TRUE(eventually([&] { return ThreadState(handle) == 1; }));
    EXPECT_EQ(ThreadExitCode(handle), -1);
    EXPECT_TRUE(CloseThread(handle));
}

// Closing the handle of a running worker lets it run on; it finishes on its own and nothing it uses
// goes away under it.
TEST(Threads, CloseWhileRunningLetsTheWorkerFinish)
{
    std::promise<void> release;
    std::shared_future<void> go = release.get_future().share();
    auto done = std::make_shared<std::atomic<bool>>(false);
    int handle = 0;
    ASSERT_TRUE(StartThread(
        [go, done](int) {
            go.wait();
            done->store(true);
            return 3;
        },
        handle));
    EXPECT_TRUE(CloseThread(handle));
    EXPECT_EQ(ThreadState(handle), 0);
    release.set_value();
    EXPECT_TRUE(eventually([&] { return done->load(); }));
}

TEST(Threads, KillAsksTheWorkerToStop)
{
    std::atomic<bool> sawStop{false};
    std::atomic<bool> started{false};
    int handle = 0;
    EXPECT_FALSE(stop_requested());
    ASSERT_TRUE(StartThread(
        [&](int) {
            started = true;
            while (!stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawStop = true;
            return 9;
        },
        handle));
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    EXPECT_EQ(ThreadState(handle), 2);

    // Another worker, not killed, never sees the request.
    int other = 0;
    std::atomic<int> otherSaw{-1};
    ASSERT_TRUE(StartThread([&otherSaw](int) { otherSaw = stop_requested() ? 1 : 0; return 0; }, other));

    EXPECT_TRUE(KillThread(handle));
    ASSERT_TRUE(eventually([&] { return ThreadState(handle) == 1; }));
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(ThreadExitCode(handle), 9);
    EXPECT_TRUE(KillThread(handle)); // the handle stays until closed
    EXPECT_TRUE(CloseThread(handle));
    EXPECT_FALSE(stop_requested());

    ASSERT_TRUE(eventually([&] { return ThreadState(other) == 1; }));
    EXPECT_EQ(otherSaw.load(), 0);
    EXPECT_TRUE(CloseThread(other));
}

// The program's end: every worker still running, named by a handle or not, is asked to stop, and the
// end returns once all have; a worker that will not stop holds it only for the time given.
TEST(Threads, StopAllAsksEveryWorkerAndWaitsForIt)
{
    std::atomic<int> started {0};
    const auto untilStopped = [&started](int) {
        ++started;
        while (!stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    };
    int named = 0;
    ASSERT_TRUE(StartThread(untilStopped, named));
    ASSERT_TRUE(thread_start(untilStopped, 0));
    ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
    EXPECT_TRUE(StopAllThreads(30000));
    EXPECT_EQ(ThreadState(named), 1);
    EXPECT_TRUE(CloseThread(named));
    EXPECT_TRUE(StopAllThreads(0)) << "none left";

    std::atomic<bool> release {false};
    ASSERT_TRUE(thread_start(
        [&release](int) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        },
        0));
    EXPECT_FALSE(StopAllThreads(50));
    release = true;
    EXPECT_TRUE(StopAllThreads(30000));
}

// The callers' wait: the state is polled once a second with the window alive in between, then the
// handle is closed. The worker ends when a timer of the waiting thread lets it, so it is still running
// at the first look however the machine schedules the two threads (and by itself after ten seconds, so
// a wait that lets no timer fire fails instead of hanging).
TEST(Threads, WaitPollsOnceASecondWithEventsHandled)
{
    struct Case
    {
        const char *name;
        int workMs;
        int expectedMs; // the first whole second at which the worker is seen finished
    };
    const std::vector<Case> cases = {{"quick worker", 100, 1000}, {"slower worker", 1300, 2000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto released = std::make_shared<std::atomic<bool>>(false);
        int handle = 0;
        ASSERT_TRUE(StartThread(
            [released](int) {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!released->load() && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 0;
            },
            handle));
        QTimer::singleShot(c.workMs, [released] { released->store(true); });
        Testing::Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(WaitForThread(handle));
        const qint64 elapsed = clock.elapsed();
        heartbeat.stop();
        released->store(true);

        EXPECT_EQ(ThreadState(handle), 0);
        EXPECT_GE(elapsed, c.expectedMs - 1);
        // In ticks of the waiting thread, which a busy machine cannot add to: a wait that looked less
        // often than once a second would have run on.
        EXPECT_LT(heartbeat.tickedMs(), c.expectedMs + 600);
        EXPECT_GE(heartbeat.ticks(), 1) << "a wait that blocks the thread lets no timer fire";
    }
}

TEST(Threads, WaitOnUnknownHandleReturnsAtOnce)
{
    bool handled = false;
    QMetaObject::invokeMethod(qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
    const Testing::OwnClock clock;
    EXPECT_FALSE(WaitForThread(0));
    EXPECT_FALSE(handled) << "it waited a look";
    EXPECT_LT(clock.elapsedMs(), 100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(handled);
}

TEST(Threads, ManyStartersAtOnce)
{
    constexpr int kStarters = 8;
    constexpr int kEach = 16;
    std::vector<std::vector<int>> handles(kStarters);
    std::vector<std::thread> starters;
    for (int s = 0; s < kStarters; ++s) {
        starters.emplace_back([s, &handles] {
            for (int i = 0; i < kEach; ++i) {
                int handle = 0;
                if (StartThread([](int argument) { return argument; }, s * 100 + i, handle))
                    handles[s].push_back(handle);
            }
        });
    }
    for (std::thread &t : starters)
        t.join();
    std::set<int> all;
    for (int s = 0; s < kStarters; ++s) {
        ASSERT_EQ(handles[s].size(), std::size_t(kEach));
        for (int i = 0; i < kEach; ++i) {
            const int handle = handles[s][i];
            EXPECT_TRUE(all.insert(handle).second);
            ASSERT_TRUE(eventually([&] { return ThreadState(handle) == 1; }));
            EXPECT_EQ(ThreadExitCode(handle), s * 100 + i);
            EXPECT_TRUE(CloseThread(handle));
        }
    }
}

// --- bound procedures ------------------------------------------------------------------------------

class Worker
{
public:
    explicit Worker(int id) : m_id(id) {}
    virtual ~Worker() = default;

    int Destroy() { return -1; }
    int Copy() { return -2; }
    int Request() { return -3; }
    int RequestWorker()
    {
        seenSelf = this;
        roundingSeen = std::fegetround();
        return m_id * 10;
    }
    std::int64_t Three(int a, int b, int c)
    {
        seenSelf = this;
        seenArguments = {a, b, c};
        return (std::int64_t(a) << 32) | (std::uint32_t(b) + std::uint32_t(c));
    }
    void Touch(int &counter) { counter += m_id; }
    int Id() const { return m_id; }
    virtual int Kind() { return 1; }

    const Worker *seenSelf = nullptr;
    std::vector<int> seenArguments;
    int roundingSeen = -1;

private:
    int m_id;
};

class SpecialWorker : public Worker
{
public:
    using Worker::Worker;
    int Kind() override { return 2; }
};

TEST(BoundProc, CallsTheBoundMethodOfTheBoundObject)
{
    Worker first(4);
    Worker second(5);
    Worker *variable = &first;
    BoundProc<int()> proc = BindMethod(variable, &Worker::RequestWorker);
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc.object(), &first);

    // Later changes of the caller's variable are not seen.
    variable = &second;
    EXPECT_EQ(proc(), 40);
    EXPECT_EQ(first.seenSelf, &first);
    EXPECT_EQ(second.seenSelf, nullptr);

    // A copy still calls the object it was made for.
    const BoundProc<int()> copy = proc;
    EXPECT_EQ(copy(), 40);

    const auto id = BindMethod(static_cast<const Worker *>(&second), &Worker::Id);
    EXPECT_EQ(id(), 5);

    SpecialWorker special(6);
    EXPECT_EQ(BindMethod(&special, &Worker::Kind)(), 2);
    EXPECT_EQ(BindMethod(&special, &Worker::RequestWorker)(), 60);
}

TEST(BoundProc, PassesArgumentsInOrderAndReturnsTheWholeResult)
{
    Worker worker(1);
    const auto proc = BindMethod(&worker, &Worker::Three);
    EXPECT_EQ(proc(7, 0x7fffffff, 1), (std::int64_t(7) << 32) | 0x80000000u);
    EXPECT_EQ(worker.seenSelf, &worker);
    EXPECT_EQ(worker.seenArguments, (std::vector<int>{7, 0x7fffffff, 1}));

    int counter = 10;
    BindMethod(&worker, &Worker::Touch)(counter);
    EXPECT_EQ(counter, 11);
}

TEST(BoundProc, EmptyBindingIsNeverRun)
{
    Worker worker(3);
    struct Case
    {
        const char *name;
        BoundProc<int()> proc;
    };
    const std::vector<Case> cases = {
        {"default", BoundProc<int()>()},
        {"no method", BoundProc<int()>(&worker, static_cast<int (Worker::*)()>(nullptr))},
        {"no object", BoundProc<int()>(static_cast<Worker *>(nullptr), &Worker::RequestWorker)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.proc);
        EXPECT_EQ(c.proc.object(), nullptr);
        EXPECT_EQ(c.proc(), 0);
        EXPECT_EQ(worker.seenSelf, nullptr);
        int handle = -1;
        EXPECT_FALSE(StartThread(c.proc, handle));
        EXPECT_EQ(handle, 0);
    }
}

// A method of exactly n int parameters.
template <typename Indices>
struct Wide;
template <std::size_t... I>
struct Wide<std::index_sequence<I...>>
{
    int count(decltype((void)I, int())... values) { return int(sizeof...(values)) + (values + ... + 0); }
};

TEST(BoundProc, ArgumentCountLimit)
{
    Wide<std::make_index_sequence<128>> most;
    const auto atLimit = BindMethod(&most, &decltype(most)::count);
    ASSERT_TRUE(atLimit);
    const int result = std::apply(atLimit, std::array<int, 128>{1, 2, 3});
    EXPECT_EQ(result, 128 + 6);

    Wide<std::make_index_sequence<129>> tooMany;
    const auto overLimit = BindMethod(&tooMany, &decltype(tooMany)::count);
    EXPECT_FALSE(overLimit);
    EXPECT_EQ(std::apply(overLimit, std::array<int, 129>{1}), 0);

    Wide<std::make_index_sequence<0>> none;
    EXPECT_EQ(BindMethod(&none, &decltype(none)::count)(), 0);
}

TEST(BoundProc, MethodRunsWithDefaultRoundingAndCallerKeepsItsOwn)
{
    Worker worker(1);
    const auto proc = BindMethod(&worker, &Worker::RequestWorker);
    const int saved = std::fegetround();
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        worker.roundingSeen = -1;
        proc();
        EXPECT_EQ(worker.roundingSeen, FE_TONEAREST);
        EXPECT_EQ(std::fegetround(), mode);
    }
    std::fesetround(saved);
}

// A bound method started as a thread: its result becomes the exit code, and the holder may drop its
// binding while the thread runs.
TEST(BoundProc, StartedAsThread)
{
    class Client
    {
    public:
        Client() : m_stub(this, &Client::RequestWorker) {}
        int RequestWorker()
        {
            m_go.wait();
            ranOn = std::this_thread::get_id();
            return 200;
        }
        BoundProc<int()> m_stub;
        std::promise<void> m_release;
        std::shared_future<void> m_go = m_release.get_future().share();
        std::thread::id ranOn;
    };

    Client client;
    int handle = 0;
    ASSERT_TRUE(StartThread(client.m_stub, handle));
    client.m_stub = {};
    EXPECT_EQ(ThreadState(handle), 2);
    client.m_release.set_value();
    ASSERT_TRUE(eventually([&] { return ThreadState(handle) == 1; }));
    EXPECT_EQ(ThreadExitCode(handle), 200);
    EXPECT_NE(client.ranOn, std::this_thread::get_id());
    EXPECT_TRUE(CloseThread(handle));
}

} // namespace
