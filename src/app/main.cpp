#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "automation/collections.h"
#include "automation/globals_setup.h"
#include "automation/houses.h"
#include "automation/install.h"
#include "common/ui/font.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/settings.h"

namespace {

// Debug aid for scripts/screenshots.sh, off unless KOVREL_SCREENSHOT_DIR is set: every two seconds each
// visible top-level window is saved there as <class>.png (LoginWindow.png, MainWindow.png). With
// KOVREL_SCREENSHOT_LOGIN ("qq:password") the login window, once saved, signs in by itself, so the
// main window can be seen at work without anyone at the keyboard.
void startScreenshotDebugHook()
{
    const QString folder = qEnvironmentVariable("KOVREL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString login = qEnvironmentVariable("KOVREL_SCREENSHOT_LOGIN");
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [folder, login] {
        static bool signedIn = false;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->isWindow())
                continue;
            const QString name = QString::fromLatin1(window->metaObject()->className()).section(QStringLiteral("::"), -1);
            window->grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
            auto *loginWindow = qobject_cast<Session::LoginWindow *>(window);
            if (!loginWindow || signedIn || !login.contains(QLatin1Char(':')))
                continue;
            signedIn = true;
            // Clicked from a fresh timer: the sign-in runs the whole start-up inside the click.
            QTimer::singleShot(0, loginWindow, [loginWindow, login] {
                loginWindow->findChild<QComboBox *>(QStringLiteral("组合框账号"))->lineEdit()->setText(login.section(QLatin1Char(':'), 0, 0));
                loginWindow->findChild<QLineEdit *>(QStringLiteral("编辑框密码"))->setText(login.section(QLatin1Char(':'), 1));
                loginWindow->findChild<QPushButton *>(QStringLiteral("按钮登录"))->click();
            });
        }
    });
    timer->start(2000);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt WebEngine shares its GL context with the widgets; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Common::use_program_font();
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
