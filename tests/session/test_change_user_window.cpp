// A change of user ends the login it leaves: the login window's logout page reaches the cookies of the
// login by form as well as those of the quick-login page, so the login check behind it finds nobody
// and the window waits for the user. The next account, by form or by a pick on the quick-login page,
// then plays with its own cookies alone.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "common/ui/messagebox.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/automation.h"
#include "support/program.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;

namespace {

const char *const kFirstQq = "50001";
const char *const kSecondQq = "50002";
const char *const kFirstSkey = "@F1rstKey";
const char *const kSecondSkey = "@S2condKy";
const char *const kPassword = "Ch4nge-Us3r";
// How long the login window must stay once the check behind the logout page has found nobody: the old
// account came back within about a second of the window showing.
constexpr auto kStays = 5s;

enum class Way { Form, QuickPage };

class ChangeOfUser : public Testing::SignedIn, public ::testing::WithParamInterface<Way>
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    ChangeOfUser()
    {
        m_keys.qq = kFirstQq;
        m_keys.openid = "FIRSTOPENID";
        m_keys.uid = "75001";
        m_keys.accessToken = "75001|0";
        m_home.writeFile("train_config.ini",
            std::string("[配置]\nappParams=\n[") + kFirstQq + "]\n首次=0\n[" + kSecondQq + "]\n首次=0\n");
        serve_game_account(m_servers, m_home, StandIn::GamePlayer(), m_keys);
        std::lock_guard lock(m_servers.worldMutex());
        auto &accounts = m_servers.world().accounts;
        accounts[kFirstQq].skey = kFirstSkey;
        StandIn::Account &second = accounts[kSecondQq];
        second.password = kPassword;
        second.check = StandIn::CheckMode::AutoCode;
        second.skey = kSecondSkey;
        second.openid = "SECONDOPENID";
        second.openkey = "SECONDOPENKEY";
        second.uid = "75002";
        second.token = "75002%7C0";
        m_servers.world().players.byQq[kSecondQq] = StandIn::GamePlayer();
    }

    static Session::LoginWindow *visibleLogin() { return Testing::visible_top_level<Session::LoginWindow>(); }
    static Session::MainWindow *visibleMain() { return Testing::visible_top_level<Session::MainWindow>(); }

    static QWebEngineView *browser(Session::LoginWindow *login)
    {
        return Testing::expect_child<QWebEngineView>(login, "超文本浏览框1");
    }

    static bool onQuickLoginPage(Session::LoginWindow *login)
    {
        return login && browser(login)->url().path() == QStringLiteral("/cgi-bin/qlogin");
    }

    // Picks the account on the quick-login page and sends the form; the main window follows.
    Session::MainWindow *pick(const QPointer<Session::LoginWindow> &login, const std::string &qq)
    {
        bool ready = false;
        const auto formShown = [&] {
            if (!onQuickLoginPage(login))
                return false;
            browser(login)->page()->runJavaScript(QStringLiteral("document.forms.length"),
                [&ready](const QVariant &forms) { ready = forms.toInt() == 1; });
            return ready;
        };
        if (!Testing::run_until(formShown, 30s))
            return nullptr;
        browser(login)->page()->runJavaScript(
            QStringLiteral("document.querySelector('input[value=\"%1\"]').checked = true; document.forms[0].submit();")
                .arg(QString::fromStdString(qq)));
        Testing::run_until([] { return visibleMain() != nullptr; }, 90s);
        return visibleMain();
    }

    // Signs the first account in the way under test, as a user does.
    Session::MainWindow *signInFirst()
    {
        if (GetParam() == Way::Form)
            return signIn(kPassword, StandIn::GamePlayer());
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().accounts[kFirstQq].password = kPassword;
        }
        m_login = new Session::LoginWindow;
        m_login->show();
        return pick(m_login, kFirstQq);
    }

    // 更改用户, answered yes; the login window once the old main window has gone.
    Session::LoginWindow *changeUser(const QPointer<Session::MainWindow> &main)
    {
        Common::MessageBoxScript::queue(true); // "是否进行切换用户?"
        auto *toolbar = main->findChild<QToolBar *>(QStringLiteral("工具条1"));
        QTest::mouseClick(toolbar->widgetForAction(toolbar->actions().at(0)), Qt::LeftButton);
        // qWaitFor also deletes what waits for deletion, as the program's event loop does.
        if (!QTest::qWaitFor([&] { return main.isNull() && visibleLogin() != nullptr; }, 30000))
            return nullptr;
        return visibleLogin();
    }

    // Requests from the index on whose cookies hold text.
    std::vector<std::string> carrying(std::size_t from, const std::string &text) const
    {
        std::vector<std::string> found;
        const std::vector<StandIn::RecordedRequest> requests = m_servers.requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (requests[i].header("cookie").find(text) != std::string::npos)
                found.push_back(requests[i].role + " " + requests[i].target);
        }
        return found;
    }

    // The first request of the role and path from the index on (with the query parameter given, if any).
    std::size_t indexOf(const std::string &role, const std::string &path, std::size_t from,
        const std::pair<std::string, std::string> &param = {}) const
    {
        const std::vector<StandIn::RecordedRequest> requests = m_servers.requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (requests[i].role == role && requests[i].path == path
                && (param.first.empty() || requests[i].param(param.first) == param.second))
                return i;
        }
        return requests.size();
    }
};

// Nobody types: the login window stays, and from the login check on nothing carries the old session.
// The next account signs in by form and its requests carry its own cookies alone.
TEST_P(ChangeOfUser, OldLoginEndsAndTheNextFormLoginPlaysAlone)
{
    const QPointer<Session::MainWindow> first = signInFirst();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Session::g_session.qq, kFirstQq);
    const std::size_t atChange = m_servers.requests().size();
    const QPointer<Session::LoginWindow> login = changeUser(first);
    ASSERT_NE(login, nullptr);
    QElapsedTimer shown;
    shown.start();

    // The check behind the logout page finds nobody: the browser goes on to the quick-login page.
    const bool waits = Testing::run_until([&] { return login.isNull() || onQuickLoginPage(login); }, 30s);
    ASSERT_FALSE(login.isNull()) << "signed back in as " << Session::g_session.qq << " after " << shown.elapsed()
                                 << " ms";
    ASSERT_TRUE(waits);
    Testing::run_until([&] { return login.isNull() || visibleMain() != nullptr; }, kStays);
    ASSERT_FALSE(login.isNull()) << "signed back in as " << Session::g_session.qq << " after " << shown.elapsed()
                                 << " ms";
    EXPECT_EQ(visibleMain(), nullptr);

    // The logout page saw the old login's cookies; nothing from the login check on did.
    const std::size_t logout = indexOf("qq_friends", "/passport.php", atChange, {"uin", kFirstQq});
    const std::size_t check = indexOf("qzone_php", "/check_login.php", logout);
    ASSERT_LT(check, m_servers.requests().size());
    EXPECT_NE(m_servers.requests()[logout].header("cookie").find(std::string("skey=") + kFirstSkey), std::string::npos);
    EXPECT_EQ(carrying(check, kFirstSkey), std::vector<std::string> {});

    m_login = login;
    const std::size_t atSecond = m_servers.requests().size();
    Testing::type_sign_in(*login, kSecondQq, kPassword);
    m_main = visibleMain();
    ASSERT_NE(m_main, nullptr);
    EXPECT_EQ(Session::g_session.qq, kSecondQq);
    EXPECT_EQ(Session::g_session.g_tk, StandIn::gtkOf(kSecondSkey));
    EXPECT_EQ(Session::g_session.openid, "SECONDOPENID");
    // The game entry and the game carry the second account's session cookies, none of the first's.
    const std::size_t signedIn = indexOf("qq_login", "/login", atSecond);
    std::vector<std::string> entryAndGame;
    for (const std::string &request : carrying(signedIn + 1, std::string("skey=") + kSecondSkey)) {
        if (!request.starts_with("qq_") && !request.starts_with("maker"))
            entryAndGame.push_back(request);
    }
    EXPECT_FALSE(entryAndGame.empty());
    EXPECT_EQ(carrying(signedIn, kFirstSkey), std::vector<std::string> {});
    EXPECT_EQ(carrying(signedIn, std::string("o") + kFirstQq), std::vector<std::string> {});
}

// The quick-login page after a change of user signs in the account it picks.
TEST_P(ChangeOfUser, QuickLoginAfterTheChangeSignsInThePick)
{
    const QPointer<Session::MainWindow> first = signInFirst();
    ASSERT_NE(first, nullptr);
    const std::size_t atChange = m_servers.requests().size();
    const QPointer<Session::LoginWindow> login = changeUser(first);
    ASSERT_NE(login, nullptr);
    m_login = login;
    m_main = pick(login, kSecondQq);
    ASSERT_NE(m_main, nullptr);
    EXPECT_EQ(Session::g_session.qq, kSecondQq);
    EXPECT_EQ(Session::g_session.g_tk, StandIn::gtkOf(kSecondSkey));
    EXPECT_EQ(Session::g_session.openid, "SECONDOPENID");
    EXPECT_EQ(m_servers.count("qzone_user", std::string("/") + kFirstQq + "/infocenter"), GetParam() == Way::QuickPage);
    const std::size_t check = indexOf("qzone_php", "/check_login.php", atChange);
    EXPECT_EQ(carrying(check, kFirstSkey), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(FirstSignIn, ChangeOfUser, ::testing::Values(Way::Form, Way::QuickPage),
    [](const ::testing::TestParamInfo<Way> &info) { return info.param == Way::Form ? "ByForm" : "OnQuickPage"; });

} // namespace
