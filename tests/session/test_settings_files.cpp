// The check of the settings files before the first window: a settings file that cannot be used and
// a faulty servers.ini are each told once, naming the file and the reason; nothing is written over
// them; a settings file of ours (also behind a link of the user's own) becomes owner-only; a folder
// others can write to is named; copies that killed saves left are removed.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "common/ini.h"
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
    std::vector<Case> cases = {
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
        {"symbolic link into a folder others can write", "符号链接",
            [&] {
                EXPECT_TRUE(QDir().mkpath(QString::fromStdString(m_home.file("shared"))));
                EXPECT_EQ(::chmod(m_home.file("shared").c_str(), 0777), 0);
                m_home.writeFile("shared/elsewhere.ini", "[10001]\nPass=x\n");
                EXPECT_EQ(::chmod(m_home.file("shared/elsewhere.ini").c_str(), 0644), 0);
                EXPECT_EQ(::symlink(m_home.file("shared/elsewhere.ini").c_str(), m_home.iniPath().c_str()), 0);
                return m_home.iniPath();
            }},
    };
    if (::geteuid() == 0) {
        cases.push_back({"someone else's file", "不属于", [&] {
                             m_home.writeFile("train_config.ini", "[10001]\nPass=x\n");
                             EXPECT_EQ(::chmod(m_home.iniPath().c_str(), 0644), 0);
                             EXPECT_EQ(::chown(m_home.iniPath().c_str(), 65534, 65534), 0);
                             return m_home.iniPath();
                         }});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Common::MessageBoxScript::clear();
        const std::string path = c.make();
        struct stat before = {};
        const bool exists = ::stat(path.c_str(), &before) == 0;
        const std::string bytes = exists && S_ISREG(before.st_mode) ? m_home.readFile("train_config.ini") : "";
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
            EXPECT_EQ(m_home.readFile("train_config.ini"), bytes);
        }
        QFile::remove(QString::fromStdString(m_home.iniPath()));
        QDir(QString::fromStdString(m_home.iniPath())).removeRecursively();
        qputenv("KOVREL_HOME", QByteArray::fromStdString(m_home.path()));
    }
}

// A link the user made to a file of theirs, in folders no one else can write, is their settings file:
// not mentioned, made owner-only, and the copies killed saves left beside it are removed.
TEST_F(SettingsFiles, UsersOwnLinkIsUsedWithoutAWord)
{
    ASSERT_EQ(::chmod(m_home.path().c_str(), 0700), 0);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_home.file("conf"))));
    ASSERT_EQ(::chmod(m_home.file("conf").c_str(), 0700), 0);
    m_home.writeFile("conf/mine.ini", "[10001]\nPass=x\n");
    ASSERT_EQ(::chmod(m_home.file("conf/mine.ini").c_str(), 0644), 0);
    m_home.writeFile("conf/mine.ini.saving-Ab3dE9", "[10001]\nPass=x\n");
    ASSERT_EQ(::symlink("conf/mine.ini", m_home.iniPath().c_str()), 0);

    CheckSettingsFiles();
    EXPECT_TRUE(shown().empty()) << shown().front();
    EXPECT_EQ(mode(m_home.file("conf/mine.ini")) & 07777, 0600u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_home.file("conf/mine.ini.saving-Ab3dE9"))));
    struct stat info = {};
    ASSERT_EQ(::lstat(m_home.iniPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(m_home.readFile("conf/mine.ini"), "[10001]\nPass=x\n");
}

// Others could put a file of their own in the settings' place: the folder is named, and the settings
// file is used all the same. Someone else's folder counts, as its owner can write there; so does one a
// group with other members can write. The folder sits in a private one, so that only its own rights
// count.
TEST_F(SettingsFiles, FolderOthersCanWriteToIsNamed)
{
    const std::string program = m_home.file("program");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(program)));
    ASSERT_EQ(::chmod(m_home.path().c_str(), 0700), 0);
    m_home.writeFile("program/train_config.ini", "[10001]\nPass=x\n");
    const std::string file = program + "/train_config.ini";
    qputenv("KOVREL_HOME", QByteArray::fromStdString(program));
    const uid_t me = ::geteuid();
    const gid_t myGroup = ::getegid();
    struct Case
    {
        const char *name;
        mode_t mode;
        bool named;
        uid_t owner;
        gid_t group;
    };
    std::vector<Case> cases = {
        {"writable by all", 0777, true, me, myGroup},
        {"writable by all, sticky", 01777, true, me, myGroup},
        {"writable by the user's own group", 0775, false, me, myGroup},
        {"writable by its owner only", 0700, false, me, myGroup},
    };
    if (me == 0) {
        // nogroup: a group of other users', whoever is in it.
        cases.push_back({"another user's", 0755, true, 65534, 0});
        cases.push_back({"writable by another group", 0770, true, 0, 65534});
        cases.push_back({"another group's, not writable by it", 0750, false, 0, 65534});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Common::MessageBoxScript::clear();
        ASSERT_EQ(::chown(program.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(program.c_str(), c.mode), 0);
        CheckSettingsFiles();
        if (!c.named) {
            EXPECT_TRUE(shown().empty()) << shown().front();
            continue;
        }
        EXPECT_EQ(shown().size(), 1u);
        if (shown().size() != 1u)
            continue;
        EXPECT_TRUE(holds(shown().front(), program)) << shown().front();
        EXPECT_TRUE(holds(shown().front(), "其他用户")) << shown().front();
        EXPECT_FALSE(holds(shown().front(), "上层")) << shown().front(); // the folder itself, not one above
        EXPECT_EQ(mode(file) & 07777, 0600u);
        EXPECT_TRUE(Common::ini_write(file, "10001", "Time", "5"));
        EXPECT_EQ(Common::ini_read(file, "10001", "Pass"), "x");
    }
    qputenv("KOVREL_HOME", QByteArray::fromStdString(m_home.path()));
}

// Whoever can rename what a folder above the program's holds can put a folder of their own, with settings
// of their choosing, in the program folder's place: that folder is named too. Folders only root can
// change, and a sticky folder all can write holding the user's own, are fine.
TEST_F(SettingsFiles, FolderAboveThatOthersCanChangeIsNamed)
{
    struct Case
    {
        const char *name;
        mode_t mode; // of the folder above the program's
        uid_t owner; // of the program folder
        bool named;
    };
    const uid_t me = ::geteuid();
    std::vector<Case> cases = {
        {"writable by others", 0777, me, true},
        {"writable by all, sticky", 01777, me, false},
        {"writable by its owner only", 0755, me, false},
    };
    if (me == 0)
        cases.push_back({"writable by all, sticky, the program folder another user's", 01777, 65534, true});
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Common::MessageBoxScript::clear();
        const std::string above = m_home.file("above" + std::to_string(++number));
        const std::string program = above + "/program";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(program)));
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
        if (c.owner != me) {
            ASSERT_EQ(::chown(program.c_str(), c.owner, c.owner), 0);
        }
        qputenv("KOVREL_HOME", QByteArray::fromStdString(program));
        CheckSettingsFiles();
        qputenv("KOVREL_HOME", QByteArray::fromStdString(m_home.path()));
        if (!c.named) {
            EXPECT_TRUE(shown().empty()) << shown().front();
            continue;
        }
        EXPECT_EQ(shown().size(), 1u);
        if (shown().size() != 1u)
            continue;
        EXPECT_TRUE(holds(shown().front(), program)) << shown().front();
        EXPECT_TRUE(holds(shown().front(), above + " ")) << shown().front();
        EXPECT_TRUE(holds(shown().front(), "其他用户")) << shown().front();
    }
}

// A save killed before its copy took the file's place leaves the copy beside it, readable by its owner
// only but with the saved password in it: the start removes such copies and nothing else.
TEST_F(SettingsFiles, CopiesLeftBySavesAreRemovedAtStart)
{
    m_home.writeFile("train_config.ini", "[10001]\nPass=x\n");
    const std::vector<std::string> copies = {"train_config.ini.saving-Ab3dE9", "train_config.ini.saving-zzzzzz"};
    std::vector<std::string> others
        = {"train_config.ini.backup", "train_config.ini.Ab3dE9", "train_config.ini.saving-Ab3dE",
            "train_config.ini.saving-Ab3dE9x", "train_config.ini.saving-Ab3d.9", "servers.ini.saving-Ab3dE9",
            "old-train_config.ini.saving-Ab3dE9", "train_config.ini.saving-Folder", "train_config.ini.saving-LinkAb"};
    for (const std::string &name : copies)
        m_home.writeFile(name, "[10001]\nPass=x\n");
    for (const std::string &name : others)
        m_home.writeFile(name, "[10001]\nPass=x\n");
    // Named like a copy, but no file of ours.
    QFile::remove(QString::fromStdString(m_home.file("train_config.ini.saving-Folder")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_home.file("train_config.ini.saving-Folder"))));
    QFile::remove(QString::fromStdString(m_home.file("train_config.ini.saving-LinkAb")));
    ASSERT_EQ(::symlink(m_home.file("train_config.ini.backup").c_str(),
                  m_home.file("train_config.ini.saving-LinkAb").c_str()),
        0);
    if (::geteuid() == 0) {
        others.push_back("train_config.ini.saving-Other1");
        m_home.writeFile(others.back(), "[10001]\nPass=x\n");
        ASSERT_EQ(::chown(m_home.file(others.back()).c_str(), 65534, 65534), 0);
    }

    CheckSettingsFiles();
    EXPECT_TRUE(shown().empty()) << shown().front();
    struct stat info = {};
    for (const std::string &name : copies)
        EXPECT_NE(::lstat(m_home.file(name).c_str(), &info), 0) << name;
    for (const std::string &name : others)
        EXPECT_EQ(::lstat(m_home.file(name).c_str(), &info), 0) << name;
    EXPECT_EQ(m_home.readFile("train_config.ini"), "[10001]\nPass=x\n");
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
