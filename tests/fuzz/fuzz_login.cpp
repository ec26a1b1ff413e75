// The QQ login service's replies: the account check (its code), the verification image request, and
// the login reply with its message and the session key cookie that gives g_tk. Through the real
// requests on loopback, on the GUI thread as the login window makes them.

#include <cstdint>
#include <string>

#include "common/runtime.h"
#include "common/ui/messagebox.h"
#include "fuzzsupport.h"
#include "session/ptlogin.h"

namespace {

// parts[0]: the check reply; [1]: the verification image; [2]: the login reply body; [3]: the cookie text of
// the login reply's Set-Cookie line.
Fuzz::PartServer &server()
{
    static Fuzz::PartServer instance(
        [](const std::string &line, const std::vector<std::string> &parts, std::map<std::string, int> &) {
            if (line.find("/check?") != std::string::npos)
                return Fuzz::ReplyServer::response(parts[0]);
            if (line.find("/getimage?") != std::string::npos)
                return Fuzz::ReplyServer::response(parts[1]);
            return Fuzz::ReplyServer::cookie_response(parts[3], parts[2]);
        });
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 4);
    server().setParts(part);
    const std::string code = Session::check_reply_code(part[0]);
    (void)Session::code_needs_image(code);
    (void)Session::code_allows_instant_login(code);
    (void)Session::login_refusal_message(part[2]);
    try {
        (void)Session::ComputeGtk(part[3]);
    } catch (const Fuzz::ProgramEnded &) {
    }

    const Session::AccountCheck check = Session::request_account_check("10001");
    // The check reads the reply as text: up to its first zero byte.
    const std::string sent = Session::check_reply_code(part[0].substr(0, part[0].find('\0')));
    if (!check.imageRequested && check.code != sent)
        Fuzz::fail("the check's code is not the reply's", code);
    std::string gtk;
    try {
        const bool in = Session::PtloginLogin("10001", "secret", check.code.empty() ? "abcd" : check.code, gtk)
            == Session::LoginOutcome::SignedIn;
        if (in && gtk.empty())
            Fuzz::fail("a login succeeded without g_tk", part[2]);
    } catch (const Fuzz::ProgramEnded &) {
        // A login reply without a session key ends the program.
    }
    Common::MessageBoxScript::clear();
    return 0;
}
