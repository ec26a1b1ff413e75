// The web views and the program's requests share one cookie store, against the stand-in: what the
// program's requests receive goes out with the pages' requests, what a page removes leaves the
// program's store, the newest value wins whichever side wrote it last, and a settle waits for the web
// engine's reports no longer than its limit, also when no report ever comes and every server fails.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include "common/cookies.h"
#include "common/curl_support.h"
#include "common/http.h"
#include "common/servers.h"
#include "common/threads.h"
#include "common/ui/messagebox.h"
#include "common/ui/cookiebridge.h"
#include "common/ui/webguard.h"
#include "session/globals.h"
#include "session/loginwindow.h"
#include "standin/standin.h"
#include "support/heartbeat.h"
#include "support/testsupport.h"
#include "support/webpage.h"

namespace {

// A page of the stand-in that sets no cookie of its own.
const char *const kPageRole = "qzone_imgcache";
const char *const kPagePath = "/qzone/v5/loginsucc.html";

class CookieBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        Common::guard_web_views(&m_view);
        Common::set_cookie_settle_unheard_for_testing(false);
        // The web engine reports changes once its profile is in use.
        pageCookies(kPageRole, kPagePath);
    }

    void TearDown() override { Common::set_cookie_settle_unheard_for_testing(false); }

    // Loads a page of the stand-in in the view; the Cookie header its request carried.
    std::string pageCookies(const std::string &role, const std::string &path)
    {
        return Testing::page_request_cookies(&m_view, m_servers, role, path, m_servers.base(role) + path);
    }

    static std::string programCookies() { return Common::InternetGetCookie("http://127.0.0.1/"); }

    static bool holds(const std::string &cookies, const std::string &pair)
    {
        return ("; " + cookies + ";").find("; " + pair + ";") != std::string::npos;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QWebEngineView m_view;
};

// Whichever way the program's requests came by a cookie, the pages' requests carry it as well.
TEST_F(CookieBridge, ProgramCookiesGoOutWithThePages)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts["60001"].skey = "@Br1dgeK";
    }
    struct Case
    {
        const char *name;
        std::function<void()> receive;
        const char *pair;
    };
    const Case cases[] = {
        {"kept by a client", [] { Common::InternetSetCookie("http://127.0.0.1/", "kept=K1; path=/"); }, "kept=K1"},
        // The quick login's pick answers with the session cookies and a redirect.
        {"a reply to a request",
            [this] {
                Common::HttpRequest(m_servers.base("qq_quicklogin") + "/cgi-bin/qlogin_go?uin=60001&u1="
                        + m_servers.base(kPageRole) + kPagePath,
                    "");
            },
            "skey=@Br1dgeK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.receive();
        EXPECT_TRUE(holds(programCookies(), c.pair)) << programCookies();
        EXPECT_TRUE(Common::settle_browser_cookies());
        EXPECT_TRUE(holds(pageCookies(kPageRole, kPagePath), c.pair));
    }
}

// The logout page expires the login's cookies in the view; once settled, the program's store has
// none of them either.
TEST_F(CookieBridge, PageRemovalsLeaveTheProgramStore)
{
    Common::InternetSetCookie("http://127.0.0.1/", "uin=o60002; path=/");
    Common::InternetSetCookie("http://127.0.0.1/", "skey=@G0ne; path=/");
    Common::InternetSetCookie("http://127.0.0.1/", "stays=1; path=/");
    EXPECT_TRUE(holds(pageCookies("qq_friends", "/passport.php"), "skey=@G0ne"));
    EXPECT_TRUE(Common::settle_browser_cookies());
    const std::string left = programCookies();
    EXPECT_FALSE(holds(left, "skey=@G0ne")) << left;
    EXPECT_FALSE(holds(left, "uin=o60002")) << left;
    EXPECT_TRUE(holds(left, "stays=1")) << left;
    EXPECT_FALSE(holds(pageCookies(kPageRole, kPagePath), "skey=@G0ne"));
}

// Values written one after another on either side: the last one is what both sides hold, and the
// web engine's late reports of the earlier ones do not bring them back.
TEST_F(CookieBridge, TheNewestValueWins)
{
    for (int i = 1; i <= 5; ++i)
        Common::InternetSetCookie("http://127.0.0.1/", "round=P" + std::to_string(i) + "; path=/");
    EXPECT_TRUE(Common::settle_browser_cookies());
    EXPECT_TRUE(holds(programCookies(), "round=P5")) << programCookies();
    EXPECT_TRUE(holds(pageCookies(kPageRole, kPagePath), "round=P5"));

    // A page's script writes, then the program's requests write again before the reports are in.
    bool written = false;
    m_view.page()->runJavaScript(QStringLiteral("document.cookie = 'round=W1; path=/'; 1"),
        [&written](const QVariant &) { written = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written; }, 10000));
    Common::InternetSetCookie("http://127.0.0.1/", "round=P6; path=/");
    EXPECT_TRUE(Common::settle_browser_cookies());
    EXPECT_TRUE(holds(programCookies(), "round=P6")) << programCookies();
    EXPECT_TRUE(holds(pageCookies(kPageRole, kPagePath), "round=P6"));

    // And a page's own write after that reaches the program.
    written = false;
    m_view.page()->runJavaScript(QStringLiteral("document.cookie = 'round=W2; path=/'; 1"),
        [&written](const QVariant &) { written = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written; }, 10000));
    EXPECT_TRUE(Common::settle_browser_cookies());
    EXPECT_TRUE(holds(programCookies(), "round=W2")) << programCookies();
}

// A settle ends with the web engine's report, long before its limit; without the report, at the limit.
TEST_F(CookieBridge, SettleEndsByItsLimitWhenNoReportComes)
{
    for (const bool unheard : {false, true}) {
        SCOPED_TRACE(unheard ? "unheard" : "heard");
        Common::set_cookie_settle_unheard_for_testing(unheard);
        Testing::Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        const bool settled = Common::settle_browser_cookies();
        const qint64 took = clock.elapsed();
        heartbeat.stop();
        EXPECT_EQ(settled, !unheard);
        if (unheard) {
            EXPECT_GE(took, Common::kCookieSettleLimitMs - 5); // a precise timer, measured in whole milliseconds
            EXPECT_LT(took, Common::kCookieSettleLimitMs + 5000);
        } else {
            // In ticks of the waiting thread, which a busy machine cannot add to.
            EXPECT_LT(heartbeat.tickedMs(), Common::kCookieSettleLimitMs);
        }
    }
}

// With every server failing and no report ever coming, the login window's check behind each page
// still goes out, one settle limit after the page ended.
TEST_F(CookieBridge, LoginCheckGoesOnAfterTheLimitWithEveryServerFailing)
{
    for (const std::string &role : StandIn::roleKeys())
        m_servers.inject(role, "*", StandIn::Fault::Dropped, -1);
    Common::set_cookie_settle_unheard_for_testing(true);
    Common::MessageBoxScript::clear();
    QElapsedTimer clock;
    qint64 logoutAt = -1;
    qint64 checkAt = -1;
    const QPointer<Session::LoginWindow> login = new Session::LoginWindow;
    clock.start();
    login->show();
    const bool checked = QTest::qWaitFor(
        [&] {
            if (logoutAt < 0 && m_servers.count("qq_friends", "/passport.php") > 0)
                logoutAt = clock.elapsed();
            if (checkAt < 0 && m_servers.count("qzone_php", "/check_login.php") > 0)
                checkAt = clock.elapsed();
            return checkAt >= 0;
        },
        Common::kCookieSettleLimitMs + 30000);
    delete login.data();
    // The version check must not outlive the servers it asks.
    EXPECT_TRUE(QTest::qWaitFor([] { return Common::ThreadState(Session::g_version_thread) != 2; }, 30000));
    Common::CloseThread(Session::g_version_thread);
    Session::g_version_thread = 0;
    ASSERT_TRUE(checked);
    ASSERT_GE(logoutAt, 0);
    // The failed page ends at once; the wait after it lasts the limit (polled every few milliseconds).
    EXPECT_GE(checkAt - logoutAt, Common::kCookieSettleLimitMs - 100);
    EXPECT_LT(checkAt - logoutAt, Common::kCookieSettleLimitMs + 10000);
}

} // namespace
