#include "session/ptlogin.h"

#include <QByteArray>

#include "common/http.h"
#include "common/servers.h"
#include "common/textutil.h"

namespace Session {

namespace {

std::string percentEncoded(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size())).toPercentEncoding().toStdString();
}

} // namespace

std::string check_url(std::string_view qq)
{
    return Common::server_base(Common::Role::QqCheck) + "/check?uin=" + percentEncoded(qq)
        + "&appid=" + std::string(kLoginAppId);
}

std::string captcha_url(std::string_view qq)
{
    return Common::server_base(Common::Role::QqCaptcha) + "/getimage?aid=" + std::string(kLoginAppId)
        + "&uin=" + percentEncoded(qq);
}

std::string logout_url(std::string_view qq)
{
    return Common::server_base(Common::Role::QqFriends) + "/passport.php?action=logout&end&uin=" + percentEncoded(qq);
}

std::string check_reply_code(std::string_view reply)
{
    return Common::TextBetween(reply, "','", "'");
}

bool code_needs_image(std::string_view code)
{
    return code.size() != 4;
}

bool code_allows_instant_login(std::string_view code)
{
    return Common::text_contains(code, "!");
}

AccountCheck request_account_check(std::string_view qq)
{
    AccountCheck result;
    const std::string reply = Common::HttpRequestText(check_url(qq), "");
    const std::string code = check_reply_code(reply);
    if (!code_needs_image(code)) {
        result.code = code;
        return result;
    }
    result.imageRequested = true;
    result.image = Common::HttpRequest(captcha_url(qq), "");
    return result;
}

} // namespace Session
