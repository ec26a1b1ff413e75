#pragma once
// The friends who play the game (g_friends) and the cells of the friends page's list. That list is
// virtual: it stores no text and asks FriendListCellTextEntry for each cell it paints, so a long
// friends list costs only its visible rows.
//
// Threads: g_friends is read and replaced on the GUI thread only; a worker that needs the friends is
// handed a copy.

#include <string>
#include <vector>

#include "common/ui/listview.h"

namespace Session {

// One friend, every field kept as the text the server sent (unquoted; "null" when missing). A friend
// without a Qzone name gets their first_name there instead.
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

// The text of one cell; row is 0-based. Columns: 序号, 名称, 等级 (worked out from exp), 经验, Vip
// ("√"/"×") and Vip等级 ("-" when there is none). Cells outside the table are empty. GUI thread.
std::string friend_cell_text(int row, int column);

// Writes the cell's text (at most Common::kCellTextSize bytes with its zero) into text and leaves the
// request as it was.
void FriendListCellText(Common::CellRequest *request, char *text);

// The fill routine registered with the friends list view.
void FriendListCellTextEntry(Common::CellRequest *request, char *text, int reserved);

} // namespace Session
