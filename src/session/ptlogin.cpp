/*
 * Signs a QQ account in over HTTP and works out g_tk from the cookie the login sets.
 * request_account_check comes first and yields either a usable code or an image for the user to
 * read. PtloginLogin then takes that code, mixes it into the password hash, sends it again in the
 * login address and sorts the reply into three outcomes. The functions keep no state between
 * calls, so the caller has to carry the code from one step to the next.
 */
#include "session/ptlogin.h"

#include <cstdint>

#include <QByteArray>

#include "common/http.h"
#include "common/runtime.h"
#include "common/scriptengine.h"
#include "common/servers.h"
#include "common/textutil.h"
#include "common/ui/messagebox.h"
#include "session/loginhash.h"

namespace Session {

namespace {

// Works on the bytes as they stand, so "a&b" becomes "a%26b" and cannot start a new query
// parameter. Characters listed in keep stay unescaped.
std::string percentEncoded(std::string_view text, const QByteArray &keep = {})
{
    return QByteArray(text.data(), qsizetype(text.size())).toPercentEncoding(keep).toStdString();
}

// The Qzone login-success page, written as one query value.
std::string loginSuccessPage()
{
    std::string page
        = "http://" + Common::server_host(Common::Role::QzoneImgcache) + "/qzone/v5/loginsucc.html?para=izone";
    // Each replacement brings in only "%", digits and letters, none of which a later one looks
    // for, so their order does not matter.
    page = Common::text_replace_all(page, ":", "%3A");
    page = Common::text_replace_all(page, "/", "%2F");
    page = Common::text_replace_all(page, "?", "%3F");
    return Common::text_replace_all(page, "=", "%3D");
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

// For a reply such as f('0','!ABC') this gives "!ABC".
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
    // Recorded separately because silence and a reply without a code both end in an empty code,
    // and both go on to the image request.
    result.answered = !reply.empty();
    const std::string code = check_reply_code(reply);
    if (!code_needs_image(code)) {
        result.code = code;
        return result;
    }
    result.imageRequested = true;
    result.image = Common::HttpRequest(captcha_url(qq), "");
    return result;
}

std::string login_password_hash(std::string_view password, std::string_view code)
{
    Common::ScriptEngine engine;
    if (!engine.Eval(login_hash_script()))
        return {};
    const std::string once = engine.Run("md5_3", password).toText();
    // The code is upper-cased for the hash alone, so "ab3d" and "AB3D" hash alike while login_url
    // sends the code as it was given.
    return engine.Run("md5", once + Common::text_to_upper(code)).toText();
}

std::string login_url(std::string_view qq, std::string_view passwordHash, std::string_view code)
{
    // The success page arrives already encoded; a second pass through percentEncoded would turn
    // "%3A" into "%253A".
    return Common::server_base(Common::Role::QqLogin) + "/login?u=" + percentEncoded(qq)
        + "&p=" + percentEncoded(passwordHash) + "&verifycode=" + percentEncoded(code, QByteArrayLiteral("!"))
        + "&aid=" + std::string(kLoginAppId) + "&u1=" + loginSuccessPage()
        + "&ptredirect=1&h=1&from_ui=1&dumy=&fp=loginerroralert&action=4-4-25516";
}

std::string login_refusal_message(std::string_view reply)
{
    // A reply too short or without the separator has no message; text_mid clips the rest.
    const int last = Common::text_find_last(reply, "','");
    if (last < 1)
        return {};
    // Positions count from 1. In the 14 bytes of f('4','no'); CR LF the last separator is at 5, so
    // the message starts at 8 and has 14 - 5 - 7 = 2 bytes: "no". The 7 is the 2 remaining
    // separator bytes plus the 5 closing bytes.
    return Common::text_mid(reply, last + 3, int(reply.size()) - last - 7);
}

std::string ComputeGtk(std::string_view cookieText)
{
    // The added space lets a leading "skey=" match while "p_skey=" does not, and the added ";"
    // closes a value at the very end.
    std::string skey = Common::TextBetween(" " + std::string(cookieText) + ";", " skey=", ";");
    // In a header block the cookie may close its line without a ";": the value never spans lines.
    skey = skey.substr(0, skey.find_first_of("\r\n"));
    if (skey.empty()) {
        Common::message_box("程序发生错误! 几率 1% 这也碰到 请联系管理员!");
        Common::end_program();
    }
    const Common::Bytes wide = Common::LocalToWide(skey);
    std::uint32_t hash = 5381;
    // The last code unit is the terminating zero.
    for (std::size_t i = 0; i + 3 < wide.size(); i += 2) {
        // Each code unit is two bytes, low byte first.
        const auto unit = std::uint32_t(static_cast<unsigned char>(wide[i]))
            | std::uint32_t(static_cast<unsigned char>(wide[i + 1])) << 8;
        // Unsigned arithmetic wraps at 32 bits by design. For the key "a" the result is 5381 * 33
        // + 97 = 177670.
        hash = hash * 33 + unit;
    }
    // Clearing the top bit keeps the number within the positive range of a signed 32-bit integer.
    return std::to_string(hash & 0x7fffffffu);
}

LoginOutcome PtloginLogin(std::string_view qq, std::string_view password, std::string_view code, std::string &gtk)
{
    const std::string url = login_url(qq, login_password_hash(password, code), code);
    std::string headers;
    Common::HttpRequestOptions options;
    // The session key comes as a cookie in the response headers, not in the body, so ComputeGtk
    // needs them.
    options.responseHeaders = &headers;
    const std::string reply = Common::Utf8ToLocal(Common::HttpRequest(url, "", {}, options));
    if (reply.empty()) {
        Common::message_box(kLoginServerSilent);
        return LoginOutcome::NoAnswer;
    }
    if (Common::text_contains(reply, "登录成功")) {
        // gtk is written on this path alone; after a refusal or silence the caller's value is
        // unchanged.
        gtk = ComputeGtk(headers);
        return LoginOutcome::SignedIn;
    }
    Common::message_box(login_refusal_message(reply));
    return LoginOutcome::Refused;
}

} // namespace Session
