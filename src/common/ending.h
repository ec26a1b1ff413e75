#pragma once
// Whether the program has begun to end. Loops that run inside window handlers and wait with events
// handled (asking a server again and again until it gives an answer) check it: once the last window
// has closed, the application's event loop can only return after those handlers have returned.

namespace Common {

// True once set_program_ending(true) was called, the application accepted a request to quit (its
// last window closed, quit() or exit() was called), or the application object is being destroyed.
// Any thread may ask.
bool program_ending();

// Marks (or, for tests, unmarks) the end of the program.
void set_program_ending(bool ending = true);

} // namespace Common
