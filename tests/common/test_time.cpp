// The game's clock and its text forms, whatever the machine's time zone, and the delay that keeps the
// window alive while it waits.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "common/clock.h"
#include "common/delay.h"
#include "common/runtime.h"
#include "support/heartbeat.h"

using namespace Common;

namespace {

// --- clock -----------------------------------------------------------------------------------------

// Sets TZ for the life of the object; the clock must not notice.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
    {
        if (const char *old = std::getenv("TZ")) {
            m_hadOld = true;
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

// Offsets set by a test are undone afterwards.
class Clock : public ::testing::Test
{
protected:
    void TearDown() override
    {
        g_server_time_offset = 0;
        set_clock_offset_for_testing(0);
        hold_clock_for_testing(false);
    }
};

TEST_F(Clock, HeldClockStaysInItsSecondUntilLetGo)
{
    set_clock_offset_for_testing(100);
    hold_clock_for_testing(true);
    const DateTime held = now();
    const std::int64_t heldUnix = UnixNow();
    const auto realSecond = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto start = realSecond();
    while (realSecond() == start)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(now(), held);
    EXPECT_EQ(UnixNow(), heldUnix);
    hold_clock_for_testing(false);
    EXPECT_GT(now().seconds, held.seconds);
    EXPECT_LE(now().seconds - (realSecond() + 8 * 3600 + 100), 0);
}

const char *const kZones[] = {"UTC", "America/New_York", "EST5EDT,M3.2.0,M11.1.0", "<+1245>-12:45", "Asia/Shanghai"};

// The UTC+8 wall clock at real Unix time u, worked out with the C library, independently of the
// program's own calendar code.
std::string utc8_text(std::int64_t u, const char *format)
{
    const std::time_t shifted = static_cast<std::time_t>(u + 28800);
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

std::int64_t real_unix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs produce() until the real clock reads the same second before and after it, so a second boundary
// cannot make the expected and the actual text differ.
template <typename Produce>
std::pair<std::string, std::int64_t> within_one_second(Produce produce)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::int64_t before = real_unix();
        std::string text = produce();
        if (real_unix() == before)
            return {text, before};
    }
    ADD_FAILURE() << "the clock kept changing seconds";
    return {};
}

TEST_F(Clock, UnixNowIsRealUnixTimeInAnyZone)
{
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        const std::int64_t before = real_unix();
        const std::int64_t unix = UnixNow();
        const std::int64_t after = real_unix();
        EXPECT_GE(unix, before);
        EXPECT_LE(unix, after);
    }
}

TEST_F(Clock, UnixToDateTextCountsFromUtc8Epoch)
{
    struct Case
    {
        const char *name;
        int t;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"epoch", 0, "1970/01/01 08:00:00"},
        {"last second of the first UTC+8 day", 86399, "1970/01/02 07:59:59"},
        {"UTC+8 midnight before the epoch", -28800, "1970/01/01 00:00:00"},
        {"one second before", -1, "1970/01/01 07:59:59"},
        {"two-digit parts", 1291545007, "2010/12/05 18:30:07"},
        {"leap day", 951753600, "2000/02/29 00:00:00"},
        {"largest int", INT_MAX, "2038/01/19 11:14:07"},
        {"smallest int", INT_MIN, "1901/12/14 04:45:52"},
    };
    for (const char *zone : kZones) {
        ScopedTimeZone tz(zone);
        g_server_time_offset = 3600; // takes no part
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            EXPECT_EQ(UnixToDateText(c.t), c.expected);
            EXPECT_EQ(UnixToDateText(c.t), utc8_text(c.t, "%Y/%m/%d %H:%M:%S"));
        }
    }
}

// UnixToText(t) shows the local clock at the moment the server clock reads t: the server offset is
// taken out again, and the machine's zone plays no part.
TEST_F(Clock, UnixToTextShowsLocalClockOfServerMoment)
{
    struct Case
    {
        const char *name;
        int serverOffset;
        std::int64_t delta; // t - server now
    };
    const std::vector<Case> cases = {
        {"server now, no offset", 0, 0},
        {"server now, server ahead", 3600, 0},
        {"server now, server behind by days", -86400 * 40, 0},
        {"a minute later", 120, 59},
        {"an hour earlier", -45, -3600},
        {"a month later", 7, 86400 * 31},
    };
    for (const char *zone : kZones) {
        ScopedTimeZone tz(zone);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            g_server_time_offset = c.serverOffset;
            const auto [text, at] = within_one_second(
                [&] { return UnixToText(int(UnixNow() + g_server_time_offset + c.delta)); });
            EXPECT_EQ(text, utc8_text(at + c.delta, "%m-%d %H:%M:%S"));
        }
    }
}

TEST_F(Clock, UnixToTextWritesTwoDigitParts)
{
    ScopedTimeZone tz("America/New_York");
    // Put the program clock on 2024-03-07 09:05:00 UTC+8 (01:05:00 UTC), so month, day and every time
    // part are below 10 for the next few seconds.
    const std::int64_t target = 1709773500;
    set_clock_offset_for_testing(target - real_unix());
    g_server_time_offset = -500;
    const std::string text = UnixToText(int(UnixNow() + g_server_time_offset));
    ASSERT_EQ(text.size(), 14u);
    EXPECT_EQ(text.substr(0, 13), "03-07 09:05:0");
}

// --- the tests' own clock --------------------------------------------------------------------------

// The freeze checks rest on it (support/heartbeat.h): whatever keeps a thread from its events counts in
// full, and only its wait for a processor is left out.

// Spends ms of the calling thread's processor time.
void workFor(std::chrono::milliseconds ms)
{
    const auto used = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto until = used() + ms;
    while (used() < until) {
    }
}

constexpr std::chrono::milliseconds kHeld{300};

TEST(OwnClock, CountsSleepingBlockingAndWorkingInFull)
{
    const auto blockOnAnotherThread = [] {
        std::mutex mutex;
        std::condition_variable woken;
        bool done = false;
        std::thread other([&] {
            std::this_thread::sleep_for(kHeld);
            const std::lock_guard lock(mutex);
            done = true;
            woken.notify_one();
        });
        {
            std::unique_lock lock(mutex);
            woken.wait(lock, [&done] { return done; });
        }
        other.join();
    };
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"sleep", [] { std::this_thread::sleep_for(kHeld); }},
        {"blocking wait", blockOnAnotherThread},
        {"work", [] { workFor(kHeld); }},
    };
    for (const auto &[name, hold] : cases) {
        SCOPED_TRACE(name);
        const Testing::OwnClock clock;
        hold();
        EXPECT_GE(clock.elapsedMs(), kHeld.count());
    }
}

TEST(OwnClock, LeavesOutTheWaitForAProcessor)
{
    // A thread with 100 ms of work shares one processor with a thread that never stops working: it takes
    // twice as long by the clock, but its own time is its work.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);

    std::atomic<bool> over{false};
    std::atomic<bool> hogging{false};
    std::atomic<bool> pinned{true};
    std::thread hog([&] {
        pinned = pinned && pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
        hogging = true;
        while (!over) {
        }
    });
    qint64 wall = -1;
    qint64 own = -1;
    std::thread worker([&] {
        pinned = pinned && pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
        while (!hogging)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QElapsedTimer clock;
        clock.start();
        const Testing::OwnClock ownClock;
        workFor(std::chrono::milliseconds(100));
        own = ownClock.elapsedMs();
        wall = clock.elapsed();
    });
    worker.join();
    over = true;
    hog.join();
    if (!pinned)
        GTEST_SKIP() << "no two threads can be kept to one processor here";
    EXPECT_GE(wall, 180) << "the two threads did not share the processor";
    EXPECT_GE(own, 100);
    EXPECT_LT(own, 150) << "the wait for the processor was counted";
}

// --- delay -----------------------------------------------------------------------------------------

// How long a delay lasted is bounded from below by the clock and from above by the ticks of its thread
// or its own time (support/heartbeat.h): a busy machine can end a delay late, but it cannot add ticks,
// and the thread's wait for a processor is not its own time.

TEST(Delay, ReturnsAfterItsTimeWhileTimersKeepFiring)
{
    Testing::Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    DelayMicroseconds(1000000);
    const qint64 elapsed = clock.elapsed();
    heartbeat.stop();

    EXPECT_GE(elapsed, 999);
    EXPECT_GE(heartbeat.ticks(), 1) << "a delay that blocks the thread lets no timer fire";
    EXPECT_LT(heartbeat.tickedMs(), 1500) << "events handled inside lengthened it";
}

TEST(Delay, NothingOrNegativeReturnsAtOnceWithoutHandlingEvents)
{
    for (const int n : {0, -1, -1000000, INT_MIN}) {
        SCOPED_TRACE(n);
        bool handled = false;
        QMetaObject::invokeMethod(qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
        const Testing::OwnClock clock;
        DelayMicroseconds(n);
        EXPECT_LT(clock.elapsedMs(), 50);
        EXPECT_FALSE(handled);
        QCoreApplication::processEvents();
        EXPECT_TRUE(handled);
    }
}

TEST(Delay, SubMillisecondDelayStillWaits)
{
    const Testing::OwnClock clock;
    DelayMicroseconds(1);
    EXPECT_LT(clock.elapsedMs(), 100);
}

// A handler inside the delay may wait itself. The outer delay ends at its own time or, when the
// handler is still waiting then, as soon as the handler returns; a short inner wait never ends the
// outer one early.
TEST(Delay, NestedDelayFromTimerInsideDelay)
{
    struct Case
    {
        const char *name;
        int outerMs;
        int innerStartMs;
        int innerMs;
        int expectedMs;
    };
    const std::vector<Case> cases = {
        {"inner ends first", 600, 100, 200, 600},
        {"inner runs past the outer's due time", 300, 100, 600, 700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Started before the inner delay's timer, which then cannot come early by the clock.
        QElapsedTimer clock;
        clock.start();
        Testing::Heartbeat heartbeat;
        std::vector<std::string> order;
        qint64 innerEnd = -1;
        QTimer::singleShot(c.innerStartMs, [&] {
            DelayMicroseconds(c.innerMs * 1000);
            innerEnd = clock.elapsed();
            order.push_back("inner");
        });
        DelayMicroseconds(c.outerMs * 1000);
        const qint64 outerEnd = clock.elapsed();
        heartbeat.stop();
        order.push_back("outer");

        EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
        EXPECT_GE(innerEnd, c.innerStartMs + c.innerMs - 1);
        EXPECT_GE(outerEnd, c.expectedMs - 1);
        EXPECT_LT(heartbeat.tickedMs(), c.expectedMs + 400);
    }
}

TEST(Delay, HandlerRunningPastDueTimeEndsDelayWhenItReturns)
{
    QElapsedTimer clock;
    clock.start();
    Testing::Heartbeat heartbeat;
    QTimer::singleShot(20, [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    DelayMicroseconds(100000);
    const qint64 elapsed = clock.elapsed();
    heartbeat.stop();
    EXPECT_GE(elapsed, 319);
    // The handler holds the thread, so it shows in no tick: what ticked is the delay's own waiting, about
    // 20 ms before the handler. Waiting on after the handler returned would add the delay's 100 ms again.
    EXPECT_LT(heartbeat.tickedMs(), 100);
}

TEST(Delay, WorkerThreadSleeps)
{
    std::atomic<qint64> elapsed{-1};
    std::atomic<qint64> own{-1};
    std::thread worker([&elapsed, &own] {
        QElapsedTimer clock;
        clock.start();
        const Testing::OwnClock ownClock;
        DelayMicroseconds(200000);
        elapsed = clock.elapsed();
        own = ownClock.elapsedMs();
    });
    worker.join();
    EXPECT_GE(elapsed.load(), 199);
    EXPECT_LT(own.load(), 600);
}

// Once the application is quitting, local event loops return at once; a delay must still last its time
// rather than let a caller's wait loop spin.
TEST(Delay, KeepsItsTimeWhileApplicationQuits)
{
    qint64 elapsed = -1;
    int ticks = 0;
    qint64 tickedMs = -1;
    QTimer::singleShot(0, [&] {
        QCoreApplication::quit();
        Testing::Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 3; ++i)
            DelayMicroseconds(100000);
        elapsed = clock.elapsed();
        heartbeat.stop();
        ticks = heartbeat.ticks();
        tickedMs = heartbeat.tickedMs();
    });
    QCoreApplication::exec();
    EXPECT_GE(elapsed, 299);
    EXPECT_GE(ticks, 1) << "the delays handled no events";
    EXPECT_LT(tickedMs, 800);

    // Later waits work as before.
    QElapsedTimer clock;
    clock.start();
    DelayMicroseconds(100000);
    EXPECT_GE(clock.elapsed(), 99);
}

} // namespace
