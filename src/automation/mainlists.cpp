/*
 * Fills the main window's counters and tables from the player record, the house list and the train
 * table, and upgrades eligible trains on the same pass. RefreshMainLists drives it: refreshOnce
 * draws one pass and reports how many trains it upgraded, and a non-zero result reloads the trains
 * and draws again. The controls come from a stored view, which install_main_list_handlers fills
 * for a new window. Two flags and a callback queue, kept at file level without a lock, stop nested
 * calls from redrawing at the same time.
 */
#include "automation/mainlists.h"

#include <cmath>

#include <QStringList>

#include "automation/houses.h"
#include "automation/traindetails.h"
#include "common/clock.h"
#include "common/delay.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/ui/controls.h"
#include "common/ui/tag.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"

namespace Automation {

// Counts trains, not houses. It is written at the end of a pass, so it holds the previous result
// while one runs.
int g_house_count = 0;

namespace {

using Common::qstr;
using Common::set_text;
using Common::ticked;

MainListsView g_view;
TrainUpgrader g_upgrader;
bool g_refreshing = false;
// Raised by a nested RefreshMainLists call or by a pass that upgraded trains; either one makes the
// loop run again.
bool g_refreshAgain = false;
std::vector<std::function<void()>> g_afterRefresh;

void clearItems(QTableWidget *list)
{
    if (list)
        list->setRowCount(0);
}

// Widens the table first, because Qt ignores header labels beyond the existing columns. A table
// that is already wider keeps its extra columns.
void setTitles(QTableWidget *list, const QStringList &titles)
{
    if (!list)
        return;
    if (list->columnCount() < titles.size())
        list->setColumnCount(int(titles.size()));
    list->setHorizontalHeaderLabels(titles);
}

// One redraw of the counters and lists; gives the number of trains it upgraded.
int refreshOnce()
{
    const Session::PlayerData &player = Session::g_player;
    // A copy, so the loop below keeps its records if g_houses is replaced meanwhile.
    const HouseList houses = g_houses;
    set_text(g_view.编辑框_建筑, Common::to_text(int(houses.size())) + "栋");
    set_text(g_view.编辑框_车站, player.sl + "级");
    set_text(g_view.编辑框_乘客, Common::to_text(int(player.platform_ids.size())) + "人");
    set_text(g_view.编辑框_火车, Common::to_text(int(g_train_table.size())) + "列");

    clearItems(g_view.超级列表框_建筑);
    int position = 0;
    for (const std::shared_ptr<HouseInfo> &house : houses) {
        ++position;
        append_list_item(g_view.超级列表框_建筑,
                         {house->name, Common::to_text(house->level), Common::to_text(house->capacity),
                          Common::UnixToText(house->ht)});
        Common::pace_after(position);
    }
    FillHousePriorityControls();

    // Read once, so that clearing and filling the detail list agree for the whole pass.
    const bool details = route_management_on();
    clearItems(g_view.超级列表框_火车);
    if (details)
        clearItems(g_view.超级列表框_详细列车1);
    int waiting = 0;
    int upgrades = 0;
    // Upgrades wait with events handled and a rebuild may replace the table meanwhile; this refresh
    // goes on with the rows it started with.
    const TrainTable table = g_train_table;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TrainRow &row = *table[i];
        // Read again for each row, since the selection can change while an earlier upgrade waits.
        const std::string target
            = g_view.组合框_列车 ? g_view.组合框_列车->currentText().toStdString() : std::string();
        if (g_upgrader
            && should_upgrade_train(row, ticked(g_view.选择框8), ticked(g_view.选择框16), ticked(g_view.选择框22),
                                    target)
            && g_upgrader(Common::to_text(row.oid), "2", Common::to_text(row.id), row.name, row.capacity, row.kph))
            ++upgrades;
        append_list_item(g_view.超级列表框_火车, train_item_texts(row));
        // The server time is taken afresh for each row, because upgrades earlier in the walk may
        // have taken a while.
        if (train_waiting(row, Common::UnixNow() + Common::g_server_time_offset.load()))
            ++waiting;
        if (details)
            append_list_item(g_view.超级列表框_详细列车1, detail_item_texts(row, int(i + 1)));
        Common::pace_after(int(i + 1));
    }

    if (QLineEdit *box = g_view.编辑框_待发) {
        box->setText(qstr(Common::to_text(waiting) + "列"));
        // The tag holds the bare number, so it can be read back without the unit shown in the
        // text.
        Common::set_tag_text(box, Common::to_text(waiting));
    }
    g_house_count = waiting;
    return upgrades;
}

} // namespace

void set_main_lists_view(const MainListsView &view)
{
    g_view = view;
}

const MainListsView &main_lists_view()
{
    return g_view;
}

void set_train_upgrader(TrainUpgrader upgrader)
{
    g_upgrader = std::move(upgrader);
}

bool should_upgrade_train(const TrainRow &row, bool autoUpgrade, bool includeFriends, bool spareNew,
                          const std::string &targetName)
{
    // The name is UTF-8: "新" is one character of three bytes.
    if (spareNew && row.name.starts_with("新"))
        return false;
    // With includeFriends off, a row with sidx 2 is passed over and one with sidx 0 can still
    // qualify.
    return autoUpgrade && row.oid > 0 && row.name != targetName && (includeFriends || row.sidx == 0);
}

std::vector<std::string> train_item_texts(const TrainRow &row)
{
    return {row.name, Common::to_text(row.kph), Common::to_text(row.capacity),
            row.arr_or == "null" ? Common::UnixToText(Common::to_int(row.arr_here)) : std::string("-")};
}

bool train_waiting(const TrainRow &row, std::int64_t serverNow)
{
    // The tolerance only absorbs rounding: at server time 1000 an arr_here of 1000 counts as
    // waiting and 1001 does not.
    return Common::to_double(row.arr_here) - double(serverNow) <= 1e-7 && row.arr_or == "null";
}

void RefreshMainLists()
{
    // Asked for while an upgrade of a refresh waits: the refresh under way starts over instead, so
    // the lists are never filled by two refreshes at once.
    if (g_refreshing) {
        // The caller gets control back before the lists are redrawn; code that needs the finished
        // lists goes through after_main_lists_refresh.
        g_refreshAgain = true;
        return;
    }
    g_refreshing = true;
    // Each refresh that upgraded trains reloads them and refreshes again; a loop keeps the stack flat.
    do {
        // Cleared before the pass, not after it, so that a request arriving during the pass is
        // kept. An ended session stops the loop even with a request pending.
        g_refreshAgain = false;
        if (refreshOnce() > 0) {
            LoadTrains();
            RebuildTrainTable(0);
            g_refreshAgain = true;
        }
    } while (g_refreshAgain && !Common::work_session_ended());

    const std::int32_t stranger = Session::g_player.stranger;
    // The caption shows one less than the stored number: 4 gives 3, and 1 gives 0 with the button
    // disabled. Subtracting in 64 bits keeps the lowest 32-bit value from overflowing.
    if (g_view.标签38)
        g_view.标签38->setText(qstr(std::string(kStrangerCaption) + Common::to_text(std::int64_t(stranger) - 1)));
    if (g_view.按钮29)
        g_view.按钮29->setEnabled(stranger != 1);
    // Lowered before the callbacks run, so that one of them may start a refresh of its own.
    g_refreshing = false;

    std::vector<std::function<void()>> after;
    // The queue is emptied into a local first; a callback that leads to new registrations then
    // cannot disturb the loop over this one.
    after.swap(g_afterRefresh);
    for (const std::function<void()> &then : after)
        then();
}

void after_main_lists_refresh(std::function<void()> then)
{
    if (g_refreshing)
        g_afterRefresh.push_back(std::move(then));
    else
        then();
}

void install_main_list_handlers(Session::MainWindow &window)
{
    MainListsView view;
    view.window = &window;
    KOVREL_FIND_CHILD(window, view, 编辑框_建筑);
    KOVREL_FIND_CHILD(window, view, 编辑框_车站);
    KOVREL_FIND_CHILD(window, view, 编辑框_乘客);
    KOVREL_FIND_CHILD(window, view, 编辑框_火车);
    KOVREL_FIND_CHILD(window, view, 编辑框_待发);
    KOVREL_FIND_CHILD(window, view, 超级列表框_建筑);
    KOVREL_FIND_CHILD(window, view, 超级列表框_火车);
    KOVREL_FIND_CHILD(window, view, 超级列表框_详细列车1);
    KOVREL_FIND_CHILD(window, view, 标签38);
    KOVREL_FIND_CHILD(window, view, 按钮29);
    KOVREL_FIND_CHILD(window, view, 选择框8);
    KOVREL_FIND_CHILD(window, view, 选择框16);
    KOVREL_FIND_CHILD(window, view, 选择框22);
    KOVREL_FIND_CHILD(window, view, 组合框_列车);
    // Replaces the previous view as a whole, so refreshes draw into the window installed last.
    set_main_lists_view(view);

    TrainDetailView details;
    details.window = &window;
    KOVREL_FIND_CHILD(window, details, 编辑框_名字);
    // Both views share this table: the refresh fills it and the train details reach it too.
    details.超级列表框_详细列车1 = view.超级列表框_详细列车1;
    KOVREL_FIND_CHILD(window, details, 超级列表框_详细列车2);
    set_train_detail_view(details);

    setTitles(view.超级列表框_建筑, {QStringLiteral("名称"), QStringLiteral("等级"), QStringLiteral("乘客"),
                                     QStringLiteral("时间")});
    // Five titles for the four texts of train_item_texts; this also creates the countdown column
    // that the refresh leaves unfilled.
    setTitles(view.超级列表框_火车, {QStringLiteral("名称"), QStringLiteral("时速"), QStringLiteral("乘客"),
                                     QStringLiteral("返回时间"), QStringLiteral("倒计时")});
    const QStringList detailTitles = {QStringLiteral("ID"), QStringLiteral("序号"), QStringLiteral("列车名称"),
        QStringLiteral("速度"), QStringLiteral("载客量"), QStringLiteral("线路主人"), QStringLiteral("线路数"),
        QStringLiteral("此线路经过的好友"), QStringLiteral("好友ID"), QStringLiteral("player_id"),
        QStringLiteral("最后发车时间")};
    setTitles(details.超级列表框_详细列车1, detailTitles);
    setTitles(details.超级列表框_详细列车2, detailTitles);
}

} // namespace Automation
