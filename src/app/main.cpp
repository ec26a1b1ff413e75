#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/startup.h"
#include "automation/collections.h"
#include "automation/globals_setup.h"
#include "automation/houses.h"
#include "automation/install.h"
#include "common/ui/messagebox.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/settings.h"

namespace {

// Debug aid for scripts/screenshots.sh and scripts/bench.sh, off unless one of its variables is set.
// With KOVREL_SCREENSHOT_DIR every two seconds each visible top-level window is saved there as
// <class>.png (LoginWindow.png, MainWindow.png). With KOVREL_SCREENSHOT_LOGIN ("qq:password") the
// login window, once shown, signs in by itself, so the main window can be seen at work without anyone
// at the keyboard; without a folder the timer stops once it has signed in.
void startScreenshotDebugHook()
{
    const QString folder = qEnvironmentVariable("KOVREL_SCREENSHOT_DIR");
    const QString login = qEnvironmentVariable("KOVREL_SCREENSHOT_LOGIN");
    if (folder.isEmpty() && !login.contains(QLatin1Char(':')))
        return;
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, folder, login] {
        static bool signedIn = false;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->isWindow())
                continue;
            const QString name
                = QString::fromLatin1(window->metaObject()->className()).section(QStringLiteral("::"), -1);
            if (!folder.isEmpty())
                window->grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
            auto *loginWindow = qobject_cast<Session::LoginWindow *>(window);
            if (!loginWindow || signedIn || !login.contains(QLatin1Char(':')))
                continue;
            signedIn = true;
            if (folder.isEmpty())
                timer->stop();
            // Clicked from a fresh timer: the sign-in runs the whole start-up inside the click.
            QTimer::singleShot(0, loginWindow, [loginWindow, login] {
                loginWindow->findChild<QComboBox *>(QStringLiteral("组合框账号"))
                    ->lineEdit()
                    ->setText(login.section(QLatin1Char(':'), 0, 0));
                loginWindow->findChild<QLineEdit *>(QStringLiteral("编辑框密码"))
                    ->setText(login.section(QLatin1Char(':'), 1));
                loginWindow->findChild<QPushButton *>(QStringLiteral("按钮登录"))->click();
            });
        }
    });
    timer->start(2000);
}

} // namespace

int main(int argc, char **argv)
{
    App::PrepareProcess();
    // Qt WebEngine shares its GL context with the widgets; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Common::install_fatal_error_box();
    App::ChooseRenderingAndAnnounce();
    Automation::StartProgramGlobals();
    Session::add_main_window_installer(Automation::install_collection_handlers);
    Session::add_main_window_installer(Automation::install_house_handlers);
    Automation::install();
    startScreenshotDebugHook();

    Session::CheckSettingsFiles();

    // The window goes away on a login or on close; it is not owned here.
    auto *window = new Session::LoginWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const int code = app.exec();
    Automation::EndProgramGlobals();
    return code;
}
