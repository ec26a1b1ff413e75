#pragma once
// What all game operations have in common, kept in one place so that no operation builds its own
// address, body or header text: a POST to "/traindb/<operation>" on the server in use, a compact JSON
// body, the header lines kept in the hidden label "协议", and a success test on the reply's text. Also
// EnsureSession: when a reply shows the session was lost it repairs it by a fresh game entry, and the
// caller simply asks once more.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/runtime.h"
#include "session/session.h"

namespace Session {

// The game server base in use followed by "/traindb/" and the operation.
std::string game_url(std::string_view operation);
std::string game_url(std::string_view serverBase, std::string_view operation);

// A JSON object written member by member, keys in the order given, without blanks. Texts are JSON
// strings with the escapes JSON needs, so a value can never end its string early or add members; a
// plain value (no quote, backslash or control byte) is written as it stands.
class JsonBody
{
public:
    JsonBody &text(std::string_view key, std::string_view value);
    JsonBody &number(std::string_view key, std::int64_t value);
    JsonBody &number(std::string_view key, int value) { return number(key, std::int64_t(value)); }
    JsonBody &number(std::string_view key, double value); // "%.13g"
    // A value the operation sends unquoted as its text stands (ids read from replies): a JSON number
    // and the texts null, true and false are written bare; anything else is written as a JSON string,
    // so it stays one value.
    JsonBody &bare(std::string_view key, std::string_view value);
    // An array of values written by bare()'s rule, or an object built by another JsonBody.
    JsonBody &array(std::string_view key, const std::vector<std::string> &bareValues);
    JsonBody &object(std::string_view key, const JsonBody &value);

    // The session members: "openid", "openkey" and "fbtok" (the access token), each a JSON string,
    // from the given record (GUI thread: g_session; workers: a snapshot).
    JsonBody &openid(const SessionInfo &session = g_session);
    JsonBody &openkey(const SessionInfo &session = g_session);
    JsonBody &fbtok(const SessionInfo &session = g_session);
    // The three in this order.
    JsonBody &session_members(const SessionInfo &session = g_session);

    std::string str() const; // "{" members "}"
    operator std::string() const { return str(); }

private:
    void key(std::string_view name);
    std::string m_members;
};

// Whether a text is one JSON number ("-12", "3.5", "1e3"), as bare() writes it unquoted.
bool is_json_number(std::string_view text);

// The extra header text of game requests: one Referer line naming the game's loading movie on the
// static asset server, ending in CR LF. The main window may set its own ("协议"); any thread reads it.
std::string game_header_text();
void set_game_header_text(std::string text);
std::string default_game_header_text();

// POST of a body to "/traindb/<operation>" through the synchronous request, with the header text;
// the reply as received (UTF-8). GUI thread or worker.
std::string PostGame(std::string_view operation, std::string_view body);
// The same through an HttpClient: the worker-thread exchange with its 45-second time-out (empty reply
// when it times out). GUI thread.
Common::Bytes PostGameClient(std::string_view operation, std::string_view body);
// PostGameClient's reply as text (Common::Utf8ToLocal), the form most operations read.
std::string PostGameClientText(std::string_view operation, std::string_view body);
// GET of a path ("/traindb/ProductsList", "/vos/...") on the game server in use, with the header text.
Common::Bytes GetGame(std::string_view path);

// The success tests in use; each operation names its own.
bool reply_has_res0(std::string_view reply); // holds {"res":0
bool reply_has_res0_members(std::string_view reply); // holds {"res":0,
bool reply_has_res0_member(std::string_view reply); // holds "res":0, or "res":0}
bool reply_res_is_zero(std::string_view reply); // parsed, its member "res" is the integer 0

// The message the game server sends for a lost session, as it stands in the reply.
inline constexpr std::string_view kLostSessionMessage = "\"您长期没有操作或者帐号在别处登陆。";

// The open-info service's address for the account.
std::string openinfo_url(std::string_view qq, std::string_view gtk);

// Whether a reply is whole JSON. A reply cut short on the way can still pass a success test on its
// text; one that is read after that test must also pass this one before anything is taken from it.
bool reply_is_whole(std::string_view reply);

// What the session check makes of a reply (as received), without asking anything: acceptable; of no
// use (empty, or cut short); or a lost session (anything else but exactly {"res":0} that lacks
// {"res":0,, or that holds the lost-session message). An accepted reply has been parsed to be sure it
// is whole; a caller that reads it next passes parsed and gets that parse (a large reply is not parsed
// twice). parsed is left alone when the reply is not accepted.
enum class ReplyCheck { Accepted, Unusable, Lost };
ReplyCheck check_reply(std::string_view reply, Common::JsonValue *parsed = nullptr);

// True when the reply (as received) is acceptable; parsed, when given, then holds it parsed. False
// when it is of no use (nothing is asked), or when it reports a lost session: the session has then
// been repaired (new openid, openkey, uid and access token; the server in use, qq and g_tk unchanged).
// Either way the caller repeats its request, or gives up the action for now. GUI thread; the repair
// asks the open-info service until it answers, further and further apart (see RetryBackoff), and
// gives up only when the program ends.
bool EnsureSession(std::string_view reply, Common::JsonValue *parsed = nullptr);

} // namespace Session
