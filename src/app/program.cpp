#include "app/program.h"

#include <QApplication>
#include <QIcon>

#include "app/startup.h"
#include "automation/collections.h"
#include "automation/globals_setup.h"
#include "automation/houses.h"
#include "automation/install.h"
#include "common/ui/font.h"
#include "common/ui/language.h"
#include "common/ui/messagebox.h"
#include "session/loginwindow.h"
#include "session/mainwindow.h"
#include "session/settings.h"

namespace App {

int run_program(int argc, char **argv, const std::function<void()> &beforeLogin)
{
    PrepareProcess();
    // Qt WebEngine shares its GL context with the widgets; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Common::install_fatal_error_box();
    Common::use_program_font();
    Common::use_program_language();
    // Boxes asked before any window has opened carry it too.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/session/kovrel.png")));
    ChooseRenderingAndAnnounce();
    Automation::StartProgramGlobals();
    Session::add_main_window_installer(Automation::install_collection_handlers);
    Session::add_main_window_installer(Automation::install_house_handlers);
    Automation::install();
    if (beforeLogin)
        beforeLogin();

    Session::CheckSettingsFiles();

    // The window goes away on a login or on close; it is not owned here.
    auto *window = new Session::LoginWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    const int code = app.exec();
    Automation::EndProgramGlobals();
    return code;
}

} // namespace App
