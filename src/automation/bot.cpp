#include "automation/bot.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QTableWidgetItem>
#include <QTimer>

#include "automation/dispatch.h"
#include "automation/houses.h"
#include "automation/mainlists.h"
#include "automation/passengers.h"
#include "automation/startup.h"
#include "automation/traintable.h"
#include "common/clock.h"
#include "common/delay.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"

namespace Automation {

bool g_pass_busy = false;
int g_house_cursor = 0;

namespace {

using Common::child;
using Common::qstr;
using Common::ticked;

BotView g_view; // GUI thread only
// True while a pass runs, whatever g_pass_busy says: a stop and a new start inside one of the pass's
// waits clear g_pass_busy, and a tick must still not start a second pass beside the first.
bool g_passUnderWay = false;

constexpr double kTolerance = 0.0000001;

std::string caption()
{
    return g_view.按钮_挂机 ? g_view.按钮_挂机->text().toStdString() : std::string(kBotStartCaption);
}

void setCaption(std::string_view text)
{
    if (g_view.按钮_挂机)
        g_view.按钮_挂机->setText(qstr(text));
}

void stopTimer()
{
    if (g_view.时钟_挂机)
        g_view.时钟_挂机->stop();
}

std::string status()
{
    return g_view.status ? g_view.status->text().toStdString() : std::string();
}

void setStatus(std::string_view text)
{
    if (g_view.status)
        g_view.status->setText(qstr(text));
}

// Column 4 of list row; the rows are those of the train table, which the train list shows in order.
void setCountdown(int row, std::string_view text)
{
    QTableWidget *list = g_view.超级列表框_火车;
    if (!list || row < 0)
        return;
    if (list->columnCount() <= kCountdownColumn)
        list->setColumnCount(kCountdownColumn + 1);
    if (list->rowCount() <= row)
        list->setRowCount(row + 1);
    QTableWidgetItem *item = list->item(row, kCountdownColumn);
    if (!item) {
        item = new QTableWidgetItem;
        list->setItem(row, kCountdownColumn, item);
    }
    item->setText(qstr(text));
}

int platformCount()
{
    return int(Session::g_player.platform_ids.size());
}

std::int64_t platformLimit()
{
    return platform_limit(Session::g_player);
}

// Beside its session's end, the bot switched off ends a pass.
bool passGoesOn()
{
    return bot_running() && !Common::work_session_ended();
}

// Safe mode: houses in priority order hand over their passengers until the platform can fill the
// train, the platform is full, a house refuses, or the bot stops. ok is the last house's answer.
bool loadFromHouses(const TrainRow &row, const HouseList &houses)
{
    bool ok = true;
    for (;;) {
        const int count = platformCount();
        if (!(count < row.capacity && count != platformLimit()))
            break;
        if (g_house_cursor == 0 || g_house_cursor > int(houses.size())) {
            g_house_cursor = 1;
            break;
        }
        // The order is rebuilt with the house list; an order that does not name a house of this list
        // loads nothing this time.
        const std::size_t slot = std::size_t(g_house_cursor - 1);
        const int position = slot < g_house_priority.size() ? g_house_priority[slot] : 0;
        if (position < 1 || position > int(houses.size())) {
            g_house_cursor = 1;
            break;
        }
        ok = LoadPassengers(houses[std::size_t(position - 1)]);
        ++g_house_cursor;
        if (Common::work_session_ended())
            break;
        if (Session::g_intervals[1] > 0)
            Common::DelayMicroseconds(Session::g_intervals[1]);
        Common::do_events();
        if (!ok || !passGoesOn())
            break;
    }
    return ok;
}

// One in ten passes that sent a train or were stopped reloads everything the pass works from.
void refreshAfterPass()
{
    if (Common::random_int(1, 10) != 8)
        return;
    do {
        Session::RefreshPlayerData();
        clear_upgrade_signal();
        RebuildHouseList();
    } while (upgrade_signalled() && !Common::work_session_ended());
    RebuildTrainTable(0);
    RefreshMainLists();
}

} // namespace

void set_bot_view(const BotView &view)
{
    g_view = view;
}

const BotView &bot_view()
{
    return g_view;
}

bool bot_running()
{
    return g_view.时钟_挂机 && g_view.时钟_挂机->isActive();
}

bool pass_under_way()
{
    return g_passUnderWay;
}

void ToggleBot()
{
    Session::g_toggle_started = true;
    Session::g_toggle_done = false;
    const int limit = g_view.编辑框1 ? Common::to_int(g_view.编辑框1->text().toStdString()) : 0;
    const int sent = Session::g_session.sent_count;

    if ((sent >= limit && limit > 0) || !ticked(g_view.选择框2)) {
        setCaption(kBotStartCaption);
        stopTimer();
    } else if (caption() == kBotStartCaption) {
        setCaption(kBotStopCaption);
        Common::AppendLog("开始挂机");
        // A pass still under way keeps the flag until it ends, so the first tick cannot start a second.
        g_pass_busy = g_passUnderWay;
        RebuildHousePriority();
        if (g_view.时钟_挂机)
            g_view.时钟_挂机->start(1000);
        setStatus(kStatusStarted);
    } else {
        setCaption(kBotStartCaption);
        stopTimer();
        setStatus(kStatusStopped);
        Common::AppendLog("取消挂机");
    }
    Session::g_toggle_done = true;
}

void OnBotTimer()
{
    if (!g_pass_busy)
        RunAutomationPass();
}

void RunAutomationPass()
{
    if (g_passUnderWay)
        return;
    const Common::SessionWork work;
    g_passUnderWay = true;
    g_pass_busy = true;
    bool sent = false;
    // Copies: a rebuild started inside one of the waits below replaces the lists, and the rows and
    // houses this pass works on must stay alive until it ends.
    const TrainTable rows = g_train_table;
    const HouseList houses = g_houses;
    const int n = int(rows.size());

    for (int i = 1; i <= n; ++i) {
        TrainRow &row = *rows[std::size_t(i - 1)];
        const std::int64_t server = Common::UnixNow() + Common::g_server_time_offset;
        const bool atStation = row.arr_or == "null" && row.arr_here != "null";
        const bool due = atStation && Common::to_double(row.arr_here) - double(server) <= kTolerance;

        if (due) {
            setCountdown(i - 1, kCountdownSent);
            bool ok = true;
            if (ticked(g_view.选择框17))
                ok = loadFromHouses(row, houses);
            else
                FillPlatformRandom(row.capacity);
            if (!passGoesOn())
                break;
            const int count = platformCount();
            const bool ready = (ok && row.capacity <= count) || count == platformLimit();
            if (ready) {
                setStatus("正在发送火车[" + row.name + "]...");
                if (!passGoesOn())
                    break;
                DispatchTrain(row);
                Common::do_events();
                sent = true;
                if (Common::work_session_ended())
                    break;
                Common::DelayMicroseconds(Session::g_intervals[0]);
                setStatus(kStatusSent);
            }
        } else if (atStation) {
            if (status() == kStatusIdle)
                setCountdown(i - 1, FormatCountdown(int(Common::to_int(row.arr_here) - server)));
            else
                setCountdown(i - 1, kCountdownWaiting);
        }
        if (!passGoesOn())
            break;
    }

    // A pass whose session has ended leaves the data alone: they are about to be replaced.
    if (!Common::work_session_ended()) {
        if (sent || !bot_running())
            refreshAfterPass();
        if (sent)
            RefreshMainLists();
    }
    setStatus(kStatusIdle);
    g_pass_busy = false;
    g_passUnderWay = false;
}

void install_bot_handlers(Session::MainWindow &window)
{
    BotView view;
    KOVREL_FIND_CHILD(window, view, 按钮_挂机);
    view.时钟_挂机 = window.botTimer();
    KOVREL_FIND_CHILD(window, view, 编辑框1);
    KOVREL_FIND_CHILD(window, view, 选择框2);
    KOVREL_FIND_CHILD(window, view, 选择框17);
    view.status = window.statusPart(3);
    KOVREL_FIND_CHILD(window, view, 超级列表框_火车);
    set_bot_view(view);

    DispatchView dispatch;
    KOVREL_FIND_CHILD(window, dispatch, 编辑框_待发);
    KOVREL_FIND_CHILD(window, dispatch, 标签_EXP);
    KOVREL_FIND_CHILD(window, dispatch, 标签_金币);
    dispatch.编辑框1 = view.编辑框1;
    dispatch.时钟_挂机 = view.时钟_挂机;
    set_dispatch_view(dispatch);

    install_passenger_view(window);
    set_start_window(&window);

    using Common::session_handler;
    if (view.按钮_挂机)
        QObject::connect(view.按钮_挂机, &QPushButton::clicked, view.按钮_挂机, session_handler(ToggleBot));
    QObject::connect(window.botTimer(), &QTimer::timeout, window.botTimer(), session_handler(OnBotTimer));
    if (auto *hidden = child<QPushButton>(window, "按钮9"))
        QObject::connect(hidden, &QPushButton::clicked, hidden, session_handler(RunAutomationPass));
}

} // namespace Automation
