#include "session/friendcells.h"

#include <cstring>

#include "common/runtime.h"
#include "session/gamedefs.h"

namespace Session {

std::vector<FriendInfo> g_friends;

namespace {

// The longest prefix of text that fits in limit bytes without cutting a UTF-8 character in two.
std::size_t fittingLength(const std::string &text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    std::size_t length = limit;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

Common::CellRequest CopyCellRequest(const Common::CellRequest *request)
{
    return request ? *request : Common::CellRequest {};
}

std::string friend_cell_text(int row, int column)
{
    // The list's row count follows g_friends, but a stale paint may still ask for a row that is gone.
    if (row < 0 || static_cast<std::size_t>(row) >= g_friends.size())
        return {};
    const FriendInfo &friendInfo = g_friends[static_cast<std::size_t>(row)];
    switch (column) {
    case 0:
        return Common::to_text(row + 1);
    case 1:
        return friendInfo.qzonename == "null" ? friendInfo.first_name : friendInfo.qzonename;
    case 2:
        return LevelFromExp(friendInfo.exp);
    case 3:
        return friendInfo.exp;
    case 4:
        return friendInfo.is_vip == "true" ? "√" : "×";
    case 5:
        return friendInfo.vip_level == "null" ? "-" : friendInfo.vip_level;
    default:
        return {};
    }
}

void FriendListCellText(Common::CellRequest *request, char *text)
{
    if (!request || !text)
        return;
    const Common::CellRequest copy = CopyCellRequest(request);
    const std::string cell = friend_cell_text(copy.row, copy.column);
    const std::size_t length = fittingLength(cell, Common::kCellTextSize - 1);
    std::memcpy(text, cell.data(), length);
    text[length] = '\0';
    *request = copy;
}

void FriendListCellTextEntry(Common::CellRequest *request, char *text, int /*reserved*/)
{
    FriendListCellText(request, text);
}

} // namespace Session
