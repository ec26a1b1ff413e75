// The activity log (newest line on top, lines from workers kept in order, stderr when there is no
// list) and opening addresses with the desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QListWidget>
#include <QTemporaryFile>
#include <QUrl>

#include "common/clock.h"
#include "common/runtime.h"
#include "common/ui/log.h"
#include "common/ui/openurl.h"

using namespace Common;

namespace {

// Reads the rows from the top down, so the newest line comes first in the result and the oldest
// last.
std::vector<std::string> items(const QListWidget &list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(list.item(i)->text().toStdString());
    return lines;
}

// Everything written to stderr while the object lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        // A temporary file takes any amount of output, whereas a pipe could fill up and block the
        // writer while nobody reads it.
        m_file = std::tmpfile();
        // Text still buffered from before the capture must reach the real stderr first, or it
        // would turn up in the file.
        std::fflush(stderr);
        // The copy keeps the real stderr reachable for restore(). A value of 0 or more also means
        // that the capture is still active.
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(m_file);
    }
    std::string text()
    {
        // Reading ends the capture: whatever is written to stderr afterwards goes to the real one
        // again.
        restore();
        std::string all;
        // Both descriptors share one file offset after dup2, so the writes through stderr have
        // left it at the end of the text.
        std::rewind(m_file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            all.append(buffer, n);
        return all;
    }

private:
    void restore()
    {
        // Both text() and the destructor come here; only the first call has something to undo.
        if (m_saved < 0)
            return;
        // Flushed while the descriptor still leads to the file, so that buffered text counts as
        // captured.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE *m_file = nullptr;
    int m_saved = -1;
};

// Each test gets its own list, registered as the target of AppendLog and unregistered before the
// fixture destroys it.
class Log : public ::testing::Test
{
protected:
    void SetUp() override { set_log_list(&m_list); }
    void TearDown() override
    {
        // Lines still queued by workers are delivered while the list is registered, so none of
        // them runs over into a later test.
        QCoreApplication::processEvents();
        set_log_list(nullptr);
        // The offset is a global that the stamp test changes; the next test must start from 0.
        g_server_time_offset = 0;
    }
    QListWidget m_list;
};

TEST_F(Log, LineIsStampBlankMessageWithNewestOnTop)
{
    struct Case
    {
        const char *name;
        int serverOffset;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"plain", 0, "登录成功"},
        {"server clock ahead", 3600, "收取 12 金币"},
        {"server clock behind", -7200, "x"},
        {"empty message", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_server_time_offset = c.serverOffset;
        // The stamp is the local clock, whatever the server offset.
        const std::string before = UnixToText(int(UnixNow() + g_server_time_offset));
        AppendLog(c.message);
        // The second may tick over while the line is added, so the stamp is taken on both sides of
        // the call and the line may carry either.
        const std::string after = UnixToText(int(UnixNow() + g_server_time_offset));
        const std::string line = m_list.item(0)->text().toStdString();
        EXPECT_TRUE(line == before + " " + c.message || line == after + " " + c.message) << line;
    }
    // The loop below dereferences item(i), which is null for a row that does not exist, so a wrong
    // count has to stop the test here.
    ASSERT_EQ(m_list.count(), int(cases.size()));
    // Rows run against the order of the cases: row 0 holds cases[3], the empty message. The stamp
    // takes 14 bytes and the blank one more, so the message starts at offset 15; for the empty
    // message that is exactly the end of the line, which substr still accepts.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(m_list.item(int(i))->text().toStdString().substr(15), cases[cases.size() - 1 - i].message);
}

TEST_F(Log, LinesFromWorkersLandInOrderOnTheGuiThread)
{
    // Must stay below 10, because the check below reads the worker number from a single digit.
    constexpr int kWorkers = 4;
    constexpr int kEach = 50;
    // Written on the GUI thread, so it is in the list at once and accounts for the count of 1
    // checked after the joins.
    AppendLog("first");
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([w] {
            for (int k = 0; k < kEach; ++k)
                AppendLog("w" + std::to_string(w) + "-" + std::to_string(k));
        });
    }
    for (std::thread &t : workers)
        t.join();
    // Nothing lands before the GUI thread handles its events.
    EXPECT_EQ(m_list.count(), 1);
    // Delivers the queued worker lines. It has to run before "last" is added, which would
    // otherwise end up below them.
    QCoreApplication::processEvents();
    AppendLog("last");

    const std::vector<std::string> lines = items(m_list);
    // 4 workers with 50 lines each, plus "first" and "last", make 202.
    ASSERT_EQ(lines.size(), std::size_t(kWorkers * kEach + 2));
    EXPECT_EQ(lines.front().substr(15), "last");
    EXPECT_EQ(lines.back().substr(15), "first");
    // Read from the bottom up, each worker's lines come in the order it wrote them.
    std::vector<int> next(kWorkers, 0);
    // Starts above "first", the bottom row, and stops before "last", the top row, leaving only
    // worker lines.
    for (auto it = lines.rbegin() + 1; it != lines.rend() - 1; ++it) {
        const std::string message = it->substr(15);
        ASSERT_EQ(message[0], 'w') << message;
        const int w = message[1] - '0';
        // next[w] is the number due from worker w. Lines of different workers may interleave in
        // any way; only the order within one worker is fixed.
        EXPECT_EQ(message, "w" + std::to_string(w) + "-" + std::to_string(next[w]));
        ++next[w];
    }
    // Every worker must have reached 50, so a missing tail of lines is noticed too.
    EXPECT_EQ(next, std::vector<int>(kWorkers, kEach));
}

TEST(LogFallback, WithoutListLinesGoToStderr)
{
    struct Case
    {
        const char *name;
        bool fromWorker;
    };
    for (const Case c : {Case{"gui thread", false}, Case{"worker", true}}) {
        SCOPED_TRACE(c.name);
        auto list = std::make_unique<QListWidget>();
        set_log_list(list.get());
        // Goes into the list before the capture starts, which shows that the list was in use; it
        // must not appear on stderr later.
        AppendLog("kept");
        ASSERT_EQ(list->count(), 1);

        StderrCapture capture;
        if (c.fromWorker) {
            // Queued while the list lives; the list is gone by the time the line is delivered.
            std::thread([] { AppendLog("after the list"); }).join();
            list.reset();
            QCoreApplication::processEvents();
        } else {
            // The list is destroyed without a call to set_log_list(nullptr), so the log itself has
            // to notice that it is gone.
            list.reset();
            AppendLog("after the list");
        }
        EXPECT_EQ(log_list(), nullptr);
        const std::string text = capture.text();
        // The leading blank belongs to the separator after the stamp, and the newline shows that
        // the line was ended.
        EXPECT_NE(text.find(" after the list\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("kept"), std::string::npos);
    }
    // Here the list is unset explicitly, the other way to be without one.
    set_log_list(nullptr);
    StderrCapture capture;
    AppendLog("没有列表");
    EXPECT_NE(capture.text().find(" 没有列表\n"), std::string::npos);
}

// --- opening addresses -------------------------------------------------------------------------------

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    // Called by name through Qt's meta-object system, so renaming it means changing the string
    // given to setUrlHandler as well.
    void open(const QUrl &url) { urls.push_back(url); }
};

TEST(OpenUrl, HandsTheTargetToTheDesktop)
{
    UrlCatcher catcher;
    // Handlers for these schemes take the addresses in place of the desktop, so the test starts no
    // browser or file viewer.
    const std::vector<QString> schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    QTemporaryFile file;
    // QTemporaryFile has no file name until it has been opened.
    ASSERT_TRUE(file.open());
    const std::string path = file.fileName().toStdString();

    struct Case
    {
        const char *name;
        std::string target;
        // The cases expect 42 when an address is handed over and 0 when there is nothing to open.
        int result;
        QString url; // empty: nothing opened
    };
    const std::vector<Case> cases = {
        {"web address", "http://127.0.0.1:8080/help.html?a=1", 42,
         QStringLiteral("http://127.0.0.1:8080/help.html?a=1")},
        {"blanks around", "  https://127.0.0.1/x  ", 42, QStringLiteral("https://127.0.0.1/x")},
        {"existing file", path, 42, QUrl::fromLocalFile(file.fileName()).toString()},
        {"empty", "", 0, QString()},
        {"blank", "   ", 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The catcher is shared by all cases, so addresses from the previous one have to go first.
        catcher.urls.clear();
        EXPECT_EQ(OpenUrl(c.target), c.result);
        if (c.url.isEmpty()) {
            EXPECT_TRUE(catcher.urls.empty());
        } else {
            // Stops before urls[0] is read from an empty vector, and also catches an address that
            // was opened twice.
            ASSERT_EQ(catcher.urls.size(), 1u);
            EXPECT_EQ(catcher.urls[0].toString(), c.url);
        }
    }
    // The handlers refer to the local catcher, so they are removed before it goes out of scope.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace

#include "test_log.moc"
