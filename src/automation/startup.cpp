#include "automation/startup.h"

#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>

#include "automation/bot.h"
#include "automation/collections.h"
#include "automation/friends.h"
#include "automation/houses.h"
#include "automation/mainlists.h"
#include "automation/rewards.h"
#include "automation/routerequests.h"
#include "automation/traintable.h"
#include "common/backoff.h"
#include "common/delay.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/threads.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"

namespace Automation {

Common::DateTime g_last_forced_refresh;

namespace {

QPointer<Session::MainWindow> g_window;

constexpr int kSecond = 1000000;

template <typename T> T *child(const char *name)
{
    return Common::child<T>(g_window.data(), name);
}

void setEnabled(const char *name, bool enabled)
{
    Common::set_enabled(child<QPushButton>(name), enabled);
}

// The player data are loaded on a worker; the window stays alive meanwhile.
void loadPlayerDataOnWorker()
{
    int handle = 0;
    if (Common::StartThread(Session::RefreshPlayerDataEntry, 0, handle))
        Common::WaitForThread(handle);
}

// The profile check; true when the server knows the player. Also shows the player's name.
bool checkProfile()
{
    Common::AppendLog("读取用户名称...");
    Session::GetGame("/traindb/ProductsList");
    const Session::SessionInfo session = Session::session_snapshot();
    const std::string received = Session::PostGame("ProfilesList",
        "{\"ids\":[\"" + Common::json_escape(session.uid) + "\"],\"fbtok\":\""
            + Common::json_escape(session.access_token) + "\"}");
    // A reply cut short fails the check and leaves the name shown as it was.
    const bool whole = Session::reply_is_whole(received);
    const std::string reply = Common::UnescapeUnicode(received);
    if (auto *name = child<QLineEdit>("编辑框_名字"); name && whole)
        name->setText(QString::fromStdString(Common::TextBetween(reply, "\"name\":\"", "\"")));

    auto *browser = child<QWebEngineView>("超文本浏览框2");
    if (Common::text_contains(reply, kOverloadMarker) && browser && Common::tag_text(browser).empty()) {
        // A box closed by the session's end answers no, but only the user's own no ends the program.
        if (!Common::message_box_yes(kOverloadQuestion)) {
            Common::act_for_live_session([] {
                if (const auto &remove = Session::main_window_hooks().removeTrayIcon)
                    remove();
                if (g_window)
                    g_window->hide();
                Common::end_program(0);
            });
            return false;
        }
        if (browser)
            Common::set_tag_text(browser, "OK");
    }
    return whole && Session::reply_has_res0_members(reply);
}

} // namespace

void set_start_window(Session::MainWindow *window)
{
    g_window = window;
}

void LoginAndStart(int enter)
{
    // A profile the server does not know sends the whole sequence back to a new entry, as often as it
    // takes; a loop rather than a call of itself keeps the stack flat however long that is, and paces
    // the new entries so that a server in trouble is not run into the ground.
    // The window's close and a change of user or server end the session, and with it the sequence.
    const Common::SessionWork work;
    Common::RetryBackoff backoff;
    for (;;) {
        if (!backoff.before_attempt() || Common::work_session_ended())
            return;
        if (enter == 1)
            Session::EnterGame();
        if (Common::work_session_ended())
            return;
        Session::LoadGameDefinitions(child<QComboBox>("组合框_列车"));
        g_last_forced_refresh = Common::now();
        if (checkProfile())
            break;
        if (Common::work_session_ended())
            return;
        enter = 1;
    }

    Common::AppendLog("读取游戏信息...");
    loadPlayerDataOnWorker();
    if (Common::work_session_ended())
        return;

    Common::AppendLog("读取好友信息...");
    RefreshFriends();
    FillFriendsListAsync();
    if (Common::work_session_ended())
        return;

    Common::AppendLog("刷新信息(显示)...");
    clear_upgrade_signal();
    RebuildHouseList();
    while (upgrade_signalled() && !Common::work_session_ended()) {
        loadPlayerDataOnWorker();
        clear_upgrade_signal();
        RebuildHouseList();
    }

    RebuildTrainTable(1);
    RefreshMainLists();

    Common::AppendLog("检查奖励...");
    CheckDailyLoginReward();
    if (vip_icon_shown())
        ClaimVipGift();
    Common::AppendLog("检查奖励完毕");

    // The reward page stays open while the user picks a reward.
    while (!Common::work_session_ended()) {
        auto *tabs = child<QTabWidget>("选择夹1");
        if (!tabs || tabs->currentIndex() != 4)
            break;
        Common::DelayMicroseconds(2 * kSecond);
    }
    Common::do_events();

    if (!g_window || Common::work_session_ended())
        return;
    CheckCollection(1);
    if (!g_window || Common::work_session_ended())
        return;
    Session::UpdateIntervals(g_window->form());
    setEnabled("按钮_挂机", true);
    auto *acceptRoutes = child<QCheckBox>("选择框1");
    if (acceptRoutes && acceptRoutes->isChecked()) {
        Common::AppendLog("检查路线...");
        AcceptRouteRequests();
    } else if (!Session::g_player.requests.empty())
        Common::AppendLog("你没有开启自动确认线路，自动取消确认。");
    Common::AppendLog("检查路线完毕!");
    g_window->pingTimer()->start(1000);
    if (auto *toggle = child<QPushButton>("按钮_挂机");
        toggle && toggle->text().toStdString() == kBotStartCaption)
        ToggleBot();
    setEnabled("按钮_刷新信息", true);
    setEnabled("按钮_确认线路", true);
    setEnabled("按钮_线路管理", g_window && Common::tag_text(g_window) == "真");
}

} // namespace Automation
