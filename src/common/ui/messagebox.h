#pragma once
// Message boxes go through here so that tests can answer them: with answers queued, no box is shown,
// the text is recorded and the next queued answer is returned.
//
// A box belongs to the window that asks: it is centred over it and has no taskbar entry of its own.
// Its text is shown as it is, never as rich text: much of it comes from servers.
//
// A box is asked by a session's work and goes with it: when the session ends while the box is up, the
// box closes as if dismissed (a Yes/No box answers No), and work whose session has ended asks nothing
// (the same answer, no box). A caller for whom No does more than nothing asks Common::work_session_ended()
// after the box.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace Common {

enum class MessageBoxKind {
    Ok, // system-modal, OK button (flag 4096)
    YesNo, // system-modal, Yes and No (flag 0x1004)
    OkTopMost, // OK, stays on top (flag 0x40000)
};

enum class MessageBoxAnswer { Ok, Yes, No };

MessageBoxAnswer message_box(
    std::string_view text, MessageBoxKind kind = MessageBoxKind::Ok, std::string_view caption = {});
inline bool message_box_yes(std::string_view text, std::string_view caption = {})
{
    return message_box(text, MessageBoxKind::YesNo, caption) == MessageBoxAnswer::Yes;
}

// The window that the boxes asked from now on belong to (the login window, then the main window);
// while it is gone they belong to the active window, if any.
void set_dialog_owner(QWidget *window);
QWidget *dialog_owner();

// Makes a fatal run-time error show its message in a box before the program ends, on the GUI thread
// whichever thread hit the error. Called once by the program's start-up, with the application made.
void install_fatal_error_box();

// Test seam. While scripted, boxes are recorded instead of shown; a Yes/No box takes the next queued
// answer (Yes when none is queued), an OK box answers Ok.
struct MessageBoxScript
{
    static void begin();
    static void end();
    static void queue(bool yes);
    static std::vector<std::string> shown();
    static void clear();
};

} // namespace Common
