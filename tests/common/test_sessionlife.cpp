// A session's lifetime: each piece of work asks about its own session, on the GUI thread the innermost
// piece running; a box up in a session's work goes with the session; an old worker's log lines stay
// out of the next session's log.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "common/delay.h"
#include "common/ending.h"
#include "common/sessionlife.h"
#include "common/threads.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"

using namespace Common;

namespace {

class SessionLife : public ::testing::Test
{
protected:
    void SetUp() override { set_program_ending(false); }
    void TearDown() override
    {
        begin_next_session();
        set_log_list(nullptr);
        MessageBoxScript::begin();
    }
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

// An old worker's lines, whether handed over just before the end or written after it, never show; a
// line of the next session's work does.
TEST_F(SessionLife, OldWorkersLogLinesStayOutOfTheNextSessionsLog)
{
    QListWidget list;
    set_log_list(&list);
    auto stage = std::make_shared<std::atomic<int>>(0);
    int handle = 0;
    ASSERT_TRUE(StartThread(
        [stage](int) {
            AppendLog("handed over before the end");
            stage->store(1);
            while (stage->load() != 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            AppendLog("written after the end");
            stage->store(3);
            return 0;
        },
        handle));
    // The first line waits, unhandled, while the session ends.
    while (stage->load() != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    end_session();
    stage->store(2);
    while (stage->load() != 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QCoreApplication::processEvents();
    begin_next_session();
    int next = 0;
    ASSERT_TRUE(StartThread(
        [](int) {
            AppendLog("the next session's");
            return 0;
        },
        next));
    WaitForThread(next);
    WaitForThread(handle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.count() > 0; }, 5000));
    QCoreApplication::processEvents();
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(list.item(i)->text().toStdString());
    for (const std::string &line : lines)
        EXPECT_TRUE(line.ends_with(" the next session's")) << line;
    EXPECT_EQ(lines.size(), 1u);
}

// A box up in a session's work goes as its session ends (its Yes/No answer reads No), so the work
// can unwind without its user; a box asked for by work whose session has ended is not shown.
TEST_F(SessionLife, BoxGoesWithItsSession)
{
    MessageBoxScript::end();
    bool answered = false;
    bool yes = true;
    qint64 goneAfterMs = -1;
    QElapsedTimer clock;
    // The bound of the test: a box still up after ten seconds is answered here.
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    QTimer::singleShot(0, [&] {
        const SessionWork work;
        QTimer::singleShot(200, [&] {
            clock.start();
            fallback.start(10000);
            end_session();
        });
        yes = message_box_yes("question of the old session");
        goneAfterMs = clock.elapsed();
        answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    EXPECT_FALSE(yes);
    EXPECT_LT(goneAfterMs, 2000) << "the box stayed up after its session ended";

    // Asked after the end, by work of the ended session: nothing shows.
    bool shown = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    look.start(10);
    message_box("message of the old session");
    EXPECT_FALSE(shown);
}

} // namespace
