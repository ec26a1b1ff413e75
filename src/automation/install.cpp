#include "automation/install.h"

#include "automation/bot.h"
#include "automation/passengers.h"
#include "automation/startup.h"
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
    Session::MainWindowHooks hooks = Session::main_window_hooks();
    hooks.toggleBot = ToggleBot;
    hooks.startUp = [](Session::MainWindow &window) {
        set_start_window(&window);
        LoginAndStart(1);
    };
    Session::set_main_window_hooks(std::move(hooks));
    set_login_and_start(LoginAndStart);
}

} // namespace Automation
