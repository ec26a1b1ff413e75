#include "session/quicklogin.h"

#include "common/runtime.h"
#include "common/servers.h"
#include "common/textutil.h"

namespace Session {

namespace {

// The domain the quick-login service issues its cookies for.
constexpr std::string_view kQqDomain = "qq.com";

} // namespace

std::string quicklogin_url()
{
    return Common::server_base(Common::Role::QqQuickLogin) + "/cgi-bin/qlogin?domain=" + std::string(kQqDomain)
        + "&lang=2052&qtarget=1&jumpname=jump&ptcss=0&param=u1=http://"
        + Common::server_host(Common::Role::QzoneImgcache) + "/qzone/v5/loginsucc.html?para=izone&css=#1279263283687";
}

std::string login_check_url()
{
    return Common::server_base(Common::Role::QzonePhp) + "/check_login.php";
}

std::string login_check_headers()
{
    return "Referer: " + Common::server_base(Common::Role::QzoneMain) + "/new.html\r\n";
}

std::string login_check_account(std::string_view reply)
{
    const std::string found = Common::TextBetween(reply, user_page_cookie_url(), "\"");
    // QQ numbers outgrow an int: the digits are kept as text and only compared as a number.
    const std::string digits = found.substr(0, found.find_first_not_of("0123456789"));
    if (digits.empty() || Common::to_int64(digits) < 1001)
        return {};
    return digits;
}

std::string infocenter_url(std::string_view uin)
{
    return user_page_cookie_url() + std::string(uin) + "/infocenter?from=infocenter_toolbar";
}

std::string user_page_cookie_url()
{
    return Common::server_base(Common::Role::QzoneUser) + "/";
}

} // namespace Session
