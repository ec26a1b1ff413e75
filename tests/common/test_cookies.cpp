// The process-wide cookie store as the login reads and fills it.

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "common/cookies.h"
#include "common/curl_support.h"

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
    InternetSetCookie(".cookie-store.example", "/", "cs_host", "1", false);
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
        Curl::store_cookie(c.host, false, name, "1" + c.attributes);
        for (const std::string &url : c.sentTo)
            EXPECT_TRUE(InternetGetCookie(url).find(name + "=1") != std::string::npos) << url;
        for (const std::string &url : c.notSentTo)
            EXPECT_EQ(InternetGetCookie(url).find(name + "="), std::string::npos) << url;
    }
}
