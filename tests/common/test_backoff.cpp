// The pacing of loops that ask a server until it answers: no pause before the first attempt, then 1 ms
// doubling to 2 s; window events handled meanwhile; the end of the program, or a stop asked of a
// worker, ends a long pause at once, and so does giving up the old session's work.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "common/backoff.h"
#include "common/delay.h"
#include "common/ending.h"
#include "common/sessionlife.h"
#include "common/threads.h"
#include "support/heartbeat.h"

using namespace Common;

namespace {

class Backoff : public ::testing::Test
{
protected:
    void SetUp() override { set_program_ending(false); }
    void TearDown() override
    {
        set_program_ending(false);
        begin_next_session();
    }
};

TEST_F(Backoff, PausesDoubleFromOneMillisecondUpToTwoSeconds)
{
    RetryBackoff backoff;
    EXPECT_EQ(backoff.next_pause_ms(), 0);
    // A pause, however short, would handle the call waiting in the queue.
    bool handled = false;
    QMetaObject::invokeMethod(qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(backoff.before_attempt());
    EXPECT_FALSE(handled) << "the first attempt goes at once";
    QCoreApplication::processEvents();

    // Once the loop gives up no pause is waited, so the schedule can be read quickly.
    set_program_ending(true);
    std::vector<int> pauses = {backoff.next_pause_ms()};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(backoff.before_attempt());
        pauses.push_back(backoff.next_pause_ms());
    }
    EXPECT_EQ(pauses, (std::vector<int> {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2000, 2000}));

    backoff.reset();
    EXPECT_EQ(backoff.next_pause_ms(), 0);
    set_program_ending(false);
    EXPECT_TRUE(backoff.before_attempt());
    EXPECT_EQ(backoff.next_pause_ms(), 1);
}

TEST_F(Backoff, WaitsWithEventsHandledAndEndsWithTheProgram)
{
    RetryBackoff backoff;
    while (backoff.next_pause_ms() < RetryBackoff::kLongestPauseMs) {
        set_program_ending(true);
        backoff.before_attempt();
    }
    set_program_ending(false);

    QElapsedTimer clock;
    clock.start();
    Testing::Heartbeat heartbeat;
    QTimer::singleShot(300, [] { set_program_ending(true); });
    EXPECT_FALSE(backoff.before_attempt());
    EXPECT_GE(clock.elapsed(), 250);
    heartbeat.stop();
    // In ticks of this thread, which a busy machine cannot add to.
    EXPECT_LT(heartbeat.tickedMs(), 1900) << "the two-second pause ends with the program";
    EXPECT_GE(heartbeat.ticks(), 1) << "the window kept handling events";
}

TEST_F(Backoff, WorkerPauseEndsWhenTheThreadIsAskedToStop)
{
    using Clock = std::chrono::steady_clock;
    struct Seen
    {
        std::atomic<int> attempts {0};
        std::atomic<Clock::rep> lastAttempt {0};
        std::atomic<Clock::rep> gaveUp {0};
    };
    auto seen = std::make_shared<Seen>();
    int handle = 0;
    ASSERT_TRUE(StartThread(
        [seen](int) {
            RetryBackoff backoff;
            // Asks "for ever": only a stop ends it.
            while (backoff.before_attempt()) {
                seen->lastAttempt.store(Clock::now().time_since_epoch().count());
                ++seen->attempts;
            }
            seen->gaveUp.store(Clock::now().time_since_epoch().count());
            return 0;
        },
        handle));
    // The twelfth attempt is followed by a two-second pause: the stop is asked as it begins.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (seen->attempts.load() < 12 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(seen->gaveUp.load(), 0);
    KillThread(handle);
    while (seen->gaveUp.load() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(seen->gaveUp.load(), 0);
    // A pause that ran out would end no sooner than its two seconds after the last attempt; one cut
    // short ends a slice after the stop, however late a busy machine lets the threads run.
    EXPECT_LT(Clock::duration(seen->gaveUp.load() - seen->lastAttempt.load()),
        std::chrono::milliseconds(RetryBackoff::kLongestPauseMs));
    CloseThread(handle);
}

// A change of user gives up the old session's work on the GUI thread: a long pause and a backoff nested
// in it both end at once, and the backoff's loop gives up. A delay begun after that runs its length,
// so a loop that polls with delays waits as before rather than spinning. Resumed, the backoff goes on.
TEST_F(Backoff, AbandonedSessionWorkEndsTheWaitsUnderWay)
{
    bool nestedGaveUp = false;
    qint64 nestedEndedAt = -1;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(100, [&] {
        RetryBackoff backoff;
        while (backoff.before_attempt()) { }
        nestedGaveUp = true;
        nestedEndedAt = clock.elapsed();
    });
    QTimer::singleShot(400, [] { end_session(); });
    DelayMicroseconds(std::int64_t(600) * 1000000);
    const qint64 outerEndedAt = clock.elapsed();
    EXPECT_TRUE(nestedGaveUp);
    EXPECT_LT(nestedEndedAt, 10000);
    EXPECT_LT(outerEndedAt, 10000) << "the 600 s pause was waited out";

    RetryBackoff backoff;
    EXPECT_FALSE(backoff.before_attempt()) << "a loop begun while abandoned gives up too";
    clock.restart();
    DelayMicroseconds(300 * 1000);
    EXPECT_GE(clock.elapsed(), 290) << "a new delay returned at once";

    begin_next_session();
    EXPECT_TRUE(backoff.before_attempt());
}

} // namespace
