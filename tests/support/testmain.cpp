// GoogleTest main for every test executable: a QApplication on the offscreen platform, message boxes
// answered by script, and the end of the program turned into an exception the test can expect.

#include <gtest/gtest.h>

#include <QApplication>

#include "common/runtime.h"
#include "common/ui/messagebox.h"
#include "support/testsupport.h"

int main(int argc, char **argv)
{
    // The same environment whether ctest or a shell starts the test.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Names under ".test" lead to the stand-in servers, for tests that need hosts of several sites.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --host-resolver-rules=\"MAP *.test 127.0.0.1\"");
    qputenv("LANG", "C.UTF-8");
    qputenv("LC_ALL", "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // as the program does, for Qt WebEngine
    QApplication app(argc, argv);
    Common::MessageBoxScript::begin();
    Common::set_end_program_handler([](int code) { throw Testing::ProgramEnded(code); });
    return RUN_ALL_TESTS();
}
