// The Qzone login check that the quick login asks after each page of the embedded browser: its reply
// names the account signed in, and the cookies it sets go into the store that the session key is read
// from. The first part is the reply's body, in which {U} stands for the user-page server's address, the
// second the text of its Set-Cookie line. Through the real requests on loopback, on the GUI thread.

#include <cstdint>
#include <string>

#include "common/cookies.h"
#include "common/http.h"
#include "common/runtime.h"
#include "common/ui/messagebox.h"
#include "fuzzsupport.h"
#include "session/ptlogin.h"
#include "session/quicklogin.h"

namespace {

Fuzz::PartServer &server()
{
    static Fuzz::PartServer instance(
        [](const std::string &line, const std::vector<std::string> &parts, std::map<std::string, int> &) {
            if (line.find("/check_login.php") == std::string::npos)
                return Fuzz::ReplyServer::response("");
            return Fuzz::ReplyServer::cookie_response(
                parts[1], Common::text_replace_all(parts[0], "{U}", Session::user_page_cookie_url()));
        });
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 2);
    server().setParts(part);
    Fuzz::empty_cookie_store();

    const std::string reply
        = Common::HttpRequestText(Session::login_check_url(), "", Session::login_check_headers(), std::string_view());
    const std::string sent = Common::text_replace_all(part[0], "{U}", Session::user_page_cookie_url());
    if (reply != sent.substr(0, sent.find('\0')))
        Fuzz::fail("the check reply did not arrive as sent", reply);
    const std::string qq = Session::login_check_account(reply);
    if (!qq.empty()) {
        if (qq.find_first_not_of("0123456789") != std::string::npos || Common::to_int64(qq) < 1001)
            Fuzz::fail("the account is no QQ number", qq);
        if (!Common::text_contains(reply, Session::user_page_cookie_url() + qq))
            Fuzz::fail("the account is not the one the reply names", qq);
        const std::string cookies = Common::InternetGetCookie(Session::user_page_cookie_url());
        if (cookies.find_first_of("\r\n") != std::string::npos)
            Fuzz::fail("a cookie text holds a line break", cookies);
        (void)Common::HttpRequest(Session::infocenter_url(qq), "");
        try {
            (void)Session::ComputeGtk(cookies);
        } catch (const Fuzz::ProgramEnded &) {
            // No session key among the cookies: the program ends, as it should.
        }
    }
    Common::MessageBoxScript::clear();
    return 0;
}
