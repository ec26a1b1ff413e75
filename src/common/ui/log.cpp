#include "common/ui/log.h"

#include <cstdio>

#include <QCoreApplication>
#include <QListWidget>
#include <QPointer>
#include <QThread>

#include "common/clock.h"
#include "common/sessionlife.h"
#include "common/ui/controls.h"

namespace Common {

namespace {

// Touched on the GUI thread only.
QPointer<QListWidget> g_logList;

void insert_line(const QString &line)
{
    if (g_logList) {
        g_logList->insertItem(0, line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

} // namespace

std::string log_line(std::string_view message)
{
    std::string line = UnixToText(int(UnixNow() + g_server_time_offset.load()));
    line += ' ';
    line += message;
    return line;
}

void AppendLog(std::string_view message)
{
    // What an ended session's work has to say would read as the next session's.
    const SessionId session = work_session();
    if (session_ended(session))
        return;
    const std::string text = log_line(message);
    QString line = qstr(text);
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // Queued events to one receiver keep their posting order, so a worker's lines stay in order.
        QMetaObject::invokeMethod(
            app,
            [session, line = std::move(line)] {
                if (!session_ended(session))
                    insert_line(line);
            },
            Qt::QueuedConnection);
        return;
    }
    insert_line(line);
}

void set_log_list(QListWidget *list)
{
    g_logList = list;
    if (list) {
        // Log lines are single lines in one font: with uniform sizes the view lays out a new line
        // without measuring every older one, which keeps a long log cheap.
        list->setUniformItemSizes(true);
    }
}

QListWidget *log_list()
{
    return g_logList.data();
}

} // namespace Common
