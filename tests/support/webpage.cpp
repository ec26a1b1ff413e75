/*
 * Questions web views while the event loop keeps running, and records addresses meant for the
 * desktop browser. page_script turns the asynchronous answer of runJavaScript into a return value;
 * wait_for_page polls through it, and page_request_cookies compares the server's record of
 * requests before and after a load.
 */
#include "support/webpage.h"

#include <memory>

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QTest>

#include <QWebEnginePage>
#include <QWebEngineView>

#include "standin/standin.h"
#include "support/program.h"

namespace Testing {

bool wait_for_page(QWebEngineView *view, const QString &path, std::chrono::milliseconds timeout)
{
    return run_until(
        [view, &path] {
            return page_script(view, QStringLiteral("location.pathname + ' ' + document.readyState")).toString()
                == path + QStringLiteral(" complete");
        },
        timeout);
}

QVariant page_script(QWebEngineView *view, const QString &script, std::chrono::milliseconds timeout)
{
    // The answer may come after a time-out, when this call has returned.
    auto answer = std::make_shared<std::pair<bool, QVariant>>();
    view->page()->runJavaScript(script, [answer](const QVariant &value) { *answer = {true, value}; });
    run_until([answer] { return answer->first; }, timeout);
    // A time-out and a script that yields undefined both give an invalid value here.
    return answer->second;
}

std::string page_request_cookies(QWebEngineView *view, const StandIn::Servers &servers, const std::string &role,
    const std::string &path, const std::string &url)
{
    const int before = servers.count(role, path);
    bool loaded = false;
    // Connected before setUrl so that the signal cannot be missed, and disconnected after the wait
    // because the lambda refers to a local variable.
    const auto connection = QObject::connect(view, &QWebEngineView::loadFinished, [&loaded] { loaded = true; });
    view->setUrl(QUrl(QString::fromStdString(url)));
    const bool done = QTest::qWaitFor([&] { return loaded; }, 30000);
    QObject::disconnect(connection);
    EXPECT_TRUE(done) << url;
    const auto requests = servers.requests(role, path);
    // Earlier requests for the same path do not count: with 2 before, the list must hold at least
    // 3, and the last is taken.
    if (static_cast<int>(requests.size()) <= before)
        return "<no request>";
    return requests.back().header("cookie");
}

DesktopBrowser::DesktopBrowser()
{
    // Qt calls the handler by its name, so open must stay a slot.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

DesktopBrowser::~DesktopBrowser()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void DesktopBrowser::open(const QUrl &url)
{
    opened.push_back(url.toString().toStdString());
}

} // namespace Testing
