// Where the embedded browsers may go without the user's click: http and https to the hosts of
// servers.ini and to the hosts inside their domains, public suffixes and look-alike names excepted.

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
        "maker = www.maker.example.co.uk\n"
        "search = search.github.io\n");
    Common::reload_server_settings();

    struct Case
    {
        const char *address;
        bool allowed;
    };
    const Case cases[] = {
        // Hosts of servers.ini, configured or by default, on any port and over either scheme.
        {"http://127.0.0.1:40001/check", true},
        {"http://127.0.0.1:5555/", true},
        {"https://xui.ptlogin2.qq.com/cgi-bin/qlogin", true},
        {"http://[::1]:8080/", true},
        {"HTTP://IMGCACHE.QQ.COM/qzone/", true},
        {"http://qq.com./", true},
        // Hosts inside their domains: the QQ pages move between the hosts of qq.com.
        {"http://ssl.ptlogin2.qq.com/jump", true},
        {"http://qzs.qq.com/", true},
        {"http://qq.com/", true},
        {"http://news.maker.example.co.uk/", true},
        {"http://maker.example.co.uk/", true},
        {"http://other.example.co.uk/", true},
        {"http://static.kovrel.invalid/x.swf", true},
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
