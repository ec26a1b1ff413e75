// A session's lifetime: each piece of work asks about its own session, on the GUI thread the innermost
// piece running.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "common/delay.h"
#include "common/ending.h"
#include "common/sessionlife.h"

using namespace Common;

namespace {

class SessionLife : public ::testing::Test
{
protected:
    void SetUp() override { set_program_ending(false); }
    void TearDown() override { begin_next_session(); }
};

// A handler of the old session waits; meanwhile its session ends, the next begins and one of its
// handlers runs inside that wait: the new one is live work, and the old one, once back, has ended.
TEST_F(SessionLife, OldHandlerAsksAboutItsOwnSessionAfterTheNextBegan)
{
    bool innerEnded = true;
    bool outerEnded = false;
    bool done = false;
    QTimer::singleShot(0, [&] {
        const SessionWork outer;
        QTimer::singleShot(50, [&] {
            end_session();
            begin_next_session();
            const SessionWork inner;
            innerEnded = work_session_ended();
        });
        DelayMicroseconds(300 * 1000);
        outerEnded = work_session_ended();
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_FALSE(innerEnded) << "the next session's handler took itself for old work";
    EXPECT_TRUE(outerEnded) << "the old handler went on as the next session's work";
}

// The reverse: a piece of the old session's work (a worker's call) runs inside a wait of the live
// session's handler. Each asks about its own session: the old piece has ended, the handler has not, and
// the end of the old session leaves the handler's wait alone.
TEST_F(SessionLife, OldWorkInsideALiveHandlerAsksAboutItsOwnSession)
{
    const SessionId old = live_session();
    end_session();
    begin_next_session();
    bool innerEnded = false;
    bool outerEnded = true;
    bool outerWaitCut = true;
    bool done = false;
    QTimer::singleShot(0, [&] {
        const SessionWork outer;
        QTimer::singleShot(50, [&] {
            const SessionWork inner(old);
            innerEnded = work_session_ended();
        });
        QElapsedTimer clock;
        clock.start();
        DelayMicroseconds(300 * 1000);
        outerWaitCut = clock.elapsed() < 250;
        outerEnded = work_session_ended();
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(innerEnded) << "the old session's work took itself for live work";
    EXPECT_FALSE(outerEnded);
    EXPECT_FALSE(outerWaitCut);
}

} // namespace
