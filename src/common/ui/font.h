#pragma once
// The program's font.

namespace Common {

// Sets the application font that the windows' fixed layouts were made for; call before the first window.
void use_program_font();

} // namespace Common
