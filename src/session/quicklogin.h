#pragma once
// The quick login's addresses and the Qzone login check that tells whether the embedded browser has
// signed an account in.

#include <string>
#include <string_view>

namespace Session {

// The QQ quick-login page, sending the browser to the Qzone login-success page once an account is picked.
std::string quicklogin_url();

// The Qzone login check and the header text it is asked with.
std::string login_check_url();
std::string login_check_headers();

// The account a login-check reply names: the digits after the user-page server's address (up to a
// double quote), as the reply writes them; "" when it names none or a number below 1001 (no login).
std::string login_check_account(std::string_view reply);

// The account's info-center page on the user-page server, and the address whose cookies hold the skey.
std::string infocenter_url(std::string_view uin);
std::string user_page_cookie_url();

} // namespace Session
