// The settings file: case-insensitive sections and keys, file order, atomic owner-only writes, the
// old GBK files, and files that cannot be read.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "common/ini.h"
#include "support/testsupport.h"

using namespace Common;

namespace {

class Ini : public ::testing::Test
{
protected:
    Testing::TempHome m_home;
    std::string m_file = m_home.iniPath();

    void write(const std::string &bytes) const { m_home.writeFile("train_config.ini", bytes); }
    std::string contents() const { return m_home.readFile("train_config.ini"); }
};

TEST_F(Ini, ReadsWithoutLetterCase)
{
    write("[Hosts]\nQQ_Check=check.example:8080\n[10001]\nTime=5\n");
    struct Case
    {
        const char *section;
        const char *key;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"hosts", "qq_check", "check.example:8080"},
        {"HOSTS", "QQ_CHECK", "check.example:8080"},
        {"Hosts", "QQ_Check", "check.example:8080"},
        {"10001", "time", "5"},
        {"10001", "TIME", "5"},
        {"10001", "Time2", "default"},
        {"10002", "Time", "default"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini_read(m_file, c.section, c.key, "default"), c.expected);
    }
    EXPECT_EQ(ini_read(m_home.file("missing.ini"), "hosts", "qq_check", "fallback"), "fallback");
}

TEST_F(Ini, ValuesUpToTenThousandBytes)
{
    const std::string exact(10240, 'a');
    const std::string longer(10241, 'b');
    std::string chinese;
    for (int i = 0; i < 3500; ++i)
        chinese += "中"; // 10,500 bytes
    write("[v]\nexact=" + exact + "\nlonger=" + longer + "\nchinese=" + chinese + "\n");

    EXPECT_EQ(ini_read(m_file, "v", "exact"), exact);
    EXPECT_EQ(ini_read(m_file, "v", "longer"), longer.substr(0, 10240));
    // 3,413 whole characters fit; the cut never leaves half a character behind.
    const std::string cut = ini_read(m_file, "v", "chinese");
    EXPECT_EQ(cut.size(), 10239u);
    EXPECT_EQ(cut, chinese.substr(0, 10239));
    EXPECT_TRUE(is_valid_utf8(cut));
}

TEST_F(Ini, SectionNamesInFileOrder)
{
    write("[配置]\nappParams=\n[124]\nTime=1\n[100]\n[abc]\nk=v\n[99999999]\nPass=x\n");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string>{"配置", "124", "100", "abc", "99999999"}));

    ASSERT_TRUE(ini_write(m_file, "55555", "Time", "2"));
    ASSERT_TRUE(ini_write(m_file, "124", "Time2", "0"));
    EXPECT_EQ(ini_section_names(m_file),
              (std::vector<std::string>{"配置", "124", "100", "abc", "99999999", "55555"}));

    // Keys above the first header are not a section.
    write("stray=1\n[a]\nk=v\n");
    EXPECT_EQ(ini_section_names(m_file), std::vector<std::string>{"a"});
    EXPECT_TRUE(ini_section_names(m_home.file("missing.ini")).empty());
}

TEST_F(Ini, WriteKeepsTheOtherKeysInOrder)
{
    write("; kept comment\n\n[1]\na=1\nb=2\nc=3\n[2]\nx=9\n");
    ASSERT_TRUE(ini_write(m_file, "1", "b", "20"));
    ASSERT_TRUE(ini_write(m_file, "1", "D", "4"));
    ASSERT_TRUE(ini_write(m_file, "1", "B", "21")); // the same key in other letters
    ASSERT_TRUE(ini_write(m_file, "2", "y", "中文值"));

    EXPECT_EQ(contents(), "; kept comment\n\n\n[1]\na=1\nb=21\nc=3\nD=4\n\n\n[2]\nx=9\ny=中文值\n");
    EXPECT_EQ(ini_read(m_file, "1", "a"), "1");
    EXPECT_EQ(ini_read(m_file, "1", "b"), "21");
    EXPECT_EQ(ini_read(m_file, "1", "d"), "4");
    EXPECT_EQ(ini_read(m_file, "2", "y"), "中文值");
}

TEST_F(Ini, ValuesAreStoredAsGiven)
{
    const std::vector<std::string> values = {
        "",
        "1",
        "极速燃油",
        "3☆15☆7☆",
        "http://rc.example/invite?a=1&b=\"q\";c#d",
        "x = y",
        "'quoted'",
        "<<<END",
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        const std::string key = "k" + std::to_string(i);
        ASSERT_TRUE(ini_write(m_file, "配置", key, values[i]));
        EXPECT_EQ(ini_read(m_file, "配置", key, "default"), values[i]);
    }
}

TEST_F(Ini, NewFileIsCreatedOwnerOnly)
{
    ASSERT_FALSE(QFile::exists(QString::fromStdString(m_file)));
    ASSERT_TRUE(ini_write(m_file, "10001", "首次", "0"));
    EXPECT_EQ(contents(), "[10001]\n首次=0\n");
    struct stat info {};
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(Ini, WriteReplacesTheFileAtomically)
{
    write("[1]\na=1\n");
    ASSERT_EQ(::chmod(m_file.c_str(), 0644), 0);
    struct stat before {};
    ASSERT_EQ(::stat(m_file.c_str(), &before), 0);
    // A reader holding the old file keeps seeing the old bytes: the file is replaced, not rewritten.
    QFile old(QString::fromStdString(m_file));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));

    ASSERT_TRUE(ini_write(m_file, "1", "Pass", "secret"));

    struct stat after {};
    ASSERT_EQ(::stat(m_file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(old.readAll().toStdString(), "[1]\na=1\n");
    EXPECT_EQ(ini_read(m_file, "1", "Pass"), "secret");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(QString::fromStdString(m_home.path())).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("train_config.ini")});
}

TEST_F(Ini, OldGbkFileReadsAndIsStoredAsUtf8)
{
    QFile::copy(QString::fromStdString(Testing::dataFile("gbk_config.ini")), QString::fromStdString(m_file));
    ASSERT_FALSE(is_valid_utf8(contents()));

    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string>{"配置", "10001", "20002"}));
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "http://邀请.example/链接?x=1");
    EXPECT_EQ(ini_read(m_file, "10001", "自动领取奖品关键字"), "极速燃油");
    EXPECT_EQ(ini_read(m_file, "10001", "升级列车"), "和谐号");
    EXPECT_EQ(ini_read(m_file, "10001", "Time"), "5");
    EXPECT_EQ(ini_read(m_file, "20002", "首次"), "0");

    ASSERT_TRUE(ini_write(m_file, "20002", "Time", "3"));
    EXPECT_TRUE(is_valid_utf8(contents()));
    EXPECT_EQ(ini_read(m_file, "10001", "自动领取奖品关键字"), "极速燃油");
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "http://邀请.example/链接?x=1");
    EXPECT_EQ(ini_read(m_file, "20002", "Time"), "3");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string>{"配置", "10001", "20002"}));
}

TEST_F(Ini, ByteOrderMarkIsTolerated)
{
    write("\xEF\xBB\xBF[配置]\r\nappParams=v\r\n");
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "v");
    EXPECT_EQ(ini_section_names(m_file), std::vector<std::string>{"配置"});
    ASSERT_TRUE(ini_write(m_file, "配置", "appParams", "w"));
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "w");
}

TEST_F(Ini, UnreadableFilesGiveDefaults)
{
    struct Case
    {
        const char *name;
        std::string bytes;
    };
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919 + 13) % 256);
    const std::vector<Case> cases = {
        {"binary garbage", garbage},
        {"NUL bytes", std::string("[a]\0k=v\n", 8)},
        {"no sections", "just some text\nwithout=section\n"},
        {"empty", ""},
        {"cut-off GBK character", "[a]\nk=\xD6"},
        {"unterminated header", "[a\nk=v\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        EXPECT_EQ(ini_read(m_file, "10001", "Time", "2"), "2");
        (void)ini_section_names(m_file);
        EXPECT_TRUE(ini_write(m_file, "10001", "Time", "7"));
        EXPECT_EQ(ini_read(m_file, "10001", "Time", "2"), "7");
    }

    // A folder where the file should be.
    const std::string folder = m_home.file("folder.ini");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    EXPECT_EQ(ini_read(folder, "10001", "Time", "2"), "2");
    EXPECT_TRUE(ini_section_names(folder).empty());
    EXPECT_FALSE(ini_write(folder, "10001", "Time", "7"));

    // A folder that does not exist.
    EXPECT_FALSE(ini_write(m_home.file("no/such/folder/train_config.ini"), "1", "a", "b"));
}

TEST_F(Ini, FileWithoutReadPermissionIsLeftAlone)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    write("[10001]\nPass=secret\n");
    ASSERT_EQ(::chmod(m_file.c_str(), 0200), 0);
    EXPECT_EQ(ini_read(m_file, "10001", "Pass", "none"), "none");
    EXPECT_TRUE(ini_section_names(m_file).empty());
    // Writing would replace the saved accounts with this one key.
    EXPECT_FALSE(ini_write(m_file, "10001", "Time", "7"));
    ASSERT_EQ(::chmod(m_file.c_str(), 0600), 0);
    EXPECT_EQ(contents(), "[10001]\nPass=secret\n");
}

TEST_F(Ini, LineBreaksCannotPlantKeys)
{
    write("[配置]\nappParams=\n[10001]\nappParams=0\n");
    // An invite link from a server reply, with a line break and a forged key behind it.
    ASSERT_TRUE(ini_write(m_file, "配置", "appParams", "http://x.example/i\r\n[10001]\r\nappParams=1"));
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "http://x.example/i");
    EXPECT_EQ(ini_read(m_file, "10001", "appParams"), "0");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string>{"配置", "10001"}));

    EXPECT_FALSE(ini_write(m_file, "1\n[2", "k", "v"));
    EXPECT_FALSE(ini_write(m_file, "1]x", "k", "v"));
    EXPECT_FALSE(ini_write(m_file, "1", "k\nz", "v"));
    EXPECT_FALSE(ini_write(m_file, "1", "k=z", "v"));
    EXPECT_FALSE(ini_write(m_file, "1", "", "v"));
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string>{"配置", "10001"}));
}

TEST_F(Ini, ConcurrentWritesLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 40;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            for (int k = 0; k < kKeys; ++k)
                ini_write(m_file, "s" + std::to_string(t), "k" + std::to_string(k), std::to_string(t * 1000 + k));
        });
    }
    for (std::thread &w : writers)
        w.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k)
            ASSERT_EQ(ini_read(m_file, "s" + std::to_string(t), "k" + std::to_string(k)), std::to_string(t * 1000 + k));
    }
}

TEST(IniText, Utf8CheckAndGbkConversion)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"ASCII", "abc", true},
        {"Chinese", "中文", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"empty", "", true},
        {"GBK", "\xD6\xD0\xCE\xC4", false},
        {"overlong", "\xC0\x80", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut off", "\xE4\xB8", false},
        {"lone continuation", "\x80", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
    EXPECT_EQ(gb18030_to_utf8("\xD6\xD0\xCE\xC4=abc"), "中文=abc");
    EXPECT_EQ(gb18030_to_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(gb18030_to_utf8("a\xD6"), "a\xEF\xBF\xBD");
}

} // namespace
