// Where the embedded browsers may go without the user's click: http and https to the hosts of
// servers.ini on their ports and to the hosts inside their domains on the usual ports, public suffixes
// and look-alike names excepted.

#include <gtest/gtest.h>

#include <QUrl>

#include "common/servers.h"
#include "common/ui/webguard.h"
#include "support/testsupport.h"

namespace {

TEST(WebGuard, AddressesAllowedWithoutAClick)
{
    Testing::TempHome home;
    home.writeFile("servers.ini",
        "[hosts]\n"
        "qq_check = 127.0.0.1:40001\n"
        "qq_login = [::1]:40002\n"
        "qq_friends = 127.0.0.3\n"
        "maker = www.maker.example.co.uk:8080\n"
        "search = search.github.io\n");
    Common::reload_server_settings();

    struct Case
    {
        const char *address;
        bool allowed;
    };
    const Case cases[] = {
        // Hosts of servers.ini, configured or by default, over either scheme: one configured with a port
        // on that port alone, one without on the usual port of the scheme.
        {"http://127.0.0.1:40001/check", true},
        {"https://127.0.0.1:40001/", true},
        {"http://127.0.0.1:5555/", false},
        {"http://127.0.0.1/", false},
        {"http://[::1]:40002/", true},
        {"http://[::1]:8080/", false},
        {"http://127.0.0.3/", true},
        {"http://127.0.0.3:80/", true},
        {"https://127.0.0.3/", true},
        {"http://127.0.0.3:443/", false},
        {"http://127.0.0.3:40001/", false},
        {"http://www.maker.example.co.uk:8080/", true},
        {"https://www.maker.example.co.uk:8080/", true},
        {"http://www.maker.example.co.uk/", false},
        {"https://xui.ptlogin2.qq.com/cgi-bin/qlogin", true},
        {"http://xui.ptlogin2.qq.com:8080/", false},
        {"https://xui.ptlogin2.qq.com:80/", false},
        {"HTTP://IMGCACHE.QQ.COM/qzone/", true},
        {"http://qq.com./", true},
        // Hosts inside their domains, on the usual ports only: the QQ pages move between the hosts of
        // qq.com.
        {"http://ssl.ptlogin2.qq.com/jump", true},
        {"https://ssl.ptlogin2.qq.com:443/jump", true},
        {"http://ssl.ptlogin2.qq.com:8443/jump", false},
        {"http://qzs.qq.com/", true},
        {"http://qq.com/", true},
        {"http://qq.com:80/", true},
        {"http://qq.com:81/", false},
        {"http://news.maker.example.co.uk/", true},
        {"https://news.maker.example.co.uk/", true},
        {"http://news.maker.example.co.uk:8080/", false},
        {"http://maker.example.co.uk/", true},
        {"http://other.example.co.uk/", true},
        {"http://static.kovrel.invalid/x.swf", true},
        {"http://static.kovrel.invalid:6379/", false},
        // Other hosts, numbers and names alike.
        {"http://127.0.0.2:40001/", false},
        {"http://localhost:40001/", false},
        {"http://[::2]/", false},
        {"http://evil.example/", false},
        {"http://evilqq.com/", false},
        {"http://qq.com.evil.example/", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://xui.ptlogin2.qq.com@evil.example/", false},
        // A public suffix is no one's domain: neither it nor its other hosts.
        {"http://co.uk/", false},
        {"http://other.co.uk/", false},
        {"http://example.co.uk/", true},
        {"http://github.io/", false},
        {"http://other.github.io/", false},
        {"http://search.github.io/", true},
        {"http://www.baidu.com/", false}, // the search engine's default, replaced above
        // Other schemes, whatever the host.
        {"file:///etc/passwd", false},
        {"file://127.0.0.1/etc/passwd", false},
        {"ftp://127.0.0.1/", false},
        {"gopher://127.0.0.1:40001/", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"view-source:http://127.0.0.1:40001/", false},
        {"about:blank", false},
        {"http:///path", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Common::web_address_allowed(QUrl(QString::fromUtf8(c.address))), c.allowed) << c.address;
}

} // namespace
