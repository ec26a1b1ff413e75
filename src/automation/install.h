#pragma once
// Hooks the automation into the session's windows: the bot switch, the start-up sequence run by a new
// main window, and the controls every new main window hands to the automation. Call once, before the
// first window opens.

namespace Automation {

void install();

} // namespace Automation
