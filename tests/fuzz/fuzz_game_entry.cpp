// The pages the game entry reads: the application frame (openid, openkey, pfkey), the game's canvas
// page (uid, access token, invite values) and the banner; and the open-info page and canvas page of
// the session repair. Through the real requests on loopback, on the GUI thread.

#include <cstdint>
#include <string>

#include "common/ui/messagebox.h"
#include "fuzzsupport.h"
#include "session/gamerequest.h"
#include "session/session.h"

namespace {

constexpr const char *kGoodFrame = R"({"openid":"0A1B2C3D","openkey":"K3Y0PEN","pfkey":"PFK3Y"})";

// parts[0]: the first application-frame reply (later ones are good, or the entry would ask forever);
// [1]: the canvas page; [2]: the banner; [3]: the first open-info reply of the repair.
Fuzz::PartServer &server()
{
    static Fuzz::PartServer instance(
        [](const std::string &line, const std::vector<std::string> &parts, std::map<std::string, int> &seen) {
            if (line.find("appframe.cgi") != std::string::npos)
                return Fuzz::ReplyServer::response(seen["frame"]++ == 0 ? parts[0] : kGoodFrame);
            if (line.find("userapp_getopeninfo.cgi") != std::string::npos)
                return Fuzz::ReplyServer::response(seen["info"]++ == 0 ? parts[3] : kGoodFrame);
            if (line.find("act=banner") != std::string::npos)
                return Fuzz::ReplyServer::response(parts[2]);
            return Fuzz::ReplyServer::response(parts[1]);
        });
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 4);
    server().setParts(part);
    Session::SessionInfo read;
    Session::read_canvas_page(part[1], read);
    (void)Session::invite_link(read.uid, part[1]);

    Session::g_session = Session::SessionInfo();
    Session::g_session.qq = "10001";
    Session::g_session.g_tk = "1234567";
    Session::g_session.server_base = server().base();
    Session::EnterGame();
    if (Session::g_session.openid.empty() || Session::g_session.openkey.empty())
        Fuzz::fail("the entry ended without openid and openkey");
    // Every address built from the values the pages gave keeps them inside its query.
    for (const std::string &address : {Session::canvas_url(Session::g_session),
             Session::repair_canvas_url(
                 Session::g_session.server_base, Session::g_session.openid, Session::g_session.openkey)})
        if (address.find_first_of(" \r\n#") != std::string::npos)
            Fuzz::fail("a value from a page breaks out of the address", address);

    // The repair of a lost session reads the open-info page and the canvas page again.
    (void)Session::EnsureSession(R"({"res":-1,"msg":"session lost"})");
    Common::MessageBoxScript::clear();
    return 0;
}
