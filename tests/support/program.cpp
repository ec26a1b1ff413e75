/*
 * Brackets an end-to-end run of the program inside a test process. Global state outlives each
 * test, so it is reset before a run, and the windows and process-wide settings are cleared after
 * it. Between the two, a polling loop drives the event queue until a condition holds.
 */
#include "support/program.h"

#include <thread>

#include <QCoreApplication>
#include <QWidget>

#include "automation/bot.h"
#include "automation/collections.h"
#include "automation/houses.h"
#include "automation/passengers.h"
#include "automation/install.h"
#include "automation/traintable.h"
#include "common/ending.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/testsupport.h"

namespace Testing {

void reset_program_globals()
{
    Session::g_session = Session::SessionInfo();
    Session::g_player = Session::initial_player_data();
    Session::g_toggle_done = false;
    Session::g_toggle_started = false;
    Automation::g_train_table.clear();
    Automation::g_houses.clear();
    Automation::g_house_cursor = 0;
    Automation::g_pass_busy = false;
    Automation::g_passenger_retry = 0;
}

void begin_program_run(const TempHome &home, const StandIn::Servers &servers)
{
    Common::set_program_ending(false);
    Common::MessageBoxScript::begin();
    servers.writeServersIni(home.serversPath());
    Common::reload_server_settings();
    reset_program_globals();
}

// Either window may be null, as deleting null does nothing. The caller must not use the pointers
// afterwards.
void end_program_run(QWidget *mainWindow, QWidget *loginWindow)
{
    delete mainWindow;
    delete loginWindow;
    // Objects given to deleteLater() would otherwise wait for an event loop that may not run again
    // before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The list may have belonged to the main window just deleted, so the log must not keep
    // pointing at it.
    Common::set_log_list(nullptr);
    Common::set_program_ending(false);
    Common::MessageBoxScript::begin();
}

bool run_until(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so a pass that overruns the timeout but fulfils it
    // still gives true, and a zero timeout still gets one test.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace Testing
