#pragma once
// Web views in tests: what a page holds, asked by script, and what the desktop browser is asked to
// open.

#include <chrono>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

class QWebEngineView;

namespace StandIn {
class Servers;
}

namespace Testing {

// Waits until the view shows the page of that path, loaded whole; false on time-out.
bool wait_for_page(
    QWebEngineView *view, const QString &path, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Runs the script in the view's page and gives its result; an invalid value on time-out.
QVariant page_script(
    QWebEngineView *view, const QString &script, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Loads url in the view and gives the Cookie header of the request it made to path of the role's
// stand-in server ("<no request>" when it made none).
std::string page_request_cookies(QWebEngineView *view, const StandIn::Servers &servers, const std::string &role,
    const std::string &path, const std::string &url);

// Takes the web addresses the desktop browser would be asked to open, for its life.
class DesktopBrowser : public QObject
{
    Q_OBJECT

public:
    DesktopBrowser();
    ~DesktopBrowser() override;
    std::vector<std::string> opened;

public slots:
    void open(const QUrl &url);
};

} // namespace Testing
