#pragma once
// Worker threads known to their starter by a small handle (a positive int). The handle reports
// running / finished and is closed by its owner. Killing a worker only asks it to stop: it polls
// stop_requested() and leaves on its own; nothing is torn down under a running thread.

#include <functional>

namespace Common {

// A worker routine: takes the argument given at the start, returns the thread's exit code.
using ThreadRoutine = std::function<int(int)>;

// Starts routine(argument) on a new thread, as work of the caller's session (work_session()). keep true:
// handle names the thread; keep false: the thread runs on unnamed and handle stays 0. Result: the thread
// was created (keep false) or handle is non-zero.
bool StartThread(ThreadRoutine routine, int argument, int &handle, bool keep = true);
inline bool StartThread(ThreadRoutine routine, int &handle, bool keep = true)
{
    return StartThread(std::move(routine), 0, handle, keep);
}

// The thread library's start: without a handle variable the thread runs on unnamed.
bool thread_start(ThreadRoutine routine, int argument, int *handle = nullptr);

// 0: unknown or closed handle; 2: still running; 1: finished.
int ThreadState(int handle);

// Releases the handle. False (the handle stays) when the handle is unknown. A thread still running is
// left to finish on its own.
bool CloseThread(int handle);

// Asks the thread to stop and lets it go; the handle stays valid until closed. True when the handle
// was known.
bool KillThread(int handle);

// Waits for the thread as callers do: its state is polled once a second with DelayMicroseconds (window
// events handled meanwhile) while it runs, or until the caller's session ends (then the thread is asked
// to stop and let go); then the handle is closed. Result: CloseThread's.
bool WaitForThread(int handle);

// The exit code of a finished thread; -1 while it runs or for an unknown handle.
int ThreadExitCode(int handle);

// True on a worker whose handle was killed (or that StopAllThreads asked to stop); false on any other
// thread.
bool stop_requested();

// For the program's end: asks every worker still running, with a handle or without, to stop, and
// waits until all have returned from their routines, at most timeoutMs. True when none runs any more.
// A worker that waits on a server gives up the exchange when asked.
bool StopAllThreads(int timeoutMs);

} // namespace Common
