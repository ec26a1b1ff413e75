/*
 * Routes each request by its request line to fixed sign-in replies or to the next part of the
 * input, and keeps a session whose keys match those fixed replies.
 */
#include "gameserver.h"

#include "session/session.h"

namespace Fuzz {

PartServer &game_server()
{
    // The static's initializer runs on the first call only, so later calls don't sign the session
    // in again.
    static PartServer &server = []() -> PartServer & {
        static PartServer made(
            [](const std::string &line, const std::vector<std::string> &parts, std::map<std::string, int> &seen) {
                if (line.find("userapp_getopeninfo.cgi") != std::string::npos)
                    return ReplyServer::response(R"({"openid":"0A1B2C3D","openkey":"K3Y0PEN"})");
                // %7C is an encoded "|", so this token matches the 4242|0 set in sign_session_in.
                if (line.find("/traindb/") == std::string::npos)
                    return ReplyServer::response("my_fbuid=4242&access_token=4242%7C0&");
                // Post-increment from zero: with two parts, requests get indexes 0 and 1, and the
                // third falls through to the default.
                const std::size_t next = std::size_t(seen["traindb"]++);
                return ReplyServer::response(next < parts.size() ? parts[next] : R"({"res":0})");
            });
        sign_session_in(made.base());
        return made;
    }();
    return server;
}

void sign_session_in(const std::string &base)
{
    // Starting from a fresh SessionInfo drops values an earlier run left in fields not set below.
    Session::g_session = Session::SessionInfo();
    Session::g_session.qq = "10001";
    Session::g_session.g_tk = "1234567";
    Session::g_session.openid = "0A1B2C3D";
    Session::g_session.openkey = "K3Y0PEN";
    Session::g_session.uid = "4242";
    Session::g_session.access_token = "4242|0";
    Session::g_session.server_base = base;
}

} // namespace Fuzz
