#pragma once
// Who is signed in, and the game entry that turns a QQ login into the keys every game request carries:
// openid and openkey come from the Qzone application frame, uid and access token from the game's canvas
// page.
//
// Threads: g_session is written on the GUI thread only, and every write holds session_mutex() for
// the assignments alone (never across a wait or a request, since handlers run inside those). The GUI
// thread reads g_session directly; any other thread reads it through session_snapshot().

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Session {

// The game's application id on the Qzone platform.
inline constexpr std::string_view kGameAppId = "16641";

// Progress of one character of a collection set.
struct CollectionRecord
{
    std::string group; // the character's cargo ids, each as ",<id>,"
    std::int32_t count = 0;
    std::int32_t target = 0;
};

struct SessionInfo
{
    std::string qq;
    std::string g_tk;
    std::string openid;
    std::string openkey;
    std::string uid; // "my_fbuid" of the canvas page
    std::string access_token; // sent as "fbtok"
    std::string server_base; // "http://" and the game server's host, no trailing "/"
    int sent_count = 0; // trains sent so far, held against the send limit
    std::vector<CollectionRecord> collections = std::vector<CollectionRecord>(18);
    std::string pfkey; // needed for the canvas page address and nothing else
};

extern SessionInfo g_session;

std::mutex &session_mutex();
// A consistent copy of g_session, for any thread.
SessionInfo session_snapshot();

// The invite link of the account ("编辑框9" shows it; saved and copied from there). GUI thread only.
extern std::string g_invite_link;

// Whether server_base is the second game server's: the status picture "当前状态" shows the second
// bitmap then, the first otherwise.
bool server_is_second(std::string_view serverBase);
bool server_is_second();

// Lets the main window show the entry's progress (which server, then the invite link) without the
// entry knowing the window. Either may be left empty; g_invite_link and server_is_second() hold the
// same facts.
struct EntryView
{
    std::function<void(bool secondServer)> showServer;
    std::function<void(const std::string &inviteLink)> showInviteLink;
};
void set_entry_view(EntryView view);

// Addresses of the entry. Values from replies and the QQ number are percent-encoded, so each stays
// one query value; the plain values the servers issue come out as they are.
std::string appframe_url(std::string_view gtk);
std::string canvas_url(const SessionInfo &session);
// The shorter canvas address the session repair opens.
std::string repair_canvas_url(std::string_view serverBase, std::string_view openid, std::string_view openkey);
std::string banner_url(std::string_view serverBase);
std::string banner_header(std::string_view serverBase, std::string_view openid, std::string_view openkey);
std::string invite_link(std::string_view uid, std::string_view page);

// Reads uid and access token of a canvas page (UTF-8 as received) into session; "%7C" in the token
// becomes "|".
void read_canvas_page(std::string_view reply, SessionInfo &session);

// Enters the game for the account that the login has set (qq, g_tk, server_base): asks the
// application frame until it gives openid and openkey (further and further apart, see RetryBackoff),
// opens the canvas page, builds the invite link and calls the banner page, logging each phase. GUI
// thread; window events are handled throughout. Gives up only when the program ends.
void EnterGame();

} // namespace Session
