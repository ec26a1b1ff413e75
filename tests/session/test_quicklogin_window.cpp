// The login window's embedded quick-login page and its update notice, against the stand-in: a pick on
// the quick-login page signs the account in (g_tk from the page's skey cookie), bad login-check replies
// keep the page up, and a published version other than ours uncovers the notice.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "common/ending.h"
#include "common/ini.h"
#include "common/servers.h"
#include "common/threads.h"
#include "common/ui/messagebox.h"
#include "session/globals.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/quicklogin.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

// A sign-in runs the main window's whole start-up (the game entry, definitions, player data).
constexpr int kSignInMs = 90000;

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QTest::qWait(20);
    }
    return true;
}

QVariant runScript(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool finished = false;
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        finished = true;
    });
    waitUntil([&] { return finished; }, 10000);
    return result;
}

class QuickLoginWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        {
            std::lock_guard lock(m_servers.worldMutex());
            auto &accounts = m_servers.world().accounts;
            accounts["10001"] = {"unused", StandIn::CheckMode::AutoCode, "!QWE", "ABCD"};
            accounts["10002"] = {"unused", StandIn::CheckMode::AutoCode, "!QWE", "ABCD"};
            accounts["10002"].skey = "@xY9kLm3Q";
            accounts["3123456789"] = {"unused", StandIn::CheckMode::AutoCode, "!QWE", "ABCD"};
            accounts["3123456789"].skey = "@Q3kZp8Rw";
            // What the game entry behind a login needs to find.
            for (auto &[qq, account] : accounts) {
                account.openid = "OPENID" + qq;
                account.openkey = "OPENKEY" + qq;
                account.uid = "U" + qq;
                account.token = "T" + qq;
                m_servers.world().players.byQq[qq];
            }
        }
        // Accounts set up before: the main window behind a login goes straight to the game.
        m_home.writeFile(
            "train_config.ini", "[配置]\nappParams=\n[10001]\n首次=0\n[10002]\n首次=0\n[3123456789]\n首次=0\n");
        g_session = SessionInfo();
        Common::set_program_ending(false);
        set_version_text("");
        Common::MessageBoxScript::clear();
    }

    void TearDown() override
    {
        delete m_window.data();
        deleteMainWindows();
        Common::set_program_ending(false);
        // The version check must not outlive the servers it asks.
        waitUntil([] { return Common::ThreadState(g_version_thread) != 2; }, 20000);
        Common::CloseThread(g_version_thread);
        g_version_thread = 0;
    }

    void openWindow()
    {
        m_window = new LoginWindow;
        m_window->show();
    }

    template <typename T> T *widget(const char *name) const { return Testing::expect_child<T>(m_window.data(), name); }
    QWebEngineView *browser() const { return widget<QWebEngineView>("超文本浏览框1"); }

    bool windowDestroyed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_window.isNull();
    }

    // The browser shows the quick-login page with its account picker.
    bool onQuickLoginPage()
    {
        return waitUntil([this] {
            return !m_window.isNull() && browser()->url().path() == QStringLiteral("/cgi-bin/qlogin")
                && runScript(browser(), QStringLiteral("document.forms.length")).toInt() == 1;
        });
    }

    // Picks the account on the quick-login page and sends the form.
    void pick(const std::string &qq)
    {
        runScript(browser(),
            QStringLiteral("document.querySelector('input[value=\"%1\"]').checked = true; "
                           "document.forms[0].submit(); 1")
                .arg(QString::fromStdString(qq)));
    }

    // Whether the stand-in saw requests of these roles and paths in this order (others in between).
    bool sawInOrder(std::initializer_list<std::pair<std::string, std::string>> steps) const
    {
        auto step = steps.begin();
        for (const StandIn::RecordedRequest &request : m_servers.requests()) {
            if (step != steps.end() && request.role == step->first && request.path == step->second)
                ++step;
        }
        return step == steps.end();
    }

    // A fresh start for the next window: no session on either side, no main window, no requests. The
    // browser keeps the cookies of an earlier pick, as a real one would; the stand-in no longer counts
    // them as a login.
    void resetBetweenSignIns()
    {
        deleteMainWindows();
        {
            std::lock_guard lock(m_servers.worldMutex());
            for (auto &[qq, account] : m_servers.world().accounts)
                account.loginSession = false;
        }
        g_session = SessionInfo();
        m_servers.clearRequests();
        Common::MessageBoxScript::clear();
    }

    static void deleteMainWindows()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<MainWindow *>(top))
                delete top;
        }
    }

    std::string ini(const std::string &section, const std::string &key) const
    {
        return Common::ini_read(m_home.iniPath(), section, key, "<none>");
    }

    void publish(const std::string &version)
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().makerVersion = version;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QPointer<LoginWindow> m_window;
};

} // namespace

TEST(QuickLoginCheck, ReadsTheAccountOfTheLoginCheck)
{
    Testing::TempHome home;
    home.writeFile("servers.ini", "[hosts]\nqzone_user=user.test:81\n");
    Common::reload_server_settings();
    struct Case
    {
        const char *reply;
        const char *account; // "" for no login
    };
    const Case cases[] = {
        {R"(cb({"home":"http://user.test:81/12345"});)", "12345"},
        {R"(cb({"home":"http://user.test:81/1001"});)", "1001"},
        {R"(cb({"home":"http://user.test:81/1000"});)", ""},
        {R"(cb({"home":"http://user.test:81/3123456789"});)", "3123456789"}, // above the 32-bit range
        {R"(cb({"home":"http://user.test:81/12345/main"});)", "12345"},
        {R"(cb({"home":"http://user.test:81/-12345"});)", ""},
        {R"(cb({"home":""});)", ""},
        {"", ""},
        {"http://user.test:81/", ""},
        {R"(cb({"home":"http://other.test/12345"});)", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(login_check_account(c.reply), c.account) << c.reply;
}

// A pick on the page signs the account in and the main window enters the game with it. The second
// account lies above the 32-bit range: its number must reach the session and the settings as it is.
TEST_F(QuickLoginWindow, PickOnTheQuickLoginPageSignsIn)
{
    struct Case
    {
        const char *qq;
        const char *gtk; // of the account's skey
    };
    const Case cases[] = {{"10002", "533037207"}, {"3123456789", "672808159"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qq);
        resetBetweenSignIns();
        openWindow();
        // The logout page comes first; without a login the browser goes on to the quick-login page.
        ASSERT_TRUE(onQuickLoginPage()) << browser()->url().toString().toStdString();
        EXPECT_TRUE(g_session.qq.empty());
        const auto checks = m_servers.requests("qzone_php", "/check_login.php");
        ASSERT_FALSE(checks.empty());
        EXPECT_EQ(checks[0].header("referer"), m_servers.base("qzone_main") + "/new.html");

        // The whole start-up of the main window runs inside the pick's handling, before the login
        // window goes. Should it never end, its loops stop with the program instead of hanging here.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { Common::set_program_ending(true); });
        guard.start(kSignInMs);
        pick(c.qq);
        ASSERT_TRUE(waitUntil([this] { return windowDestroyed(); }, kSignInMs + 10000));
        ASSERT_FALSE(Common::program_ending()) << "the start-up did not end";
        guard.stop();

        EXPECT_EQ(g_session.qq, c.qq);
        EXPECT_EQ(g_session.g_tk, c.gtk);
        EXPECT_EQ(g_session.server_base, m_servers.base("game_2")); // "空间" is ticked at start
        EXPECT_EQ(g_session.openid, std::string("OPENID") + c.qq); // the game entry ran with the new session
        EXPECT_EQ(m_servers.count("qzone_user", std::string("/") + c.qq + "/infocenter"), 1);
        EXPECT_EQ(ini(c.qq, "进行线路"), "1");
        EXPECT_EQ(ini(c.qq, "空间校友"), "<none>");
        EXPECT_EQ(ini(c.qq, "Pass"), "<none>");
        EXPECT_TRUE(Common::MessageBoxScript::shown().empty());
    }
}

// A login check that names no account keeps the browser on the quick-login page, even after a real
// pick that the stand-in would otherwise have signed in.
TEST_F(QuickLoginWindow, BadLoginCheckRepliesKeepTheQuickLoginPage)
{
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Garbage}) {
        SCOPED_TRACE(fault == StandIn::Fault::Empty ? "empty" : "garbage");
        resetBetweenSignIns();
        m_servers.inject("qzone_php", "/check_login.php", fault, -1);
        openWindow();
        ASSERT_TRUE(onQuickLoginPage());
        pick("10002");
        // After the pick's landing page the check runs again, and the browser is sent back.
        ASSERT_TRUE(waitUntil([this] {
            return sawInOrder({{"qq_quicklogin", "/cgi-bin/qlogin_go"}, {"qzone_imgcache", "/qzone/v5/loginsucc.html"},
                {"qzone_php", "/check_login.php"}, {"qq_quicklogin", "/cgi-bin/qlogin"}});
        }));
        ASSERT_TRUE(onQuickLoginPage());
        EXPECT_FALSE(windowDestroyed());
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_TRUE(g_session.qq.empty());
        EXPECT_EQ(m_servers.count("qzone_user", "/10002/infocenter"), 0);
        delete m_window.data();
        m_servers.clearFaults();
    }
}

TEST_F(QuickLoginWindow, LoadProgressShowsUntilDone)
{
    openWindow();
    auto *loading = widget<QLabel>("loading");
    m_window->OnLoginBrowserProgress(99);
    EXPECT_FALSE(loading->isHidden());
    EXPECT_EQ(loading->text(), QString::fromUtf8("正在读入网页 loading...  (99%)"));
    m_window->OnLoginBrowserProgress(100);
    EXPECT_TRUE(loading->isHidden());
}

TEST_F(QuickLoginWindow, NewerVersionUncoversTheUpdateNotice)
{
    publish("7.0");
    openWindow();
    auto *tabs = widget<QTabWidget>("选择夹1");
    ASSERT_TRUE(waitUntil([tabs] { return !tabs->isVisible(); }));
    EXPECT_EQ(widget<QLabel>("标签_up")->text(), QString::fromUtf8("Kovrel辅助提醒:   发现新版本! v7.0 beta!"));
    EXPECT_TRUE(widget<QPushButton>("按钮_更新")->isVisible());
    EXPECT_EQ(version_text(), "6.9(可更新)");

    QTest::mouseClick(widget<QPushButton>("按钮_取消"), Qt::LeftButton);
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_FALSE(widget<QPushButton>("按钮_更新")->isVisible());
}

TEST_F(QuickLoginWindow, SameVersionOrNoAnswerShowsNoNotice)
{
    for (const bool fails : {false, true}) {
        set_version_text("");
        publish("6.90");
        if (fails)
            m_servers.inject("maker", "/setup/banbenVX.html", StandIn::Fault::Empty);
        openWindow();
        ASSERT_TRUE(waitUntil([] { return !version_text().empty(); }));
        EXPECT_EQ(version_text(), "6.9");
        QTest::qWait(100);
        EXPECT_TRUE(widget<QTabWidget>("选择夹1")->isVisible());
        EXPECT_FALSE(widget<QLabel>("标签_up")->isVisible());
        delete m_window.data();
    }
}

TEST_F(QuickLoginWindow, HiddenBrowserShowsTheMakersPage)
{
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return m_servers.count("maker", "/ad/BANNER.HTM") == 1; }));
}
