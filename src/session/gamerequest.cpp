/*
 * Builds the bodies, addresses and headers of game requests, sends them and judges the replies.
 * check_reply sorts a reply into accepted, unusable or lost; EnsureSession answers a lost one by
 * fetching new keys into g_session, and AskUntilAccepted repeats a request around both until it is
 * accepted, refused or out of attempts. A repair changes the keys, so a request function given to
 * AskUntilAccepted must build its body anew on each call. The session and the header text have a
 * mutex each, and neither is held here during a network call.
 */
#include "session/gamerequest.h"

#include <QByteArray>

#include "common/backoff.h"
#include "common/http.h"
#include "common/httpclient.h"
#include "common/json.h"
#include "common/servers.h"
#include "common/sessionlife.h"
#include "common/textutil.h"

namespace Session {

namespace {

// Covers the text and its flag together, so a reader cannot find the flag set beside the old text.
std::mutex g_headerMutex;
std::string g_headerText;
// Separate from the text, so that a header set to nothing still counts as set. It is never
// cleared: once set, the default is not used again.
bool g_headerSet = false;

// Keeps a value from breaking out of its query parameter: "a&b" becomes "a%26b".
std::string percentEncoded(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size())).toPercentEncoding().toStdString();
}

std::string quoted(std::string_view text)
{
    return "\"" + Common::json_escape(text) + "\"";
}

// The three literals are what a reader gives for them (an absent member reads "null"), and they go
// back as they came.
bool isJsonLiteral(std::string_view value)
{
    return value == "null" || value == "true" || value == "false";
}

// Gives a value read from a reply its JSON form back: 12 and true stay bare, while 012 is no JSON
// number and becomes "012". A name that happens to be 12 or null would go out bare as well, so
// free text belongs in JsonBody::text.
std::string bareValue(std::string_view value)
{
    return is_json_number(value) || isJsonLiteral(value) ? std::string(value) : quoted(value);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The server's own answer to the request, as opposed to a lost session or a broken reply: whole JSON
// that names its result.
bool isRefusal(std::string_view reply)
{
    // An HTML page fails the parse, and whole JSON without "res" fails the second test. {"res":5}
    // passes unless it carries the lost-session message.
    Common::JsonValue value;
    return Common::json_parse(value, reply)
        && Common::json_get_type(Common::json_get_member(value, "res")) != Common::JsonType::Null
        && !Common::text_contains(Common::Utf8ToLocal(reply), kLostSessionMessage);
}

} // namespace

std::string game_url(std::string_view serverBase, std::string_view operation)
{
    return std::string(serverBase) + "/traindb/" + std::string(operation);
}

std::string game_url(std::string_view operation)
{
    return game_url(session_snapshot().server_base, operation);
}

bool is_json_number(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    // Turns away empty text, a lone "-" and ".5".
    if (i >= n || !isDigit(text[i]))
        return false;
    // A leading zero must stand alone: with "012" the index stops at 1, nothing below moves it,
    // and 1 is not the length 3.
    if (text[i] == '0')
        ++i;
    else
        while (i < n && isDigit(text[i]))
            ++i;
    if (i < n && text[i] == '.') {
        ++i;
        // A point needs a digit behind it, so "1." is refused.
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i >= n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    return i == n;
}

// Puts the comma before a member, never after it, so members can be added in any order and number.
// Exactly one value must be appended after each call. A repeated name is not noticed and goes out
// twice.
void JsonBody::key(std::string_view name)
{
    if (!m_members.empty())
        m_members += ',';
    m_members += quoted(name);
    m_members += ':';
}

JsonBody &JsonBody::text(std::string_view name, std::string_view value)
{
    key(name);
    m_members += quoted(value);
    return *this;
}

JsonBody &JsonBody::number(std::string_view name, std::int64_t value)
{
    key(name);
    m_members += Common::to_text(value);
    return *this;
}

JsonBody &JsonBody::number(std::string_view name, double value)
{
    key(name);
    m_members += Common::to_text(value);
    return *this;
}

JsonBody &JsonBody::bare(std::string_view name, std::string_view value)
{
    key(name);
    m_members += bareValue(value);
    return *this;
}

// The elements follow the rule of bare: 12 and ab give [12,"ab"]. An empty list gives [].
JsonBody &JsonBody::array(std::string_view name, const std::vector<std::string> &bareValues)
{
    key(name);
    m_members += '[';
    for (std::size_t i = 0; i < bareValues.size(); ++i) {
        if (i > 0)
            m_members += ',';
        m_members += bareValue(bareValues[i]);
    }
    m_members += ']';
    return *this;
}

// Copies the text of value as it is now; members added to value later do not appear here.
JsonBody &JsonBody::object(std::string_view name, const JsonBody &value)
{
    key(name);
    m_members += value.str();
    return *this;
}

JsonBody &JsonBody::openid(const SessionInfo &session)
{
    return text("openid", session.openid);
}

JsonBody &JsonBody::openkey(const SessionInfo &session)
{
    return text("openkey", session.openkey);
}

JsonBody &JsonBody::fbtok(const SessionInfo &session)
{
    return text("fbtok", session.access_token);
}

// The access token travels under the name fbtok. The values are copied at this moment, so a body
// built before a repair still carries the old keys.
JsonBody &JsonBody::session_members(const SessionInfo &session)
{
    return openid(session).openkey(session).fbtok(session);
}

// The braces are added only here, so the body can be read at any time and still take more members.
std::string JsonBody::str() const
{
    return "{" + m_members + "}";
}

std::string default_game_header_text()
{
    return "Referer: " + Common::server_base(Common::Role::GameStatic)
        + "/app16641/train/Loading_0823.swf?v=12.288/[[DYNAMIC]]/1/[[DYNAMIC]]/2\r\n";
}

std::string game_header_text()
{
    {
        std::lock_guard lock(g_headerMutex);
        if (g_headerSet)
            return g_headerText;
    }
    // Built on each call until set: the host is a setting that may be read again.
    return default_game_header_text();
}

void set_game_header_text(std::string text)
{
    std::lock_guard lock(g_headerMutex);
    g_headerText = std::move(text);
    g_headerSet = true;
}

std::string PostGame(std::string_view operation, std::string_view body)
{
    return Common::HttpRequestText(game_url(operation), "POST", game_header_text(), body);
}

Common::Bytes PostGameClient(std::string_view operation, std::string_view body)
{
    Common::HttpClient client;
    return client.Request(game_url(operation), "POST", game_header_text(), body);
}

// The result is already in the local encoding. check_reply makes that conversion itself, so it
// expects a reply from before this step.
std::string PostGameClientText(std::string_view operation, std::string_view body)
{
    return Common::Utf8ToLocal(PostGameClient(operation, body));
}

Common::Bytes GetGame(std::string_view path)
{
    return Common::HttpRequest(session_snapshot().server_base + std::string(path), "", game_header_text(), {});
}

// A plain search in the text: "res" must follow the opening brace without a space, and a reply cut
// short right after the 0 still passes.
bool reply_has_res0(std::string_view reply)
{
    return Common::text_contains(reply, "{\"res\":0");
}

// The comma demands a further member: {"res":0,"a":1} passes and {"res":0} does not.
bool reply_has_res0_members(std::string_view reply)
{
    return Common::text_contains(reply, "{\"res\":0,");
}

// Here "res" may stand anywhere, even in a nested object: {"a":1,"res":0} passes, though it fails
// both tests above.
bool reply_has_res0_member(std::string_view reply)
{
    return Common::text_contains(reply, "\"res\":0,") || Common::text_contains(reply, "\"res\":0}");
}

// Looks at the parsed outermost object, so spaces and the order of members do not matter, and a
// reply cut short gives false.
bool reply_res_is_zero(std::string_view reply)
{
    Common::JsonValue value;
    if (!Common::json_parse(value, reply))
        return false;
    return Common::json_to_text(Common::json_get_member(value, "res")) == "0";
}

std::string openinfo_url(std::string_view qq, std::string_view gtk)
{
    return Common::server_base(Common::Role::QqAppsupport)
        + "/cgi-bin/appstage/userapp_getopeninfo.cgi?uin=" + percentEncoded(qq)
        + "&s=0.9189160228334099&g_tk=" + percentEncoded(gtk) + "&appid=" + std::string(kGameAppId);
}

bool reply_is_whole(std::string_view reply)
{
    Common::JsonValue value;
    return Common::json_parse(value, reply);
}

ReplyCheck check_reply(std::string_view reply, Common::JsonValue *parsed)
{
    if (reply.empty())
        return ReplyCheck::Unusable;
    // This shortest success lacks the comma that reply_has_res0_members looks for, so without the
    // exception it would count as a lost session.
    const bool bare = reply == "{\"res\":0}";
    // Comes before the parse, so an error page and a plain refusal such as {"res":5} also count as
    // Lost. AskUntilAccepted sorts the refusals out afterwards.
    if (!bare
        && (Common::text_contains(Common::Utf8ToLocal(reply), kLostSessionMessage) || !reply_has_res0_members(reply)))
        return ReplyCheck::Lost;
    Common::JsonValue value;
    // Cut short on the way: nothing in it can be trusted, but nothing says the session is gone either.
    if (!Common::json_parse(value, reply))
        return ReplyCheck::Unusable;
    // Filled only for an accepted reply; otherwise the caller's value stays as it was.
    if (parsed)
        *parsed = std::move(value);
    return ReplyCheck::Accepted;
}

bool EnsureSession(std::string_view reply, Common::JsonValue *parsed)
{
    switch (check_reply(reply, parsed)) {
    case ReplyCheck::Accepted:
        return true;
    case ReplyCheck::Unusable:
        return false;
    case ReplyCheck::Lost:
        break;
    }
    // A session that has ended is not repaired: its keys may already be the next session's.
    if (Common::work_session_ended())
        return false;

    {
        std::lock_guard lock(session_mutex());
        // The empty keys are what starts the loop below. They stay empty if the attempts run out.
        g_session.openid.clear();
        g_session.openkey.clear();
    }
    Common::RetryBackoff backoff;
    while (g_session.openid.empty() || g_session.openkey.empty()) {
        if (!backoff.before_attempt())
            return false;
        const std::string info = Common::HttpRequestText(openinfo_url(g_session.qq, g_session.g_tk), "");
        // Everything is gathered here and stored in one locked step after both requests, so a new
        // openid never stands in g_session beside the old access token.
        SessionInfo fresh;
        fresh.openid = Common::json_string_after(info, "\"openid\":\"");
        fresh.openkey = Common::json_string_after(info, "\"openkey\":\"");
        if (fresh.openid.empty() || fresh.openkey.empty())
            continue;
        fresh.server_base = g_session.server_base;
        read_canvas_page(
            Common::HttpRequest(repair_canvas_url(fresh.server_base, fresh.openid, fresh.openkey), ""), fresh);
        // Asked again because the session may have ended during the two requests; storing the keys
        // now could overwrite those of the next session.
        if (Common::work_session_ended())
            return false;
        {
            std::lock_guard lock(session_mutex());
            g_session.openid = fresh.openid;
            g_session.openkey = fresh.openkey;
            g_session.uid = fresh.uid;
            g_session.access_token = fresh.access_token;
        }
        // Sent once the new keys are stored. Its reply is dropped, so a failure here does not undo
        // the repair.
        Common::HttpRequestText(
            banner_url(fresh.server_base), "", banner_header(fresh.server_base, fresh.openid, fresh.openkey), {});
    }
    // False even after a successful repair: the reply in hand is still the failed one, and the
    // caller has to ask again with the new keys.
    return false;
}

AskOutcome AskUntilAccepted(const std::function<std::string()> &request, std::string &reply)
{
    // An empty reply is Unusable, so the first round goes straight to the request without a
    // repair.
    reply.clear();
    Common::RetryBackoff backoff;
    bool repaired = false;
    for (;;) {
        switch (check_reply(reply)) {
        case ReplyCheck::Accepted:
            return AskOutcome::Accepted;
        case ReplyCheck::Unusable:
            break;
        case ReplyCheck::Lost:
            // A refusal first looks like a lost session and costs one repair. {"res":5} is Lost,
            // the keys are renewed, the request is sent again, and a second {"res":5} is then
            // Refused. The reply stays with the caller.
            if (repaired && isRefusal(reply))
                return AskOutcome::Refused;
            // The result is not needed: whether or not the repair worked, the next request shows
            // it.
            EnsureSession(reply);
            repaired = true;
            break;
        }
        if (!backoff.before_attempt())
            return AskOutcome::GaveUp;
        reply = request();
    }
}

} // namespace Session
