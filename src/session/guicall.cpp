#include "session/guicall.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QThread>

#include "common/ending.h"

namespace Session {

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
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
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
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, fn = std::move(fn)] {
            std::exception_ptr error;
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(shared->mutex);
            shared->error = error;
            shared->finished = true;
            shared->done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(shared->mutex);
    // An ending application may never run the call: look at the end every so often.
    while (!shared->done.wait_for(lock, std::chrono::milliseconds(50), [&] { return shared->finished; })) {
        if (Common::program_ending())
            return false;
    }
    if (shared->error)
        std::rethrow_exception(shared->error);
    return true;
}

} // namespace Session
