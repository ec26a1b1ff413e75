// The box that a fatal run-time error shows before the program ends, as the program's start-up sets
// it up: answered through the message-box helper on the GUI thread, and shown on the GUI thread when
// a worker thread hits the error.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "common/ending.h"
#include "common/runtime.h"
#include "common/ui/messagebox.h"
#include "support/testsupport.h"

namespace {

class FatalErrorBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Common::set_program_ending(false);
        Common::MessageBoxScript::begin();
        Common::install_fatal_error_box();
    }
    void TearDown() override
    {
        Common::set_fatal_message_handler({});
        Common::MessageBoxScript::begin();
    }
};

TEST_F(FatalErrorBox, ShowsTheBoxBeforeTheEnd)
{
    bool ended = false;
    try {
        Common::int_divide(1, 0);
    } catch (const Testing::ProgramEnded &end) {
        ended = true;
        EXPECT_EQ(end.code, 1);
        // The box has been answered by the time the program ends.
        EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string> {"运行时出错!"});
    }
    EXPECT_TRUE(ended);
}

// A worker cannot show a window: the box comes up on the GUI thread, and the worker ends the program
// only once it has been answered. The box here is a real one, closed the way a user would.
TEST_F(FatalErrorBox, WorkerErrorShowsTheBoxOnTheGuiThread)
{
    Common::MessageBoxScript::end();
    QString text;
    bool onGuiThread = false;
    std::atomic<bool> answered {false};
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        onGuiThread = box->thread() == QApplication::instance()->thread();
        answered = true;
        box->button(QMessageBox::Ok)->click();
    });
    answer.start(20);

    std::atomic<bool> ended {false};
    std::atomic<bool> answeredFirst {false};
    std::thread worker([&] {
        try {
            Common::fatal_runtime_error();
        } catch (const Testing::ProgramEnded &) {
            answeredFirst = answered.load();
            ended = true;
        }
    });
    const bool done = QTest::qWaitFor([&] { return ended.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(text, QString::fromUtf8("运行时出错!"));
    EXPECT_TRUE(onGuiThread);
    EXPECT_TRUE(answeredFirst);
}

} // namespace
