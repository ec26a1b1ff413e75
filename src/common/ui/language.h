#pragma once
// The program speaks Chinese whatever the desktop's language: Qt's own texts (the buttons of message
// boxes, the menus of text boxes) come from Qt's Chinese translation.

namespace Common {

// Loads Qt's Chinese translation into the application; false when it is not installed (Qt's texts
// then stay English). Call after the application object is made; a second call changes nothing.
bool use_program_language();

} // namespace Common
