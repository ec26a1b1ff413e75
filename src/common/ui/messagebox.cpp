#include "common/ui/messagebox.h"

#include <mutex>
#include <optional>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "common/ending.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/ui/controls.h"

namespace Common {

namespace {
std::mutex g_mutex;
bool g_scripted = false;
std::deque<bool> g_answers;
std::vector<std::string> g_shown;
QPointer<QWidget> g_owner;
} // namespace

void set_dialog_owner(QWidget *window)
{
    g_owner = window;
}

QWidget *dialog_owner()
{
    return g_owner ? g_owner.data() : QApplication::activeWindow();
}

namespace {

// ofSession: the box is asked by a session's work, and goes with it.
MessageBoxAnswer showBox(std::string_view text, MessageBoxKind kind, std::string_view caption, bool ofSession)
{
    const bool yesNo = kind == MessageBoxKind::YesNo;
    const MessageBoxAnswer dismissed = yesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
    // The user has moved on to the next session: an ended one's work asks nobody.
    if (ofSession && work_session_ended())
        return dismissed;
    {
        std::lock_guard lock(g_mutex);
        if (g_scripted) {
            g_shown.emplace_back(text);
            if (kind != MessageBoxKind::YesNo)
                return MessageBoxAnswer::Ok;
            bool yes = true;
            if (!g_answers.empty()) {
                yes = g_answers.front();
                g_answers.pop_front();
            }
            return yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
        }
    }

    // The owner may go away while the box waits (a change of user); the box then goes with it.
    const QPointer<QMessageBox> box = new QMessageBox(dialog_owner());
    box->setWindowTitle(
        caption.empty() ? QStringLiteral("Kovrel") : QString::fromUtf8(caption.data(), qsizetype(caption.size())));
    box->setTextFormat(Qt::PlainText);
    box->setText(qstr(text));
    box->setWindowModality(Qt::ApplicationModal);
    // System-modal boxes stay above every window, as the top-most ones do.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box->setIcon(yesNo ? QMessageBox::Question : QMessageBox::Information);
    // A box of a session goes as the session ends, as if dismissed, so that its work can unwind.
    std::optional<SessionWait> wait;
    if (ofSession)
        wait.emplace([box, yesNo] {
            if (box)
                box->done(yesNo ? QMessageBox::No : QMessageBox::Ok);
        });
    const int answer = box->exec();
    delete box.data();
    if (!yesNo || (wait && wait->session_ended()))
        return dismissed;
    return answer == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

} // namespace

MessageBoxAnswer message_box(std::string_view text, MessageBoxKind kind, std::string_view caption)
{
    return showBox(text, kind, caption, true);
}

void install_fatal_error_box()
{
    set_fatal_message_handler([](const std::string &message) {
        QCoreApplication *app = QCoreApplication::instance();
        // Once the event loop is gone nothing could show the box (nor answer a waiting worker).
        if (!app || program_ending())
            return;
        // The program ends after it, whatever session the error came from.
        const auto show = [&message] { showBox(message, MessageBoxKind::Ok, {}, false); };
        if (QThread::currentThread() == app->thread()) {
            show();
            return;
        }
        // Widgets belong to the GUI thread: the box is shown there while this thread waits for it.
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
    });
}

void MessageBoxScript::begin()
{
    std::lock_guard lock(g_mutex);
    g_scripted = true;
    g_answers.clear();
    g_shown.clear();
}

void MessageBoxScript::end()
{
    std::lock_guard lock(g_mutex);
    g_scripted = false;
    g_answers.clear();
}

void MessageBoxScript::queue(bool yes)
{
    std::lock_guard lock(g_mutex);
    g_answers.push_back(yes);
}

std::vector<std::string> MessageBoxScript::shown()
{
    std::lock_guard lock(g_mutex);
    return g_shown;
}

void MessageBoxScript::clear()
{
    std::lock_guard lock(g_mutex);
    g_shown.clear();
}

} // namespace Common
