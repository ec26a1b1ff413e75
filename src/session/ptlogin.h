#pragma once
// The QQ login service: the account check that asks whether an account needs a verification image,
// the login request with its hashed password, and g_tk from the session key the login sets. The login
// window shows the results; only the login's refusal and a missing session key show a message box.

#include <string>
#include <string_view>

#include "common/runtime.h"

namespace Session {

// The application id the login service knows the game's login page by.
inline constexpr std::string_view kLoginAppId = "15000101";

// What the user is told when the login service sends nothing back, and when the verification image it
// was asked for cannot be shown.
inline constexpr std::string_view kLoginServerSilent = "登录服务器没有响应，请稍后再试!";
inline constexpr std::string_view kCaptchaUnreadable = "验证码图片读取失败，请稍后再试!";

// "/check?uin=<qq>&appid=15000101" on the account-check server, and the verification image of qq.
// The account text is percent-encoded: whatever the user typed stays one query value.
std::string check_url(std::string_view qq);
std::string captcha_url(std::string_view qq);
// The friends site's logout page for qq (empty before any login), where the quick login starts.
std::string logout_url(std::string_view qq);

// The code of a check reply: the text between the first "','" and the next "'" (the second argument of
// the service's ptui_checkVC call); empty when the reply has none.
std::string check_reply_code(std::string_view reply);

// A code of four bytes can be typed or sent as it is; anything else (a long token, nothing at all)
// means the user has to read the verification image.
bool code_needs_image(std::string_view code);

// A code holding "!" was issued without an image: the login can go ahead at once.
bool code_allows_instant_login(std::string_view code);

struct AccountCheck
{
    std::string code; // the usable code, or "" when an image was asked for instead
    bool answered = false; // the check request got a reply at all
    bool imageRequested = false;
    Common::Bytes image; // the verification image as received (meant to be a JPEG)
};

// Runs the check for qq: the check request, then, when its code is not usable, the image request.
// Both are synchronous; on the GUI thread window events are handled meanwhile.
AccountCheck request_account_check(std::string_view qq);

// The login's p: md5(md5_3(password) + the code upper-cased), worked out by running the bundled
// hashing script (login_hash_script). "" when the script cannot run.
std::string login_password_hash(std::string_view password, std::string_view code);

// The login request's address on the login server, for the Qzone login-success page. passwordHash is
// login_password_hash's; qq and code are percent-encoded so that typed text stays one query value
// ("!" is kept as the service writes it).
std::string login_url(std::string_view qq, std::string_view passwordHash, std::string_view code);

// What the server says in a refused login's reply: the callback's last argument, following the last
// "','" and before the 5 bytes "');" CR LF that close the reply. The count is fixed, so a reply
// without the line break loses the message's last two bytes. "" when the reply has no "','" or
// nothing is left.
std::string login_refusal_message(std::string_view reply);

// g_tk of the "skey" cookie in a cookie text ("a=1; skey=...; b=2") or a response header block. A text
// without skey shows "程序发生错误! ..." and ends the program.
std::string ComputeGtk(std::string_view cookieText);

enum class LoginOutcome {
    SignedIn, // gtk is set
    Refused, // the server's message was shown
    NoAnswer, // nothing came back (no connection, a time-out, an empty body); the user was told so
};

// The login: SignedIn when the login server answers "登录成功". The password goes out hashed only.
// GUI thread; window events are handled during the request.
LoginOutcome PtloginLogin(std::string_view qq, std::string_view password, std::string_view code, std::string &gtk);

} // namespace Session
