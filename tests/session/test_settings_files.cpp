// The check of the settings files before the first window: a settings file that cannot be used and
// a faulty servers.ini are each told once, naming the file and the reason; nothing is written over
// them; a settings file of ours becomes owner-only.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QDir>

#include "common/servers.h"
#include "common/ui/messagebox.h"
#include "session/settings.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

class SettingsFiles : public ::testing::Test
{
protected:
    void SetUp() override { Common::MessageBoxScript::begin(); }
    void TearDown() override { Common::MessageBoxScript::begin(); }

    static std::vector<std::string> shown() { return Common::MessageBoxScript::shown(); }
    static bool holds(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

    mode_t mode(const std::string &path) const
    {
        struct stat info = {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode;
    }

    Testing::TempHome m_home;
};

TEST_F(SettingsFiles, GoodFilesAreNotMentionedAndTheSettingsBecomeOwnerOnly)
{
    m_home.writeFile("train_config.ini", "[10001]\nPass=x\n");
    m_home.writeFile(
        "servers.ini", "[hosts]\nqq_check=127.0.0.1:40001\n[settings]\nsignal_salt=ABCDEFGHIJ0123456789\n");
    ASSERT_EQ(::chmod(m_home.iniPath().c_str(), 0644), 0);
    ASSERT_EQ(::chmod(m_home.path().c_str(), 0751), 0);
    CheckSettingsFiles();
    EXPECT_TRUE(shown().empty()) << shown().front();
    EXPECT_EQ(mode(m_home.iniPath()) & 07777, 0600u);
    EXPECT_EQ(mode(m_home.path()) & 07777, 0751u);

    // Neither file there yet is fine too.
    QFile::remove(QString::fromStdString(m_home.iniPath()));
    QFile::remove(QString::fromStdString(m_home.serversPath()));
    Common::reload_server_settings();
    CheckSettingsFiles();
    EXPECT_TRUE(shown().empty());
}

TEST_F(SettingsFiles, UnusableSettingsFileIsToldOnceAndKept)
{
    struct Case
    {
        const char *name;
        const char *reason;
        std::function<std::string()> make; // makes it, gives the path the message names
    };
    const std::string binary("[10001]\nPass=\x01\x02\x03\n", 17);
    const std::vector<Case> cases = {
        {"binary", "二进制",
            [&] {
                m_home.writeFile("train_config.ini", binary);
                return m_home.iniPath();
            }},
        {"named pipe", "命名管道",
            [&] {
                EXPECT_EQ(::mkfifo(m_home.iniPath().c_str(), 0644), 0);
                return m_home.iniPath();
            }},
        {"folder", "文件夹",
            [&] {
                EXPECT_TRUE(QDir().mkpath(QString::fromStdString(m_home.iniPath())));
                return m_home.iniPath();
            }},
        {"missing program folder", "文件夹不存在",
            [&] {
                qputenv("KOVREL_HOME", QByteArray::fromStdString(m_home.file("gone")));
                return m_home.file("gone/train_config.ini");
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Common::MessageBoxScript::clear();
        const std::string path = c.make();
        struct stat before = {};
        const bool exists = ::stat(path.c_str(), &before) == 0;
        CheckSettingsFiles();
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_TRUE(holds(shown().front(), path)) << shown().front();
        EXPECT_TRUE(holds(shown().front(), c.reason)) << shown().front();

        // Left exactly as it was: no settings file of ours.
        struct stat after = {};
        ASSERT_EQ(::stat(path.c_str(), &after) == 0, exists);
        if (exists) {
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        if (exists && S_ISREG(before.st_mode)) {
            EXPECT_EQ(m_home.readFile("train_config.ini"), binary);
        }
        QFile::remove(QString::fromStdString(m_home.iniPath()));
        QDir(QString::fromStdString(m_home.iniPath())).removeRecursively();
        qputenv("KOVREL_HOME", QByteArray::fromStdString(m_home.path()));
    }
}

TEST_F(SettingsFiles, FaultyServersFileIsToldOnceWithEveryLine)
{
    m_home.writeFile("servers.ini", "[hosts]\nqq_chek=127.0.0.1:1\ngame_1=127.0.0.1:99999\n");
    Common::reload_server_settings();
    CheckSettingsFiles();
    ASSERT_EQ(shown().size(), 1u);
    const std::string text = shown().front();
    EXPECT_TRUE(holds(text, m_home.serversPath())) << text;
    EXPECT_TRUE(holds(text, "第 2 行") && holds(text, "qq_chek")) << text;
    EXPECT_TRUE(holds(text, "第 3 行") && holds(text, "127.0.0.1:99999")) << text;

    // Both files at fault: one message for each.
    Common::MessageBoxScript::clear();
    m_home.writeFile("train_config.ini", std::string("\0\0\0", 3));
    CheckSettingsFiles();
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_TRUE(holds(shown()[0], m_home.iniPath()));
    EXPECT_TRUE(holds(shown()[1], m_home.serversPath()));
}

} // namespace
