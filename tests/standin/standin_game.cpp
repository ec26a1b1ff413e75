// Entering the game: the Qzone application frame (openid, openkey, pfkey), the QQ open-info service
// that issues fresh keys when a session is repaired, the game servers' canvas and banner pages, and a
// game operation that reports a lost session.

#include "standin/standin_game.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include "standin/standin.h"

namespace StandIn {

namespace {

// Kept as text because request parameters are compared as text. appframePage writes the same
// number inside its literal, so the two must change together.
constexpr const char *kAppId = "16641";

// Account tokens are stored percent-encoded, while "fbtok" is compared in plain form:
// "R1%7CTOKEN%7C5" becomes "R1|TOKEN|5".
std::string decoded(const std::string &text)
{
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

Account *accountByGtk(World &world, const std::string &gtk)
{
    // An absent "g_tk" parameter arrives as empty text. Without this check it would match the
    // first account whose gtk is empty.
    if (gtk.empty())
        return nullptr;
    for (auto &[qq, account] : world.accounts) {
        if (account.gtk == gtk)
            return &account;
    }
    return nullptr;
}

// Ignores sessionLost on purpose of its callers: the canvas page must still find a lost session's
// account, and gameSessionAccount tests the flag itself. The pointer refers into world.accounts,
// so use it only while the mutex is held.
Account *accountByKeys(World &world, const std::string &openid, const std::string &openkey)
{
    if (openid.empty() || openkey.empty())
        return nullptr;
    for (auto &[qq, account] : world.accounts) {
        if (account.openid == openid && account.openkey == openkey)
            return &account;
    }
    return nullptr;
}

// The application frame's page holds the application's parameters as a script object.
std::string appframePage(const Account &account)
{
    // jsonString writes "/" as "\/", so a value containing "</script>" cannot end the script
    // element early.
    return "<html><head><script type=\"text/javascript\">\r\nvar APP_INFO = {\"appid\":16641,\"openid\":"
        + jsonString(account.openid) + ",\"openkey\":" + jsonString(account.openkey) + ",\"pf\":\"qzone\",\"pfkey\":"
        + jsonString(account.pfkey) + ",\"via\":\"QZ.APPWALL.0\"};\r\n</script></head><body></body></html>";
}

// The canvas page hands its values to the game movie in flash variables; the invite parameters are
// encoded twice there.
std::string canvasPage(const Account &account, const std::string &serverBase)
{
    // One decoding turns "%2522" into "%22" and the second turns that into a quote. The braces are
    // encoded only once, and the account's values are inserted without any encoding.
    const std::string appParams = "%7B%2522uid%2522%253A%2522" + account.uid + "%2522%252C%2522time%2522%253A%2522"
        + account.inviteTime + "%2522%252C%2522invkey%2522%253A%2522" + account.inviteKey + "%2522%257D";
    return "<html><head><meta charset=\"utf-8\"><title>列车小镇</title></head><body>\r\n<embed src=\"" + serverBase
        + "/Main.swf\" flashvars=\"my_fbuid=" + account.uid + "&access_token=" + account.token
        + "&lang=zh_CN&appParams=" + appParams + "&v=12.288\" width=\"760\" height=\"950\"></embed>\r\n</body></html>";
}

void installGameServer(Servers &servers, const std::string &role)
{
    // The handler runs long after this function returns, so role is copied into it; servers is
    // held by reference and must outlive the routes.
    servers.get(role, "/", [&servers, role](const httplib::Request &request, httplib::Response &response) {
        // The banner needs no session and is answered before the mutex is taken.
        if (request.get_param_value("act") == "banner") {
            response.set_content("<html><body>banner</body></html>", "text/html");
            return;
        }
        std::lock_guard lock(servers.worldMutex());
        Account *account
            = accountByKeys(servers.world(), request.get_param_value("openid"), request.get_param_value("openkey"));
        if (!account) {
            response.set_content(
                "<html><body>登录态已失效，请重新进入游戏。</body></html>", "text/html; charset=utf-8");
            return;
        }
        // Opening the canvas with valid keys is what revives a lost session. Issuing fresh keys
        // does not clear this flag, so a client must load this page before its operations succeed
        // again.
        account->sessionLost = false;
        response.set_content(canvasPage(*account, servers.base(role)), "text/html; charset=utf-8");
    });

    servers.post(role, kSessionProbePath, [&servers](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard lock(servers.worldMutex());
        const Account *account = gameSessionAccount(servers.world(), request.body);
        response.set_content(
            account ? "{\"res\":0,\"uid\":\"" + account->uid + "\"}" : lostSessionReply(), "text/plain; charset=utf-8");
    });
}

} // namespace

Account *gameSessionAccount(World &world, const std::string &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (!document.isObject())
        return nullptr;
    const QJsonObject object = document.object();
    // A missing or non-text member reads as empty text, which accountByKeys refuses.
    Account *account = accountByKeys(world, object.value(QStringLiteral("openid")).toString().toStdString(),
        object.value(QStringLiteral("openkey")).toString().toStdString());
    // The keys alone are not enough: the session must not be marked lost, and "fbtok" must equal
    // the decoded token. A token sent back still percent-encoded fails here.
    if (!account || account->sessionLost
        || object.value(QStringLiteral("fbtok")).toString().toStdString() != decoded(account->token))
        return nullptr;
    return account;
}

std::string lostSessionReply()
{
    return "{\"res\":-3,\"msg\":\"您长期没有操作或者帐号在别处登陆。\"}";
}

void installGameEntryRoutes(Servers &servers)
{
    servers.get("qzone_appframe", "/cgi-bin/qzapps/appframe.cgi",
        [&servers](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(servers.worldMutex());
            const Account *account = request.get_param_value("appid") == kAppId
                ? accountByGtk(servers.world(), request.get_param_value("g_tk"))
                : nullptr;
            if (!account) {
                response.set_content(
                    "{\"code\":-3000,\"subcode\":-4001,\"message\":\"请先登录\"}", "text/html; charset=utf-8");
                return;
            }
            response.set_content(appframePage(*account), "text/html; charset=utf-8");
        });

    // Each answer issues fresh keys and a fresh token, as a new sign-in to the application would.
    servers.get("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi",
        [&servers](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(servers.worldMutex());
            auto found = servers.world().accounts.find(request.get_param_value("uin"));
            // The empty gtk test keeps an account without one from matching a request that sends
            // no "g_tk".
            if (found == servers.world().accounts.end() || found->second.gtk.empty()
                || found->second.gtk != request.get_param_value("g_tk") || request.get_param_value("appid") != kAppId) {
                response.set_content("{\"ret\":-1,\"msg\":\"请先登录\"}", "text/plain; charset=utf-8");
                return;
            }
            Account &account = found->second;
            // Counted up before use, so the first repair of account 5 gives "R1OPENID5" and the
            // second "R2OPENID5". The former keys stop matching at once.
            const std::string n = std::to_string(++account.repairs);
            account.openid = "R" + n + "OPENID" + found->first;
            account.openkey = "R" + n + "OPENKEY" + found->first;
            account.token = "R" + n + "%7CTOKEN%7C" + found->first;
            // The new token is not part of this answer; the client gets it from the canvas page as
            // access_token.
            response.set_content("{\"ret\":0,\"msg\":\"\",\"openid\":\"" + account.openid + "\",\"openkey\":\""
                    + account.openkey + "\"}",
                "text/plain; charset=utf-8");
        });

    // Both servers work on the same world, so a session opened on one is also valid on the other.
    installGameServer(servers, "game_1");
    installGameServer(servers, "game_2");
}

GamePlayer *sessionPlayer(World &world, const std::string &body)
{
    const Account *account = gameSessionAccount(world, body);
    if (!account)
        return nullptr;
    // gameSessionAccount returns the account without its key, so the entry is found again by
    // address to learn the qq that indexes players.byQq.
    for (auto &[qq, candidate] : world.accounts) {
        if (&candidate == account) {
            auto found = world.players.byQq.find(qq);
            // An account with a valid session but no player also yields null, which callers answer
            // as a lost session.
            return found == world.players.byQq.end() ? nullptr : &found->second;
        }
    }
    return nullptr;
}

void postGameOperation(Servers &servers, const std::string &path, WorldAnswer answer)
{
    const auto handler = [&servers, answer](const httplib::Request &request, httplib::Response &response) {
        std::string reply;
        {
            // The answer runs with the mutex held, as the session lookups require; the block ends
            // before the response is filled.
            std::lock_guard lock(servers.worldMutex());
            // Recorded before the answer is made, so refused requests are kept too.
            servers.world().players.bodies.emplace_back(request.path, request.body);
            reply = answer(servers.world(), request.body);
        }
        response.set_content(reply, "text/plain; charset=utf-8");
    };
    for (const char *role : {"game_1", "game_2"})
        servers.post(role, path, handler);
}

// The session is checked before "tok", so a request wrong in both gets the lost-session reply. On
// success reply is left untouched.
GamePlayer *tokenPlayer(World &world, const std::string &body, std::string &reply)
{
    GamePlayer *found = sessionPlayer(world, body);
    if (!found) {
        reply = lostSessionReply();
        return nullptr;
    }
    const QJsonValue tok = bodyObject(body).value(QStringLiteral("tok"));
    // A "tok" sent as a bare number is refused even when its digits match.
    if (!tok.isString() || tok.toString().toStdString() != found->tok) {
        reply = refusal(-2, "参数错误");
        return nullptr;
    }
    return found;
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, the bytes of Chinese text are negative and would pass the "< 0x20"
        // test; as unsigned values they are copied unchanged.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c == '/') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The message is inserted without escaping, so it must hold no quote, backslash or control
// character.
std::string refusal(int code, std::string_view message)
{
    return "{\"res\":" + std::to_string(code) + ",\"msg\":\"" + std::string(message) + "\"}";
}

QJsonObject bodyObject(const std::string &body)
{
    // Text that does not parse gives an empty object, so later lookups find undefined values
    // instead of failing.
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// Since -1 means refusal, low should be 0 or more for callers to tell the two apart. A quoted "5"
// is refused, and so is 2.5, because it differs from its whole part 2.
int bareInt(const QJsonObject &body, const char *key, int low, int high)
{
    const QJsonValue value = body.value(QString::fromUtf8(key));
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    if (number != double(int(number)) || number < low || number > high)
        return -1;
    return int(number);
}

} // namespace StandIn
