#include "automation/upkeep.h"

#include <mutex>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "automation/bot.h"
#include "automation/collections.h"
#include "automation/dispatch.h"
#include "automation/routerequests.h"
#include "automation/startup.h"
#include "common/clock.h"
#include "common/delay.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"

namespace Automation {

std::int64_t g_run_start = 0;

namespace {

QPointer<Session::MainWindow> g_window;

template <typename T> T *child(const char *name)
{
    return Common::child<T>(g_window.data(), name);
}

bool ticked(const char *name)
{
    return Common::ticked(child<QCheckBox>(name));
}

std::string text_of(const char *name)
{
    return Common::text_of(child<QLineEdit>(name));
}

// The bot is stopped (or has no switch to say otherwise).
bool botStopped()
{
    const auto *button = child<QPushButton>("按钮_挂机");
    return !button || button->text().toStdString() == kBotStartCaption;
}

bool dueEvery(std::int64_t elapsed, int seconds)
{
    return elapsed != 0 && elapsed % seconds == 0;
}

// Moves the session to the other game server and starts everything again there, once the bot has
// stopped. Runs as the next session's work: the window's close ends it.
void moveToOtherServer()
{
    while (!botStopped()) {
        if (!g_window || Common::work_session_ended())
            return;
        Common::DelayMicroseconds(1000000);
    }
    // The window may have gone during the wait; the session stays where it is then.
    if (!g_window || Common::work_session_ended())
        return;
    Common::AppendLog(kSwitchingLog);
    {
        std::lock_guard lock(Session::session_mutex());
        Session::g_session.server_base = Common::server_base(
            Session::server_is_second(Session::g_session.server_base) ? Common::Role::Game1 : Common::Role::Game2);
    }
    Session::g_switch_interval = Session::switch_interval_s(text_of("编辑框_切换间隔"));
    LoginAndStart(1);
    Common::AppendLog(kSwitchedLog);
}

void switchServer()
{
    g_window->pingTimer()->stop();
    if (!botStopped())
        ToggleBot();
    // The session on this server ends here, and whatever of its work waits beneath this tick (a pass, an
    // earlier tick) with it; the move waits until that work has unwound.
    Common::end_session_then(g_window, moveToOtherServer);
}

} // namespace

std::string FormatClock(int seconds)
{
    return FormatCountdown(seconds);
}

std::string keep_alive_body()
{
    const Session::PlayerData &player = Session::g_player;
    return Session::JsonBody()
        .fbtok()
        .text("tok", player.tok)
        .number("las", player.las)
        .openkey()
        .text("fbname", "")
        .number("lts", player.sync)
        .openid()
        .str();
}

std::string pending_stops_body()
{
    return Session::JsonBody().fbtok().text("tok", Session::g_player.tok).openkey().openid().str();
}

void RefreshMyData()
{
    const std::string reply = Common::Utf8ToLocal(Session::PostGame(kKeepAliveOperation, keep_alive_body()));
    Session::EnsureSession(reply);
}

void ProcessPendingStops()
{
    const std::string reply = Session::PostGameClientText(kPendingStopsOperation, pending_stops_body());
    Common::JsonValue root;
    if (!Common::json_parse(root, reply))
        return;
    if (Common::json_text_unquoted(Common::json_get_member(root, "res")) != "0") {
        Session::EnsureSession(reply);
        return;
    }

    const Common::JsonValue list = Common::json_get_member(root, "reqs");
    const int n = Common::json_array_length(list);
    std::vector<Session::RouteRequest> requests;
    requests.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % 100 == 0)
            Common::sleep_ms(1);
        const Common::JsonValue item = Common::json_array_get_item(list, i);
        Session::RouteRequest request;
        request.id = Common::json_text_unquoted(Common::json_get_member(item, "id"));
        request.efbuid = Common::json_text_unquoted(Common::json_get_member(item, "efbuid"));
        request.oid = Common::json_text_unquoted(Common::json_get_member(item, "oid"));
        requests.push_back(std::move(request));
    }
    Session::g_player.requests = std::move(requests);

    if (ticked("选择框1"))
        AcceptRouteRequests();
    else if (!Session::g_player.requests.empty())
        Common::AppendLog(kRoutesNotAcceptedLog);
}

void OnPingTimer()
{
    const std::int64_t server = Common::UnixNow() + Common::g_server_time_offset;
    if (g_run_start == 0)
        g_run_start = server;
    const std::int64_t elapsed = server - g_run_start;

    if (g_window) {
        g_window->setStatusText(1, Common::UnixToText(int(server)));
        g_window->setStatusText(6, FormatClock(int(elapsed)));
    }

    // Each job may wait on a server, during which the session can end: the jobs after it are the ended
    // session's and are left.
    if (dueEvery(elapsed, kKeepAliveEvery))
        RefreshMyData();
    if (Common::work_session_ended())
        return;
    if (dueEvery(elapsed, kPendingStopsEvery))
        ProcessPendingStops();
    if (Common::work_session_ended())
        return;
    if (dueEvery(elapsed, kCollectionEvery))
        CheckCollection(1);
    if (Common::work_session_ended())
        return;

    if (g_window && ticked("选择框3")) {
        if (Session::g_switch_interval > 0)
            --Session::g_switch_interval;
        else
            switchServer();
    }
    if (Common::work_session_ended())
        return;

    const Common::DateTime now = Common::now();
    if (Session::g_force_refresh != 0
        && Common::datetime_diff(now, g_last_forced_refresh, Common::TimeUnit::Minute)
            >= double(Session::g_force_refresh)) {
        g_last_forced_refresh = now;
        Common::do_events();
        if (!Common::work_session_ended())
            ProcessPendingStops();
    }
}

void install_upkeep_handlers(Session::MainWindow &window)
{
    g_window = &window;
    QObject::connect(window.pingTimer(), &QTimer::timeout, &window, Common::session_handler([w = &window] {
        // A window that is no longer the current one does not drive the upkeep.
        if (g_window == w)
            OnPingTimer();
    }));
}

} // namespace Automation
