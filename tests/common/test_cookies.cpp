// The process-wide cookie store as the login reads and fills it.

#include <gtest/gtest.h>

#include <malloc.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/cookies.h"
#include "common/curl_support.h"
#include "common/http.h"
#include "standin/standin.h"

using namespace Common;

namespace {

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

TEST(CookieStore, AddressWithoutAHostGivesNothingAndHoldsNothing)
{
    put_stored_cookie({".cookie-store.example", "/", "cs_host", "1"});
    EXPECT_EQ(InternetGetCookie("http://www.cookie-store.example/page"), "cs_host=1");

    // A servers.ini host of ":8080" makes such addresses.
    for (const std::string url : {"http://:8080/page", ":8080", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(InternetGetCookie(url), "");
    }
    const std::size_t before = heapInUse();
    for (int i = 0; i < 2000; ++i)
        InternetGetCookie("http://:8080/page");
    // Each look-up that kept its reader would hold kilobytes.
    EXPECT_LT(heapInUse(), before + 1024 * 1024);
}

// A Domain attribute may widen a cookie to a domain its host lies in, never to another host's domain
// or to a public suffix that every site under it shares.
TEST(CookieStore, DomainAttributeIsHeldAgainstTheHost)
{
    struct Case
    {
        std::string host, attributes;
        std::vector<std::string> sentTo, notSentTo;
    };
    const std::vector<Case> cases = {
        {"game.qq.com", "; Domain=qq.com", {"http://qq.com/", "http://www.qq.com/"}, {"http://fakeqq.com/"}},
        {"qq.com", "; domain=.QQ.com; path=/", {"http://qq.com/", "http://a.b.qq.com/x"}, {}},
        {"www.qq.com", "; Domain=www.qq.com", {"http://www.qq.com/", "http://m.www.qq.com/"}, {"http://qq.com/"}},
        {"game.example.net", "; Domain=qq.com", {}, {"http://qq.com/", "http://game.example.net/"}},
        {"fakeqq.com", "; Domain=qq.com", {}, {"http://qq.com/", "http://fakeqq.com/"}},
        {"game.qq.com", "; Domain=m.game.qq.com", {}, {"http://m.game.qq.com/", "http://game.qq.com/"}},
        {"game.qq.com", "; Domain=com", {}, {"http://other.com/", "http://game.qq.com/"}},
        {"shop.qq.com.cn", "; Domain=com.cn", {}, {"http://other.com.cn/", "http://shop.qq.com.cn/"}},
        {"a.b.example.co.uk", "; Domain=co.uk", {}, {"http://other.co.uk/"}},
        {"page.user.github.io", "; Domain=github.io", {}, {"http://other.github.io/"}},
        {"game.internal", "; Domain=internal", {}, {"http://other.internal/"}},
        // A public suffix that is the host's own name keeps the cookie on that host alone.
        {"com.cn", "; Domain=com.cn", {"http://com.cn/"}, {"http://qq.com.cn/"}},
        {"127.0.0.1", "; Domain=127.0.0.1", {"http://127.0.0.1:81/"}, {}},
        {"127.0.0.1", "; Domain=0.0.1", {}, {"http://127.0.0.1/", "http://10.0.0.1/"}},
        // Without the attribute the cookie stays with its host.
        {"host.qq.com", "; path=/", {"http://host.qq.com/"}, {"http://qq.com/", "http://x.host.qq.com/"}},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host + c.attributes);
        const std::string name = "dom" + std::to_string(++row);
        InternetSetCookie("http://" + c.host + "/", name + "=1" + c.attributes);
        for (const std::string &url : c.sentTo)
            EXPECT_TRUE(InternetGetCookie(url).find(name + "=1") != std::string::npos) << url;
        for (const std::string &url : c.notSentTo)
            EXPECT_EQ(InternetGetCookie(url).find(name + "="), std::string::npos) << url;
    }
}

namespace {

const StoredCookie *findCookie(const std::vector<StoredCookie> &cookies, const std::string &name)
{
    for (const StoredCookie &cookie : cookies) {
        if (cookie.name == name)
            return &cookie;
    }
    return nullptr;
}

std::size_t countSite(const std::string &site, const std::string &prefix)
{
    std::size_t count = 0;
    for (const StoredCookie &cookie : stored_cookies())
        count += cookie_site(cookie.domain) == site && cookie.name.starts_with(prefix);
    return count;
}

} // namespace

// A cookie is filed as the server that sent it may set it: a path that is not an absolute path takes
// the folder of the sender's address (it never names another host), a secure cookie needs a secure
// sender, and expiry and HttpOnly are kept.
TEST(CookieStore, ACookieIsFiledAsItsSenderMaySetIt)
{
    struct Case
    {
        std::string url, setCookie;
        bool taken;
        std::string domain, path;
    };
    const std::string sender = "http://cs-sender.example/dir/page?x=/y";
    const std::vector<Case> cases = {
        {sender, "cs_at=1; Path=@victim.example/", true, "cs-sender.example", "/dir"},
        {sender, "cs_dot=1; Path=.example/", true, "cs-sender.example", "/dir"},
        {sender, "cs_space=1; Path=x y", true, "cs-sender.example", "/dir"},
        {sender, "cs_none=1", true, "cs-sender.example", "/dir"},
        {"http://cs-sender.example", "cs_bare=1", true, "cs-sender.example", "/"},
        {sender, "cs_slashes=1; Path=//victim.example/", true, "cs-sender.example", "//victim.example/"},
        {sender, "cs_root=1; Path=/", true, "cs-sender.example", "/"},
        {sender, "cs_other=1; Domain=victim.example", false, "", ""},
        {sender, "cs_suffix=1; Domain=example", false, "", ""},
        {sender, "cs_secure=1; Secure", false, "", ""},
        {"https://cs-sender.example/", "cs_secure2=1; Secure", true, "cs-sender.example", "/"},
        {"ftp://cs-sender.example/", "cs_ftp=1", false, "", ""},
        {"not an address", "cs_nowhere=1", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setCookie + " from " + c.url);
        EXPECT_EQ(InternetSetCookie(c.url, c.setCookie), c.taken);
        const std::string name = c.setCookie.substr(0, c.setCookie.find('='));
        const std::vector<StoredCookie> all = stored_cookies();
        const StoredCookie *stored = findCookie(all, name);
        ASSERT_EQ(stored != nullptr, c.taken);
        if (stored) {
            EXPECT_EQ(stored->domain, c.domain);
            EXPECT_EQ(stored->path, c.path);
        }
    }

    InternetSetCookie(sender, "cs_flags=1; Max-Age=100; HttpOnly; Path=/");
    std::vector<StoredCookie> all = stored_cookies();
    const StoredCookie *flags = findCookie(all, "cs_flags");
    ASSERT_NE(flags, nullptr);
    EXPECT_TRUE(flags->httpOnly);
    const long long now = static_cast<long long>(std::time(nullptr));
    EXPECT_GE(flags->expiry, now + 98);
    EXPECT_LE(flags->expiry, now + 101);
    // Expired: the stored one goes, and that one alone.
    InternetSetCookie(sender, "cs_flags=1; Domain=cs-sender.example; Path=/");
    InternetSetCookie(sender, "cs_flags=; Max-Age=0; Path=/");
    all = stored_cookies();
    flags = findCookie(all, "cs_flags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->domain, ".cs-sender.example");
}

// A server that floods the store with new cookies loses its own oldest ones; another site's keep.
TEST(CookieStore, AFloodIsHeldToItsOwnSite)
{
    StandIn::Servers servers;
    servers.name("echo", "www.flood.test");
    Curl::connect_names_to_loopback_for_testing({"www.flood.test"});
    InternetSetCookie("http://login.kept.test/", "skey=@K3pt; Path=/");
    constexpr int kReplies = 100;
    constexpr int kPerReply = 50;
    for (int reply = 0; reply < kReplies; ++reply) {
        HttpRequest(servers.base("echo") + "/cookie-flood?prefix=fl&size=3000&n=" + std::to_string(kPerReply)
                + "&from=" + std::to_string(reply * kPerReply),
            "");
    }
    EXPECT_LE(countSite("flood.test", "fl"), kMaxSiteCookies);
    EXPECT_GE(countSite("flood.test", "fl"), kSiteCookiesAfterPurge);
    const std::vector<StoredCookie> all = stored_cookies();
    for (int i = (kReplies - 1) * kPerReply; i < kReplies * kPerReply; ++i)
        EXPECT_NE(findCookie(all, "fl" + std::to_string(i)), nullptr) << "the newest stay: " << i;
    EXPECT_EQ(findCookie(all, "fl0"), nullptr) << "the oldest go";
    EXPECT_EQ(InternetGetCookie("http://login.kept.test/"), "skey=@K3pt");
    EXPECT_EQ(HttpRequestText(servers.base("echo") + "/check-cookie", "").find("skey"), std::string::npos);
}

// Many sites that keep within their own limit but not together: the largest lose their oldest first,
// so a small site's login stays, and the store ends within its limit.
TEST(CookieStore, ManySitesStayWithinTheStoresLimit)
{
    InternetSetCookie("http://login.small.test/", "skey=@Sm4ll; Path=/");
    InternetSetCookie("http://login.small.test/", "uin=o777; Path=/");
    constexpr int kSites = 25;
    constexpr int kEach = 170;
    for (int site = 0; site < kSites; ++site) {
        const std::string url = "http://www.many" + std::to_string(site) + ".test/";
        for (int i = 0; i < kEach; ++i)
            InternetSetCookie(url, "m" + std::to_string(i) + "=1; Path=/");
    }
    EXPECT_LE(stored_cookies().size(), kMaxCookies);
    EXPECT_EQ(InternetGetCookie("http://login.small.test/"), "skey=@Sm4ll; uin=o777");
    EXPECT_GE(countSite("many0.test", "m"), 100u) << "every large site pays its share";
    EXPECT_GE(countSite("many24.test", "m"), 100u);
}
