#pragma once
// The friends who play the game: loaded into Session::g_friends, counted on the friends page, and put
// into the route page's check list 选择列表框_好友1 (filled on a worker, as the list can be long), where
// friends are also looked up by name.
//
// Threads: everything here runs on the GUI thread except the fill, which works on its own copy of the
// friends and hands every batch of items to the GUI thread; a reload while a fill runs ends the fill.

#include <string>
#include <string_view>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "common/json.h"
#include "session/friendcells.h"
#include "session/session.h"

namespace Session {
class MainWindow;
}

namespace Automation {

// The controls this module reads and writes; the main window registers its own (tests may register
// widgets of their own). Any may be null.
struct FriendsView
{
    QPointer<QListWidget> 选择列表框_好友1; // one checkable item per friend, item value (Qt::UserRole) the uid
    QPointer<QLineEdit> 编辑框2; // the text to find
    QPointer<QPushButton> 按钮11; // find next; its tag is where the next search starts
    QPointer<QLabel> 标签1; // "好友数量:" and the count
    QPointer<QPushButton> 按钮_刷新好友;
};
void set_friends_view(const FriendsView &view);
const FriendsView &friends_view();

// The game operation and the number of friends asked for at once.
inline constexpr std::string_view kFriendsOperation = "FriendsHaveInstalledList";
inline constexpr int kFriendsPageSize = 1000;

// The body of the request: fbtok, openkey, openid, "offset":0, "count":1000.
std::string friends_request_body(const Session::SessionInfo &session);

// One friend from a row of the reply.
Session::FriendInfo read_friend(const Common::JsonValue &row);

// Reads a reply as received. When it parses and its "res" is 0, friends is replaced by the rows of
// "dataset"."rows" (an array, or an object's members in their order; anything else gives none) and
// the result is their number; otherwise friends is left alone and the result is 0.
int read_friends_reply(std::string_view reply, std::vector<Session::FriendInfo> &friends);

// The item value of a friend in the check list: the uid cut toward zero into 32 bits (clamped).
int friend_item_value(const Session::FriendInfo &friendInfo);

// Logged when the server refuses the friends list even on a repaired session.
inline constexpr std::string_view kFriendsRefusedLog = "服务器拒绝读取好友列表, 下次刷新时再试。";

// Reloads g_friends, asking again (and repairing the session) until a reply is accepted, and empties
// the check list. The friends page counts what was read: a broken reply counts 0 and keeps the old
// list. A refusal that comes again after a repair, or the end of the program, stops the asking with
// nothing changed (the refusal with kFriendsRefusedLog). GUI thread; events are handled while it waits.
void RefreshFriends();

// Fills the check list from a copy of g_friends on a worker and waits for it, handling events. GUI
// thread.
void FillFriendsListAsync();

// Adds one item per friend to the check list, pausing 1 ms after every hundredth; stops early when a
// reload has emptied the list since generation was taken (see fill_generation). Any thread.
void FillFriendsList(const std::vector<Session::FriendInfo> &friends, int generation);

// Counts the reloads that emptied the check list. GUI thread.
int fill_generation();

// 按钮11: selects the next item, from the index in the button's tag, whose text holds 编辑框2's text,
// and leaves the index after it in the tag ("0" after the last item or when none matches).
void OnFindFriendClick();
// 按钮_刷新好友: reloads the friends with the button disabled meanwhile (the check list stays empty).
void OnRefreshFriendsClick();

// Registers the main window's friends controls and connects its two buttons. Called once for each main
// window as it is built.
void install_friends_handlers(Session::MainWindow &window);

} // namespace Automation
