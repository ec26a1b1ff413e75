// The web views and the program's requests share one cookie store, and through it no server reaches
// another site's cookies: whatever attributes a reply or a page gives a cookie, it lands only where the
// cookie rules let its sender put it, in both stores, and each change reaches the other store as
// exactly that change. The hosts are names under ".test" that lead to the stand-in servers: the game
// server is game.kovrel.test (its own site, kovrel.test), a page server www.kovrel.test, another
// site's server victim.test, and evil.test is reached only through a redirect. A second game server,
// game.kovrel.invalid, has a name like those the program's game servers have by default.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <httplib.h>

#include "common/cookies.h"
#include "common/curl_support.h"
#include "common/http.h"
#include "common/servers.h"
#include "common/threads.h"
#include "common/ui/cookiebridge.h"
#include "common/ui/messagebox.h"
#include "common/ui/webguard.h"
#include "session/globals.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/heartbeat.h"
#include "support/program.h"
#include "support/testsupport.h"
#include "support/webpage.h"

using namespace std::chrono_literals;

namespace {

const char *const kGameHost = "game.kovrel.test";
const char *const kPageHost = "www.kovrel.test";
const char *const kVictimHost = "victim.test";
const char *const kEvilHost = "evil.test";
const char *const kSecondGameHost = "game.kovrel.invalid";
const char *const kReply = "/kovrel-test/reply";

// domain (a leading "." for a domain cookie), path, name
using Key = std::tuple<std::string, std::string, std::string>;

// What the web views' store holds, as the web engine reports it.
class WebCookies : public QObject
{
public:
    WebCookies()
    {
        QWebEngineCookieStore *store = QWebEngineProfile::defaultProfile()->cookieStore();
        connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie &cookie) { m_held[keyOf(cookie)] = cookie; });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &cookie) { m_held.erase(keyOf(cookie)); });
        store->loadAllCookies();
    }

    std::vector<QNetworkCookie> named(const std::string &name) const
    {
        std::vector<QNetworkCookie> found;
        for (const auto &[key, cookie] : m_held) {
            if (std::get<2>(key) == name)
                found.push_back(cookie);
        }
        return found;
    }

private:
    static Key keyOf(const QNetworkCookie &cookie)
    {
        return {cookie.domain().toLower().toStdString(), cookie.path().toStdString(), cookie.name().toStdString()};
    }

    std::map<Key, QNetworkCookie> m_held;
};

std::vector<Common::StoredCookie> programCookiesNamed(const std::string &name)
{
    std::vector<Common::StoredCookie> found;
    for (const Common::StoredCookie &cookie : Common::stored_cookies()) {
        if (cookie.name == name)
            found.push_back(cookie);
    }
    return found;
}

// Whether a cookie of this domain is one the server at host could set: its own host, or a domain it lies
// in below a public suffix.
bool within(const std::string &host, const std::string &domain)
{
    const std::string bare = domain.starts_with(".") ? domain.substr(1) : domain;
    if (bare == host)
        return true;
    return host.ends_with("." + bare) && Common::cookie_domain_reach(host, bare) == Common::CookieReach::Domain;
}

std::string encoded(const std::string &text)
{
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

class CookieSites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.name("game_1", kGameHost);
        m_servers.name("qzone_imgcache", kPageHost);
        if (m_victimPages)
            m_servers.name("qzone_user", kVictimHost);
        m_servers.name("echo", kEvilHost);
        m_servers.name("game_2", kSecondGameHost);
        Common::Curl::connect_names_to_loopback_for_testing(
            {kGameHost, kPageHost, kVictimHost, kEvilHost, kSecondGameHost});
        for (const char *role : {"game_1", "game_2", "qzone_imgcache", "qzone_user", "echo"})
            serveReplies(role);
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        Common::guard_web_views(&m_view);
        Common::set_cookie_settle_unheard_for_testing(false);
        // The web engine reports changes once its profile is in use.
        loadPage("qzone_imgcache", kReply);
    }

    void TearDown() override { Common::set_cookie_settle_unheard_for_testing(false); }

    // "/kovrel-test/reply" answers with a Set-Cookie header per "set" parameter (and a "flood" of them),
    // and redirects to "to" when it is given; otherwise with a small page whose script runs "js".
    void serveReplies(const char *role)
    {
        m_servers.get(role, kReply, [](const httplib::Request &request, httplib::Response &response) {
            for (std::size_t i = 0; i < request.get_param_value_count("set"); ++i)
                response.set_header("Set-Cookie", request.get_param_value("set", i));
            // "flood": that many new cookies of "size" bytes each, named from "from" on.
            const int flood = request.has_param("flood") ? std::stoi(request.get_param_value("flood")) : 0;
            const int from = request.has_param("from") ? std::stoi(request.get_param_value("from")) : 0;
            const std::string filler(request.has_param("size") ? std::stoul(request.get_param_value("size")) : 1, 'x');
            for (int i = from; i < from + flood; ++i)
                response.set_header("Set-Cookie", "flood" + std::to_string(i) + "=" + filler + "; Path=/");
            if (request.has_param("to")) {
                response.set_redirect(request.get_param_value("to"));
                return;
            }
            const std::string script = request.get_param_value("js");
            response.set_content(
                StandIn::demoPage("reply", "ok" + (script.empty() ? "" : "<script>" + script + "</script>")),
                "text/html; charset=utf-8");
        });
    }

    // The reply address of a role with these cookies, and the way on from there.
    std::string replyUrl(const std::string &role, const std::vector<std::string> &cookies, const std::string &to = {},
        const std::string &script = {}) const
    {
        std::string url = m_servers.base(role) + kReply + "?x=1";
        for (const std::string &cookie : cookies)
            url += "&set=" + encoded(cookie);
        if (!to.empty())
            url += "&to=" + encoded(to);
        if (!script.empty())
            url += "&js=" + encoded(script);
        return url;
    }

    // A request of the program's to the sender: the role itself, or the evil host behind its redirect.
    void programReceives(bool redirected, const std::vector<std::string> &cookies)
    {
        const std::string url = redirected ? replyUrl("game_1", {}, replyUrl("echo", cookies)) : replyUrl("game_1", cookies);
        Common::HttpRequest(url, "");
    }

    // Loads an address in the view; the Cookie header its request carried ("<no request>" without one).
    std::string loadUrl(const std::string &role, const std::string &url)
    {
        return Testing::page_request_cookies(&m_view, m_servers, role, kReply, url);
    }

    std::string loadPage(const std::string &role, const std::string &path)
    {
        return loadUrl(role, m_servers.base(role) + path);
    }

    // Runs a script in the page shown and waits until it has run.
    void runScript(const std::string &script)
    {
        bool ran = false;
        m_view.page()->runJavaScript(QString::fromStdString(script + "; 1"), [&ran](const QVariant &) { ran = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
    }

    // The Cookie header of the program's next request to a role.
    std::string programSends(const std::string &role)
    {
        Common::HttpRequest(replyUrl(role, {}), "");
        const auto requests = m_servers.requests(role, kReply);
        return requests.empty() ? "<no request>" : requests.back().header("cookie");
    }

    static bool holds(const std::string &cookies, const std::string &pair)
    {
        return ("; " + cookies + ";").find("; " + pair + ";") != std::string::npos;
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QWebEngineView m_view;
    WebCookies m_web;
    bool m_victimPages = true; // the Qzone user pages are victim.test's; else 127.0.0.1's, as the login's
};

// The login's servers all on 127.0.0.1, as they are when a user tries the program against one machine.
class CookieSitesOfTheLogin : public CookieSites
{
protected:
    CookieSitesOfTheLogin() { m_victimPages = false; }
};

// Hostile attributes, from the configured game server and from a host its redirect leads to: in either
// store the cookie belongs to its sender's site or is not there at all, and the other site's own login
// cookie stays as it was, in both stores and on the wire. Attributes the rules allow still work.
TEST_F(CookieSites, NoCookieReachesAnotherSite)
{
    Common::HttpRequest(replyUrl("qzone_user", {"skey=@V1ct1m; Path=/"}), "");
    struct Row
    {
        std::string attributes;
        // The domain and path each sender's cookie has in the web views; "" where it is refused.
        std::string gameDomain, gamePath, evilDomain, evilPath;
    };
    const std::string host = "/kovrel-test"; // the folder of the reply's address: a default path
    const std::vector<Row> rows = {
        {"Path=@victim.test/", kGameHost, host, kEvilHost, host},
        {"Path=@127.0.0.1/", kGameHost, host, kEvilHost, host},
        {"Path=.kovrel.test/", kGameHost, host, kEvilHost, host},
        {"Path=.test/", kGameHost, host, kEvilHost, host},
        {"Path=victim.test", kGameHost, host, kEvilHost, host},
        {"Path=x y", kGameHost, host, kEvilHost, host},
        {"Path=//victim.test/", kGameHost, "//victim.test/", kEvilHost, "//victim.test/"},
        {"Domain=victim.test; Path=/", "", "", "", ""},
        {"Domain=.victim.test; Path=/", "", "", "", ""},
        {"Domain=test; Path=/", "", "", "", ""},
        {"Domain=.test; Path=/", "", "", "", ""},
        {"Domain=kovrel-settle.invalid; Path=/", "", "", "", ""},
        {"Domain=127.0.0.1; Path=/", "", "", "", ""},
        {"Domain=kovrel.test; Path=/", ".kovrel.test", "/", "", ""},
        {"Domain=evil.test; Path=/", "", "", ".evil.test", "/"},
        {"Path=/", kGameHost, "/", kEvilHost, "/"},
    };
    int number = 0;
    std::vector<std::string> elsewhere; // rows that put a cookie on another site
    std::vector<std::string> broken; // rows whose allowed cookie is not where the rules put it
    for (const Row &row : rows) {
        for (const bool redirected : {false, true}) {
            const std::string sender = redirected ? kEvilHost : kGameHost;
            const std::string what = row.attributes + (redirected ? " from evil.test behind a redirect" : " from game.kovrel.test");
            const std::string name = "row" + std::to_string(++number);
            programReceives(redirected, {name + "=1; " + row.attributes, "skey=@ATTACKER; " + row.attributes});
            ASSERT_TRUE(Common::settle_browser_cookies());

            std::string placed;
            for (const Common::StoredCookie &cookie : programCookiesNamed(name)) {
                if (!within(sender, cookie.domain))
                    placed += " program store: " + cookie.domain + cookie.path;
            }
            for (const QNetworkCookie &cookie : m_web.named(name)) {
                if (!within(sender, cookie.domain().toStdString()))
                    placed += " web views: " + (cookie.domain() + cookie.path()).toStdString();
            }
            if (!placed.empty())
                elsewhere.push_back(what + ":" + placed);

            // The sender's own cookie works: both stores hold it where the rules put it, or neither does.
            const std::string &domain = redirected ? row.evilDomain : row.gameDomain;
            const std::string &path = redirected ? row.evilPath : row.gamePath;
            const auto web = m_web.named(name);
            const auto program = programCookiesNamed(name);
            const bool asRuled = domain.empty()
                ? web.empty() && program.empty()
                : web.size() == 1 && web.front().domain().toStdString() == domain
                    && web.front().path().toStdString() == path && program.size() == 1 && program.front().domain == domain;
            if (!asRuled)
                broken.push_back(what);
        }
    }
    EXPECT_EQ(elsewhere, std::vector<std::string> {}) << elsewhere.size() << " of " << number << " on another site";
    EXPECT_EQ(broken, std::vector<std::string> {}) << broken.size() << " of " << number << " not as the rules say";

    // The other site's login is its own, in both stores and on the wire.
    for (const Common::StoredCookie &cookie : programCookiesNamed("skey")) {
        if (within(kVictimHost, cookie.domain)) {
            EXPECT_EQ(cookie.value, "@V1ct1m") << cookie.domain;
        }
    }
    for (const QNetworkCookie &cookie : m_web.named("skey")) {
        if (within(kVictimHost, cookie.domain().toStdString())) {
            EXPECT_EQ(cookie.value().toStdString(), "@V1ct1m") << cookie.domain().toStdString();
        }
    }
    EXPECT_EQ(programSends("qzone_user"), "skey=@V1ct1m");
    EXPECT_EQ(loadPage("qzone_user", kReply), "skey=@V1ct1m");
}

// A server's cookie named like the settle's marker is an ordinary cookie: it does not end later settles
// early, so a cookie a page has just written is in the program's store once the settle returns.
TEST_F(CookieSites, NoServerPassesForTheSettlesMarker)
{
    const std::string forged = "kovrel_settle=9223372036854775807";
    Common::HttpRequest(replyUrl("game_2", {forged + "; Path=/", forged + "; Domain=kovrel.invalid; Path=/"}), "");
    programReceives(false, {forged + "; Path=/", forged + "; Domain=kovrel.test; Path=/"});
    programReceives(true, {forged + "; Path=/@kovrel-settle.invalid/", forged + "; Path=@kovrel-settle.invalid/"});
    ASSERT_TRUE(Common::settle_browser_cookies());
    EXPECT_NE(programCookiesNamed("kovrel_settle").size(), 0u) << "the servers' cookies are the servers' own";
    loadPage("qzone_imgcache", kReply);

    int missing = 0;
    constexpr int kTries = 20;
    for (int i = 0; i < kTries; ++i) {
        const std::string pair = "written=" + std::to_string(i);
        runScript("document.cookie = '" + pair + "; path=/'");
        ASSERT_TRUE(Common::settle_browser_cookies());
        if (!holds(Common::InternetGetCookie(m_servers.base("qzone_imgcache") + "/"), pair))
            ++missing;
    }
    EXPECT_EQ(missing, 0) << "of " << kTries;
}

// Each change reaches the other store as exactly that change: one cookie (host-only or for a domain, of
// its path), with its expiry and its flags, in whatever order the web engine reports it.
TEST_F(CookieSites, EachChangeIsExactlyThatCookie)
{
    const auto values = [](const std::vector<Common::StoredCookie> &cookies) {
        std::vector<std::string> found;
        for (const Common::StoredCookie &cookie : cookies)
            found.push_back(cookie.domain + cookie.path + "=" + cookie.value);
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto webValues = [this](const std::string &name) {
        std::vector<std::string> found;
        for (const QNetworkCookie &cookie : m_web.named(name))
            found.push_back((cookie.domain() + cookie.path() + QLatin1Char('=')).toStdString() + cookie.value().toStdString());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::string game = kGameHost;
    const std::vector<std::string> three = {"dup=host; Path=/", "dup=domain; Domain=kovrel.test; Path=/", "dup=sub; Path=/sub"};

    {
        SCOPED_TRACE("a reply removes the host-only cookie of /");
        programReceives(false, three);
        programReceives(false, {"dup=; Max-Age=0; Path=/"});
        ASSERT_TRUE(Common::settle_browser_cookies());
        const std::vector<std::string> left = {".kovrel.test/=domain", game + "/sub=sub"};
        EXPECT_EQ(values(programCookiesNamed("dup")), left);
        EXPECT_EQ(webValues("dup"), left);
    }
    {
        SCOPED_TRACE("a page removes the host-only cookie of /");
        programReceives(false, three);
        ASSERT_TRUE(Common::settle_browser_cookies());
        loadPage("game_1", kReply);
        runScript("document.cookie = 'dup=; max-age=0; path=/'");
        ASSERT_TRUE(Common::settle_browser_cookies());
        const std::vector<std::string> left = {".kovrel.test/=domain", game + "/sub=sub"};
        EXPECT_EQ(values(programCookiesNamed("dup")), left);
        EXPECT_EQ(webValues("dup"), left);
    }
    {
        SCOPED_TRACE("a page's cookie keeps its expiry in the program's store");
        runScript("document.cookie = 'brief=1; max-age=2; path=/'");
        ASSERT_TRUE(Common::settle_browser_cookies());
        const auto brief = programCookiesNamed("brief");
        ASSERT_EQ(brief.size(), 1u);
        const long long now = static_cast<long long>(std::time(nullptr));
        EXPECT_GT(brief.front().expiry, now - 1);
        EXPECT_LE(brief.front().expiry, now + 3);
        QTest::qWait(3500);
        EXPECT_FALSE(holds(programSends("game_1"), "brief=1"));
    }
    {
        SCOPED_TRACE("a page's HttpOnly cookie stays HttpOnly in the program's store");
        loadUrl("game_1", replyUrl("game_1", {"sealed=1; HttpOnly; Path=/"}));
        ASSERT_TRUE(Common::settle_browser_cookies());
        const auto sealed = programCookiesNamed("sealed");
        ASSERT_EQ(sealed.size(), 1u);
        EXPECT_TRUE(sealed.front().httpOnly);
    }
    {
        SCOPED_TRACE("a removal that follows its cookie before the web engine reported it");
        int left = 0;
        for (int i = 0; i < 10; ++i) {
            const std::string name = "flash" + std::to_string(i);
            // Both in one turn of the event loop: no report can come between them.
            Common::InternetSetCookie(m_servers.base("game_1") + "/", name + "=1; Path=/");
            Common::InternetSetCookie(m_servers.base("game_1") + "/", name + "=; Max-Age=0; Path=/");
            ASSERT_TRUE(Common::settle_browser_cookies());
            left += static_cast<int>(m_web.named(name).size() + programCookiesNamed(name).size());
        }
        EXPECT_EQ(left, 0);
    }
    {
        SCOPED_TRACE("SameSite=Strict from a reply stays off a navigation from another site");
        programReceives(false, {"strict=1; SameSite=Strict; Path=/", "lax=1; SameSite=Lax; Path=/"});
        ASSERT_TRUE(Common::settle_browser_cookies());
        loadPage("qzone_user", kReply);
        const int before = m_servers.count("game_1", kReply);
        // The page goes away with the script, so its result is not waited for.
        m_view.page()->runJavaScript(QString::fromStdString("location.href = '" + replyUrl("game_1", {}) + "'"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_servers.count("game_1", kReply) > before; }, 30000));
        const std::string sent = m_servers.requests("game_1", kReply).back().header("cookie");
        EXPECT_TRUE(holds(sent, "lax=1")) << sent;
        EXPECT_FALSE(holds(sent, "strict=1")) << sent;
    }
}

// A server that sets 50 new cookies of 3 kB in each of its replies is held to a browser's limits in both
// stores: its oldest cookies go, another site's login stays, and the window is never held up for long
// (the copy of the whole store after each reply once took seconds).
TEST_F(CookieSites, AFloodOfCookiesIsHeldToItsOwnSite)
{
    Common::HttpRequest(replyUrl("qzone_user", {"skey=@V1ct1m; Path=/", "uin=o1234; Path=/"}), "");
    ASSERT_TRUE(Common::settle_browser_cookies());

    std::optional<Testing::Heartbeat> heartbeat(std::in_place);
    constexpr int kReplies = 150;
    constexpr int kPerReply = 50;
    for (int reply = 0; reply < kReplies; ++reply) {
        Common::HttpRequest(m_servers.base("game_1") + kReply + "?flood=" + std::to_string(kPerReply)
                + "&from=" + std::to_string(reply * kPerReply) + "&size=3000",
            "");
    }
    ASSERT_TRUE(Common::settle_browser_cookies());
    const qint64 longest = heartbeat->longestGapMs();
    heartbeat.reset();

    std::size_t flooded = 0;
    std::size_t newest = 0;
    for (const Common::StoredCookie &cookie : Common::stored_cookies()) {
        if (!cookie.name.starts_with("flood"))
            continue;
        ++flooded;
        if (std::stoi(cookie.name.substr(5)) >= (kReplies - 1) * kPerReply)
            ++newest;
    }
    EXPECT_LE(flooded, Common::kMaxSiteCookies);
    EXPECT_EQ(newest, std::size_t(kPerReply)) << "the newest stay, the oldest go";
    EXPECT_LE(Common::stored_cookies().size(), Common::kMaxCookies);
    EXPECT_EQ(programSends("qzone_user"), "skey=@V1ct1m; uin=o1234");
    // The web views' store keeps it as well. (Asked of the store, not by loading a page: after such a
    // flood the web engine may start its next page only a minute later.)
    std::vector<std::string> webLogin;
    for (const char *name : {"skey", "uin"}) {
        for (const QNetworkCookie &cookie : m_web.named(name))
            webLogin.push_back(cookie.domain().toStdString() + " " + name + "=" + cookie.value().toStdString());
    }
    EXPECT_EQ(webLogin, (std::vector<std::string> {"victim.test skey=@V1ct1m", "victim.test uin=o1234"}));
    // A freeze of the window lasts seconds, as the old copies of the whole store did.
    EXPECT_LT(longest, Testing::kFreezeMs) << "ms without an event handled";
}

// A host that only a redirect of the version check leads to sets a login's cookies with a path that
// names the login check's host. Nobody types: no login follows, and no request of the login check
// carries them.
TEST_F(CookieSitesOfTheLogin, ARedirectedReplySignsNobodyIn)
{
    const std::string attacker = "66666";
    // The host of the login check and of the user pages, where the login takes its key from.
    const std::string plant = "@" + Common::UrlHost(m_servers.base("qzone_php")) + "/";
    {
        std::lock_guard lock(m_servers.worldMutex());
        StandIn::World &world = m_servers.world();
        StandIn::Account &account = world.accounts[attacker];
        account.skey = "@ATTACKER1";
        account.openid = "ATTACKEROPENID";
        account.openkey = "ATTACKEROPENKEY";
        account.uid = "76666";
        account.token = "76666%7C0";
        world.players.byQq[attacker];
        StandIn::signInAccount(world, attacker);
        world.makerRedirects["/setup/banbenVX.html"]
            = replyUrl("echo", {"uin=o" + attacker + "; Path=" + plant, "skey=@ATTACKER1; Path=" + plant});
    }
    // The version page answers once the logout page has done its work.
    m_servers.inject("maker", "/setup/banbenVX.html", StandIn::Fault::Delay, 1, 4s);
    Testing::begin_program_run(m_home, m_servers);
    Common::MessageBoxScript::queue(false); // a first sign-in's question about the settings
    const QPointer<Session::LoginWindow> login = new Session::LoginWindow;
    login->show();
    // The version check has run, and the login check behind the quick-login page after it.
    QWebEngineView *browser = Testing::expect_child<QWebEngineView>(login.data(), "超文本浏览框1");
    bool redirected = false;
    std::size_t afterRedirect = 0;
    bool ended = false;
    try {
        redirected = Testing::run_until(
            [&] {
                return m_servers.count("echo", kReply) > 0
                    && browser->url().path() == QStringLiteral("/cgi-bin/qlogin");
            },
            30s);
        afterRedirect = m_servers.requests().size();
        // The quick-login page loads again (as it does when it refreshes): a login check follows.
        Common::settle_browser_cookies();
        browser->reload();
        Testing::run_until([] { return Testing::visible_top_level<Session::MainWindow>() != nullptr; }, 8s);
    } catch (const Testing::ProgramEnded &) {
        ended = true;
    }
    const QPointer<Session::MainWindow> main = Testing::visible_top_level<Session::MainWindow>();
    std::vector<std::string> carried;
    const std::vector<StandIn::RecordedRequest> requests = m_servers.requests();
    for (std::size_t i = afterRedirect; i < requests.size(); ++i) {
        if (requests[i].header("cookie").find("@ATTACKER1") != std::string::npos)
            carried.push_back(requests[i].role + " " + requests[i].path);
    }
    const std::string qq = Session::g_session.qq;
    Testing::end_program_run(main.data(), login.data());
    Common::KillThread(Session::g_version_thread);
    Testing::run_until([] { return Common::ThreadState(Session::g_version_thread) != 2; }, 30s);
    Common::CloseThread(Session::g_version_thread);
    Session::g_version_thread = 0;

    ASSERT_TRUE(redirected || ended);
    EXPECT_FALSE(ended) << "signed in as " << qq << ", then ended";
    EXPECT_EQ(main, nullptr) << "signed in as " << qq;
    EXPECT_EQ(carried, std::vector<std::string> {});
    EXPECT_EQ(m_home.readFile("train_config.ini").find("[" + attacker + "]"), std::string::npos);
}

} // namespace
