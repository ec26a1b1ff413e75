/*
 * Ties the automation modules to the main window without binding a control itself: it registers
 * their installers, which run for each window as it is built, and then fills in the window's hooks
 * for starting up and for toggling the bot.
 */
#include "automation/install.h"

#include "automation/atlas.h"
#include "automation/bot.h"
#include "automation/mainlists.h"
#include "automation/friends.h"
#include "automation/passengers.h"
#include "automation/rewards.h"
#include "automation/riddles.h"
#include "automation/startup.h"
#include "automation/trainactions.h"
#include "automation/travel.h"
#include "automation/treasure.h"
#include "automation/upkeep.h"
#include "session/mainwindow.h"

namespace Automation {

void install()
{
    // The window keeps its installers for good; a second install would bind every control twice.
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    Session::add_main_window_installer(install_bot_handlers);
    Session::add_main_window_installer(install_main_list_handlers);
    Session::add_main_window_installer(install_reward_handlers);
    Session::add_main_window_installer(install_treasure_handlers);
    Session::add_main_window_installer(install_friends_handlers);
    Session::add_main_window_installer(install_upkeep_handlers);
    Session::add_main_window_installer(install_riddle_handlers);
    Session::add_main_window_installer(install_train_action_handlers);
    Session::add_main_window_installer(install_atlas_handlers);
    Session::add_main_window_installer(install_travel_handlers);
    // The current hooks are fetched, changed and set back whole, so those not assigned here keep
    // their values.
    Session::MainWindowHooks hooks = Session::main_window_hooks();
    hooks.toggleBot = ToggleBot;
    hooks.startUp = [](Session::MainWindow &window) {
        // The start window is set before the login begins, so that code reached from LoginAndStart
        // can already find it.
        set_start_window(&window);
        LoginAndStart(1);
    };
    Session::set_main_window_hooks(std::move(hooks));
    set_login_and_start(LoginAndStart);
}

} // namespace Automation
