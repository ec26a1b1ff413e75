#include "automation/globals_setup.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "automation/collections.h"
#include "automation/houses.h"
#include "automation/signature.h"
#include "automation/traindetails.h"
#include "automation/traintable.h"
#include "automation/treasure.h"
#include "common/runtime.h"
#include "common/threads.h"
#include "common/ui/listview.h"
#include "session/friendcells.h"
#include "session/gamedefs.h"
#include "session/globals.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "session/settings.h"

namespace Automation {

namespace {

bool g_ended = true; // armed by StartProgramGlobals
// How long the end waits for the workers; a worker asked to stop gives up its request at once.
constexpr int kWorkersEndMs = 5000;
// When that wait runs out, set by the end's first call: the calls after it (end_program's handler once
// the program's own end found a worker still running) wait only for what is left.
std::optional<std::chrono::steady_clock::time_point> g_workersEndBy;

// Swapping with an empty one gives the memory back; clear() would keep it.
template <typename T>
void release(T &owner)
{
    T().swap(owner);
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void InitProgramGlobals()
{
    {
        std::lock_guard lock(Session::session_mutex());
        Session::g_session = Session::SessionInfo{}; // with its 18 collection records
    }
    g_train_table.clear();
    Session::g_player = Session::initial_player_data();

    Session::reset_game_definitions();
    Session::g_train_oid_batches.assign(1, std::string());
    g_train_details.clear();
    Session::g_friends.clear();
    g_houses.clear();
    g_house_priority.clear();
    Session::g_ticker_lines.assign(4, std::string());
    Session::g_friend_list_view = Common::ListViewHelper();
    Session::g_intervals = {};
    g_dig_state = {};
}

void FreeProgramGlobals()
{
    release(Session::g_ini_path);
    {
        std::lock_guard lock(Session::session_mutex());
        Session::g_session = Session::SessionInfo{};
        release(Session::g_session.collections);
    }
    release(g_train_table);
    Session::g_player = Session::PlayerData{};
    release(Session::g_car_defs.cars);
    release(Session::g_train_oid_batches);
    release(g_train_details_text);
    release(g_train_details);
    release(Session::g_friends);
    release(g_houses);
    release(g_house_priority);
    release(Session::g_ticker_lines);
    // Its destruction lets go of its database connection and query; the list itself belongs to its window.
    Session::g_friend_list_view = Common::ListViewHelper();
    Session::g_intervals = {};
    release(Session::g_levels);
    release(Session::g_industry_defs.nodes);
    release(Session::g_mixture_defs.mixtures);
    release(g_collection_text);
    release(g_signal_salt);
    for (std::string &text : g_dig_state)
        release(text);
    release(g_dug_cells);
    release(Session::g_key_piece);
}

void StartProgramGlobals()
{
    InitProgramGlobals();
    Common::InitListViewGlobals();
    g_ended = false;
    g_workersEndBy.reset();
    // A worker thread that ends the program must not free what the GUI thread may be reading.
    Common::set_end_program_handler([](int) {
        if (onGuiThread())
            EndProgramGlobals();
    });
}

bool EndProgramGlobals()
{
    using Clock = std::chrono::steady_clock;
    if (!g_workersEndBy)
        g_workersEndBy = Clock::now() + std::chrono::milliseconds(kWorkersEndMs);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*g_workersEndBy - Clock::now()).count();
    // A worker still waiting on a server would otherwise write into what is being released.
    const bool workersEnded = Common::StopAllThreads(static_cast<int>(std::clamp<long long>(left, 0, kWorkersEndMs)));
    if (g_ended || !workersEnded)
        return workersEnded;
    g_ended = true;
    FreeProgramGlobals();
    Common::FreeListViewGlobals();
    return true;
}

} // namespace Automation
