#pragma once
// The program's shared records from start to end: before the first window each record and list is put
// into the shape the code expects before its first load (lists that start with one zero element have
// it), and when the program ends everything they own is released once, while Qt still runs.

namespace Automation {

// Puts the records and lists into their starting shape. GUI thread, before any window or worker.
void InitProgramGlobals();
// Releases what the records, lists and texts own; the friends list view's helper goes through its
// destruction. GUI thread.
void FreeProgramGlobals();

// The program's entry: InitProgramGlobals, the list-view module's set-up, and the end routine armed for
// Common::end_program (on the GUI thread; a worker that ends the program leaves the memory to the OS).
void StartProgramGlobals();
// The end routine: stops the worker threads and waits a few seconds for them (one bound over all calls
// after a StartProgramGlobals), then FreeProgramGlobals and the list-view module's release. Runs once per
// StartProgramGlobals; later calls release nothing.
// False when a worker still runs: what it may touch is then not released, and the program must end
// without tearing down its statics (Common::end_program).
bool EndProgramGlobals();

} // namespace Automation
