#pragma once
// The QQ login service's account check: the request that asks whether an account needs a
// verification image, and the reading of its reply. Widget-free; the login window shows the result.

#include <string>
#include <string_view>

#include "common/runtime.h"

namespace Session {

// The application id the login service knows the game's login page by.
inline constexpr std::string_view kLoginAppId = "15000101";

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
    bool imageRequested = false;
    Common::Bytes image; // the verification image as received (meant to be a JPEG)
};

// Runs the check for qq: the check request, then, when its code is not usable, the image request.
// Both are synchronous; on the GUI thread window events are handled meanwhile.
AccountCheck request_account_check(std::string_view qq);

} // namespace Session
