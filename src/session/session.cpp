/*
 * Takes an account from a finished QQ login into the game through a fixed chain of requests, each
 * needing what the one before returned. EnterGame drives it: the application frame's reply fills
 * the keys, the canvas page opened with those keys gives uid and access token, and the banner
 * request closes the entry. The address builders take what they need as arguments, apart from the
 * fixed server addresses, while progress is kept in g_session and shown through the registered
 * EntryView.
 */
#include "session/session.h"

#include <QByteArray>

#include "common/backoff.h"
#include "common/http.h"
#include "common/json.h"
#include "common/servers.h"
#include "common/textutil.h"
#include "common/ui/log.h"

namespace Session {

SessionInfo g_session;
std::string g_invite_link;

namespace {

EntryView g_entryView; // GUI thread only

// Leaves letters, digits and "-._~" alone and escapes every other byte, so "a&b" becomes "a%26b".
// Text that is already encoded gets encoded again: "%7C" turns into "%257C".
std::string percentEncoded(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size())).toPercentEncoding().toStdString();
}

} // namespace

std::mutex &session_mutex()
{
    static std::mutex mutex;
    return mutex;
}

SessionInfo session_snapshot()
{
    std::lock_guard lock(session_mutex());
    return g_session;
}

bool server_is_second(std::string_view serverBase)
{
    return serverBase == Common::server_base(Common::Role::Game2);
}

bool server_is_second()
{
    // Reads g_session without the lock, so it belongs on the GUI thread; other threads pass the
    // address from a snapshot to the overload above.
    return server_is_second(g_session.server_base);
}

void set_entry_view(EntryView view)
{
    g_entryView = std::move(view);
}

std::string appframe_url(std::string_view gtk)
{
    return Common::server_base(Common::Role::QzoneAppframe) + "/cgi-bin/qzapps/appframe.cgi?appid="
        + std::string(kGameAppId) + "&qz_ver=6&pf=qzone&via=QZ.APPWALL.0&g_tk=" + percentEncoded(gtk);
}

std::string canvas_url(const SessionInfo &session)
{
    return session.server_base + "/?qz_height=950&qz_width=780&openid=" + percentEncoded(session.openid)
        + "&openkey=" + percentEncoded(session.openkey) + "&pf=qzone&pfkey=" + percentEncoded(session.pfkey)
        + "&qz_ver=6&appcanvas=1&params=&via=QZ.APPWALL.0";
}

std::string repair_canvas_url(std::string_view serverBase, std::string_view openid, std::string_view openkey)
{
    return std::string(serverBase) + "/?openid=" + percentEncoded(openid) + "&openkey=" + percentEncoded(openkey);
}

std::string banner_url(std::string_view serverBase)
{
    return std::string(serverBase) + "/?act=banner";
}

std::string banner_header(std::string_view serverBase, std::string_view openid, std::string_view openkey)
{
    return "Referer: " + std::string(serverBase) + "/?openid=" + percentEncoded(openid)
        + "&openkey=" + percentEncoded(openkey) + "\r\n";
}

std::string invite_link(std::string_view uid, std::string_view page)
{
    // The page carries time and invkey encoded twice; the link encodes them once.
    return Common::server_base(Common::Role::QzoneHome) + "/myhome/" + std::string(kGameAppId)
        + "?feed=AddOil&appParams={%22uid%22%3A%22" + std::string(uid) + "%22%2C+%22time%22%3A%22"
        + Common::TextBetween(page, "time%2522%253A%2522", "%2522%252C") + "%22%2C+%22invkey%22%3A%22"
        + Common::TextBetween(page, "invkey%2522%253A%2522", "%2522") + "%22}";
}

void read_canvas_page(std::string_view reply, SessionInfo &session)
{
    const std::string page = Common::Utf8ToLocal(reply);
    session.uid = Common::TextBetween(page, "my_fbuid=", "&");
    session.access_token = Common::text_replace_all(Common::TextBetween(page, "access_token=", "&"), "%7C", "|");
}

void EnterGame()
{
    if (g_entryView.showServer)
        g_entryView.showServer(server_is_second());
    Common::AppendLog("获取KEY中...");
    {
        // Emptying both keys makes the loop below run at least once, so a second entry cannot go
        // on with the previous account's keys.
        std::lock_guard lock(session_mutex());
        g_session.openid.clear();
        g_session.openkey.clear();
    }

    Common::RetryBackoff backoff;
    while (g_session.openid.empty() || g_session.openkey.empty()) {
        if (!backoff.before_attempt())
            return;
        const std::string reply = Common::HttpRequestText(appframe_url(g_session.g_tk), "");
        {
            std::lock_guard lock(session_mutex());
            // All three are replaced from the same reply, so an openid is not paired with an
            // openkey from another attempt. pfkey is not part of the loop condition and may stay
            // empty.
            g_session.openid = Common::json_string_after(reply, "\"openid\":\"");
            g_session.openkey = Common::json_string_after(reply, "\"openkey\":\"");
            g_session.pfkey = Common::json_string_after(reply, "\"pfkey\":\"");
        }
    }

    Common::AppendLog("登录游戏...");
    const Common::Bytes canvas = Common::HttpRequest(canvas_url(g_session), "");
    const std::string page = Common::Utf8ToLocal(canvas);
    SessionInfo read;
    // Takes the raw bytes, not page, because read_canvas_page does the UTF-8 conversion itself.
    // Reading into a local keeps the parsing outside the lock.
    read_canvas_page(canvas, read);
    {
        std::lock_guard lock(session_mutex());
        g_session.uid = read.uid;
        g_session.access_token = read.access_token;
    }

    g_invite_link = invite_link(g_session.uid, page);
    if (g_entryView.showInviteLink)
        g_entryView.showInviteLink(g_invite_link);

    // The reply is dropped. The Referer names the same short address that repair_canvas_url
    // builds.
    Common::HttpRequestText(banner_url(g_session.server_base), "",
        banner_header(g_session.server_base, g_session.openid, g_session.openkey), {});
    Common::AppendLog("初始化数据...");
}

} // namespace Session
