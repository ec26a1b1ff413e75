#pragma once

#include <functional>

namespace App {

// The program from its first line to its end: the process and the application set up, the program's
// globals, the login window, the event loop. beforeLogin runs once everything is set up, just before
// the login window opens (the screenshot tour hooks in there). The exit code.
int run_program(int argc, char **argv, const std::function<void()> &beforeLogin = {});

} // namespace App
