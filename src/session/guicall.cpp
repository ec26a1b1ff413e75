#include "session/guicall.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QThread>

#include "common/ending.h"
#include "common/sessionlife.h"

namespace Session {

namespace {

// Runs a worker's call on the GUI thread as work of the worker's session, unless that one has ended:
// the session's records may already be the next one's. A thread that does no session's work (0) hands
// over work of whatever session runs on the GUI thread.
bool runForSession(Common::SessionId session, const std::function<void()> &fn)
{
    if (Common::session_ended(session))
        return false;
    if (session == 0) {
        fn();
        return true;
    }
    const Common::SessionWork work(session);
    fn();
    return true;
}

} // namespace

bool on_gui_thread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void post_to_gui_thread(std::function<void()> fn)
{
    if (on_gui_thread()) {
        fn();
        return;
    }
    const Common::SessionId session = Common::work_session();
    if (Common::session_ended(session))
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [session, fn = std::move(fn)] { runForSession(session, fn); },
        Qt::QueuedConnection);
}

bool call_on_gui_thread(std::function<void()> fn)
{
    if (on_gui_thread()) {
        fn();
        return true;
    }
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool ran = false;
        std::exception_ptr error;
    };
    // The caller's session may end before the call comes up: then it is not run, since the session's
    // records may already be the next one's.
    const Common::SessionId session = Common::work_session();
    if (Common::session_ended(session))
        return false;
    auto shared = std::make_shared<Shared>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, session, fn = std::move(fn)] {
            std::exception_ptr error;
            bool ran = false;
            try {
                ran = runForSession(session, fn);
            } catch (...) {
                ran = true;
                error = std::current_exception();
            }
            std::lock_guard lock(shared->mutex);
            shared->error = error;
            shared->ran = ran;
            shared->finished = true;
            shared->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(shared->mutex);
    // An ending application may never run the call, nor the GUI thread one for an ended session (it may
    // be busy unwinding that session's work): look every so often.
    while (!shared->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return shared->finished; })) {
        if (Common::program_ending() || Common::session_ended(session))
            return false;
    }
    if (shared->error)
        std::rethrow_exception(shared->error);
    return shared->ran;
}

} // namespace Session
