#pragma once
// The friends who have the game installed, as the game server lists them, and the cell texts of the
// friends list view on the main window's friends page. The list view holds no texts: it asks
// FriendListCellTextEntry for every cell it paints, and the answer is read from g_friends.
//
// Threads: g_friends is read and replaced on the GUI thread only; a worker that needs the friends is
// handed a copy.

#include <string>
#include <vector>

#include "common/ui/listview.h"

namespace Session {

// One friend: every field is the row member of the same name as its JSON text without one pair of
// surrounding quotes ("null" for a missing or null member, "true"/"false" for booleans); qzonename
// that read "null" holds first_name instead.
struct FriendInfo
{
    std::string uid;
    std::string qzonename;
    std::string exp;
    std::string cash;
    std::string first_name;
    std::string pic_square;
    std::string is_vip;
    std::string is_year_vip;
    std::string vip_level;
};

// In the order of the server's rows; replaced whole by each load that the server confirms. GUI thread.
extern std::vector<FriendInfo> g_friends;

// A copy of the record that the list view passes for one cell.
Common::CellRequest CopyCellRequest(const Common::CellRequest *request);

// The text of one cell of the friends list view: for the friend at row r (0-based) the columns are
// 序号 (r + 1), 名称, 等级 (from exp), 经验, Vip ("√"/"×") and Vip等级 ("-" for "null"); any other
// column, and a row beyond g_friends, gives the empty text. GUI thread.
std::string friend_cell_text(int row, int column);

// Writes the cell's text (at most Common::kCellTextSize bytes with its zero) into text and leaves the
// request as it was.
void FriendListCellText(Common::CellRequest *request, char *text);

// The fill routine registered with the friends list view.
void FriendListCellTextEntry(Common::CellRequest *request, char *text, int reserved);

} // namespace Session
