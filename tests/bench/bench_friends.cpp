// Benchmark, run by hand: a full page of friends (1,000) loaded from the stand-in and filled into the
// check list, as the start-up does. For each step its wall time and the longest the window went without
// handling an event (the longest gap of a 10 ms timer), the median of several runs. The fill's wall time
// includes the wait's one-second look at the worker.
//
// usage: bench_friends [runs, default 7]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "automation/friends.h"
#include "common/ui/listview.h"
#include "session/friendcells.h"
#include "session/mainwindow.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/gamesession.h"
#include "support/heartbeat.h"
#include "support/testsupport.h"

namespace {

struct Step
{
    std::vector<double> wallMs;
    std::vector<double> gapMs;
};

void measure(Step &step, void (*work)())
{
    Testing::Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    work();
    step.wallMs.push_back(double(clock.elapsed()));
    heartbeat.stop();
    step.gapMs.push_back(double(heartbeat.longestGapMs()));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    Testing::TempHome home;
    StandIn::Servers servers;
    StandIn::GamePlayer player = StandIn::demoPlayer();
    for (int i = 1; i <= Automation::kFriendsPageSize; ++i)
        player.friends.push_back(StandIn::friendRow(100000 + i, "好友" + std::to_string(i)));
    Testing::enter_game_session(servers, home, "game_1", player);

    QWidget page;
    Session::g_friend_list_view.Create(&page, 0, 0, 400, 300);
    Session::g_friend_list_view.SetFillHandler(Session::FriendListCellTextEntry);
    for (const char *title : {"序号", "名称", "等级", "经验", "Vip", "Vip等级"})
        Session::g_friend_list_view.InsertColumn(-1, title);
    QListWidget list;
    QLineEdit search;
    QPushButton find;
    QLabel count;
    QPushButton refresh;
    Automation::set_friends_view({&list, &search, &find, &count, &refresh});

    Step load;
    Step fill;
    for (int run = 0; run < runs; ++run) {
        measure(load, Automation::RefreshFriends);
        measure(fill, Automation::FillFriendsListAsync);
    }
    std::printf("%zu friends, median of %d runs          wall ms   longest gap ms\n", Session::g_friends.size(), runs);
    std::printf("%-36s %10.1f %16.1f\n", "load (request, read, list)", median(load.wallMs), median(load.gapMs));
    std::printf("%-36s %10.1f %16.1f\n", "fill of the check list", median(fill.wallMs), median(fill.gapMs));
    std::printf("check list: %d items\n", list.count());

    Automation::set_friends_view({});
    Session::g_friend_list_view = Common::ListViewHelper();
    return 0;
}
