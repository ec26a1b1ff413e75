#include <QApplication>

#include "session/loginwindow.h"

int main(int argc, char **argv)
{
    // Qt WebEngine shares its GL context with the widgets; this must be set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    // The window goes away on a login or on close; it is not owned here.
    auto *window = new Session::LoginWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}
