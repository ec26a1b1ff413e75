#pragma once
// What the program does before its first window: a quiet terminal, the choice of how the web views
// are drawn, and the one line that says how this run is set up.

namespace App {

// Before the application object: Qt's informational logging off (QT_LOGGING_RULES turns it back on),
// and the runtime folder that Qt would otherwise pick with a warning on every start.
void PrepareProcess();

// After the application object, before the first window: decides how the web views are drawn and
// writes the start line (version, settings folder, servers file, rendering).
void ChooseRenderingAndAnnounce();

} // namespace App
