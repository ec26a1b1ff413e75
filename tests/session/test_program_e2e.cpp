// The built program as a user starts it, against the stand-in servers: what its terminal shows
// until the login window's browsers are up, and how the web views are drawn.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include "standin/standin.h"
#include "support/testsupport.h"

namespace {

class ProgramStart : public ::testing::Test
{
protected:
    void SetUp() override { m_servers.writeServersIni(m_home.serversPath()); }

    // Runs the program until the login window's browser has asked the QQ friends site for its page,
    // by which time Qt WebEngine has started and said what it had to say; everything it wrote.
    QString run(const QString &rendering, const QString &loggingRules = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        environment.remove(QStringLiteral("KOVREL_RENDERING"));
        // As scripts/run.sh does: Chromium's sandbox does not run as root.
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        if (!rendering.isEmpty())
            environment.insert(QStringLiteral("KOVREL_RENDERING"), rendering);
        if (!loggingRules.isEmpty())
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(KOVREL_PROGRAM), {});
        EXPECT_TRUE(program.waitForStarted(30000));
        const int before = m_servers.count("qq_friends", "/passport.php");
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (m_servers.count("qq_friends", "/passport.php") == before && waited.elapsed() < 120000
            && program.state() == QProcess::Running) {
            program.waitForReadyRead(100);
            output += program.readAll();
        }
        EXPECT_GT(m_servers.count("qq_friends", "/passport.php"), before) << output.toStdString();
        program.terminate();
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished(30000);
        }
        output += program.readAll();
        return QString::fromUtf8(output);
    }

    static QStringList startLines(const QString &output)
    {
        return output.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Kovrel ")));
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

TEST_F(ProgramStart, SaysInOneLineHowItRunsAndNothingOfQtsSetUp)
{
    const QString output = run({});
    const QStringList lines = startLines(output);
    ASSERT_EQ(lines.size(), 1) << output.toStdString();
    const QString expected
        = QStringLiteral("Kovrel 6.9 - settings: %1; servers: %2; web views: ")
              .arg(QString::fromStdString(m_home.path()), QString::fromStdString(m_home.serversPath()));
    EXPECT_TRUE(lines[0].startsWith(expected)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" rendering ("))) << lines[0].toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("qt.webenginecontext"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << output.toStdString();
}

TEST_F(ProgramStart, RenderingCanBeChosenAndQtsSetUpShownAgain)
{
    struct Case
    {
        const char *asked;
        const char *said;
        const char *webEngine; // what Qt WebEngine's own set-up report says of the scene graph
    };
    const Case cases[] = {
        {"software", "web views: software rendering (KOVREL_RENDERING=software)", "Using Supported QSG Backend: no"},
        {"GPU", "web views: GPU rendering (KOVREL_RENDERING=gpu)", "Using Supported QSG Backend: yes"},
    };
    for (const Case &c : cases) {
        const QString output = run(QString::fromLatin1(c.asked), QStringLiteral("qt.webenginecontext.info=true"));
        const QStringList lines = startLines(output);
        ASSERT_EQ(lines.size(), 1) << output.toStdString();
        EXPECT_TRUE(lines[0].endsWith(QString::fromLatin1(c.said))) << lines[0].toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("qt.webenginecontext"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromLatin1(c.webEngine))) << output.toStdString();
    }
}

} // namespace
