// The friends reply (FriendsHaveInstalledList): read into the friends, shown as list-view cells and
// check-list items, searched by name. Through the real request on loopback, on the GUI thread, with
// the session check and repair in between.

#include <cstdint>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "automation/friends.h"
#include "common/ui/listview.h"
#include "common/ui/messagebox.h"
#include "fuzzsupport.h"
#include "gameserver.h"
#include "session/friendcells.h"
#include "session/gamedefs.h"
#include "standin/standin_data.h"

namespace {

struct Widgets
{
    QListWidget list;
    QLineEdit find;
    QPushButton findNext;
    QLabel count;
    QPushButton refresh;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::game_server();
    Session::g_levels = Session::read_levels(StandIn::levelsFile(), false);
    static Widgets widgets;
    Automation::set_friends_view({&widgets.list, &widgets.find, &widgets.findNext, &widgets.count, &widgets.refresh});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> part = Fuzz::parts(Fuzz::text(data, size), 2);
    std::vector<Session::FriendInfo> friends;
    const int count = Automation::read_friends_reply(part[0], friends);
    if (count != 0 && std::size_t(count) != friends.size())
        Fuzz::fail("the count read differs from the friends read");

    Session::g_friends.clear();
    Fuzz::game_server().setParts({part[0]});
    Automation::RefreshFriends();
    // The fill as its worker runs it (the start-up's wait for it polls once a second).
    Automation::FillFriendsList(Session::g_friends, Automation::fill_generation());
    const Automation::FriendsView &view = Automation::friends_view();
    view.编辑框2->setText(QString::fromUtf8(part[1].data(), qsizetype(part[1].size())));
    for (std::size_t i = 0; i < Session::g_friends.size() + 2 && i < 50; ++i)
        Automation::OnFindFriendClick();

    char text[Common::kCellTextSize];
    for (int row = -1; row <= int(Session::g_friends.size()) && row < 200; ++row) {
        for (int column = 0; column < 7; ++column) {
            Common::CellRequest request;
            request.row = row;
            request.column = column;
            std::fill(std::begin(text), std::end(text), '\0');
            Session::FriendListCellText(&request, text);
            if (text[Common::kCellTextSize - 1] != '\0')
                Fuzz::fail("a cell text fills its buffer without its zero byte");
        }
    }
    for (const Session::FriendInfo &friendInfo : Session::g_friends)
        (void)Automation::friend_item_value(friendInfo);
    Common::MessageBoxScript::clear();
    return 0;
}
