#include "common/ending.h"

#include <atomic>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QObject>
#include <QTimer>
#include <QVariant>

namespace Common {

namespace {

std::atomic<bool> g_ending {false};

// Sees a quit request (quit(), or a Quit event). A QApplication may refuse it (a window that will not
// close ignores the event), so the request is handled here in full and only an accepted one counts.
class QuitWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public Q_SLOTS:
    // The last window closing ends a GUI application. The quit request the application posts for it
    // can get lost while a handler waits inside the delivery of another posted event (seen with Qt
    // 6.4), so the loops are told to end here as well; they do once the waiting handlers return.
    void onLastWindowClosed()
    {
        if (!QCoreApplication::instance()->property("quitOnLastWindowClosed").toBool())
            return;
        set_program_ending(true);
        QCoreApplication::exit(0);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit || m_inQuit)
            return false;
        m_inQuit = true;
        event->accept();
        watched->event(event);
        m_inQuit = false;
        if (event->isAccepted())
            set_program_ending(true);
        return true;
    }

private:
    bool m_inQuit = false;
};

// Found by name: this library knows no GUI classes, and while the application object is being built
// it is not yet one of them, so this runs once the event loop first turns.
void watchLastWindow(QuitWatcher *watcher)
{
    QCoreApplication *app = QCoreApplication::instance();
    const int signal = app->metaObject()->indexOfSignal("lastWindowClosed()");
    const int slot = watcher->metaObject()->indexOfSlot("onLastWindowClosed()");
    if (signal >= 0 && slot >= 0)
        QObject::connect(app, app->metaObject()->method(signal), watcher, watcher->metaObject()->method(slot));
}

void watchApplication()
{
    QCoreApplication *app = QCoreApplication::instance();
    auto *watcher = new QuitWatcher(app);
    app->installEventFilter(watcher);
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { set_program_ending(true); });
    QTimer::singleShot(0, watcher, [watcher] { watchLastWindow(watcher); });
}

// Runs as each application object is created, so no start-up code has to remember it.
Q_COREAPP_STARTUP_FUNCTION(watchApplication)

} // namespace

bool program_ending()
{
    return g_ending.load() || QCoreApplication::closingDown();
}

void set_program_ending(bool ending)
{
    g_ending.store(ending);
}

} // namespace Common

#include "ending.moc"
