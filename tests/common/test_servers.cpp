// servers.ini: what it sets, what falls back to the defaults, and what is reported about it (which
// line and why).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "common/servers.h"
#include "support/testsupport.h"

using namespace Common;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Checks how a server address is judged and how servers.ini becomes the hosts and settings the
// program uses. The address check runs straight from a table. The other tests work in a temporary
// home: a test puts the file in place, reloads the settings, then reads both the list of problems
// and the values that result. The loaded settings live outside the fixture, so a changed file has
// to be followed by a reload before anything is read back.
TEST(ServerHost, HostOrHostAndPort)
{
    struct Case
    {
        const char *value;
        bool valid;
    };
    // The port limits are tried from both sides: 65535 passes and 65536 does not, 1 passes and 0
    // does not. A lenient number parser would read both h:+80 and h:80x as 80, so they must fail
    // here.
    const std::vector<Case> cases = {
        {"check.ptlogin2.qq.com", true},
        {"127.0.0.1:40001", true},
        {"game.example.org:8080", true},
        {"localhost", true},
        {"my_host-1:1", true},
        {"h:65535", true},
        {"[::1]:8080", true},
        {"[::1]", true},
        {"h:0", false},
        {"h:65536", false},
        {"h:", false},
        {"h:80x", false},
        {"h:+80", false},
        {":80", false},
        {"", false},
        {"http://h", false},
        {"h/path", false},
        {"user@h", false},
        {"h?x=1", false},
        {"a b", false},
        {"h:80:90", false},
        {"-h", false},
        {"a..b", false},
        {"[::1", false},
        {"[]:80", false},
        {"[::1]80", false},
        {"[::g]", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(valid_server_host(c.value), c.valid) << c.value;
}

class ServersFile : public ::testing::Test
{
protected:
    // Reloads right after writing, so that the reads that follow see the new text. A test that
    // creates the file in another way has to call the reload itself.
    void write(const std::string &text)
    {
        m_home.writeFile("servers.ini", text);
        reload_server_settings();
    }

    Testing::TempHome m_home;
};

TEST_F(ServersFile, MissingFileIsNoProblem)
{
    // With no file at all the defaults apply silently; a file that exists but is empty is
    // reported, as FileWithoutHostsSection shows.
    EXPECT_THAT(server_settings_problems(), IsEmpty());
    EXPECT_EQ(server_host(Role::QqCheck), "check.ptlogin2.qq.com");
}

TEST_F(ServersFile, GoodFileIsNoProblem)
{
    // Mixes the spellings that must be accepted: CRLF line ends, blanks around the equals sign,
    // and section and key names in either case.
    write("; the stand-ins\r\n[Hosts]\r\nqq_check = 127.0.0.1:40001\r\nGAME_2=game.example.org:8080\r\nmaker=\r\n\r\n"
          "[settings]\r\nsignal_salt=ABCDEFGHIJ0123456789\r\ncontact_mail=me@example.org\r\n");
    EXPECT_THAT(server_settings_problems(), IsEmpty());
    EXPECT_EQ(server_host(Role::QqCheck), "127.0.0.1:40001");
    EXPECT_EQ(server_host(Role::Game2), "game.example.org:8080");
    EXPECT_EQ(server_host(Role::Maker), "www.kovrel.invalid"); // empty: not given
    EXPECT_EQ(program_setting("signal_salt", "x"), "ABCDEFGHIJ0123456789");
}

TEST_F(ServersFile, EachFaultIsNamedWithItsLine)
{
    write("[hosts]\n" // 1
          "qq_check=127.0.0.1:40001\n" // 2
          "qq_chek=127.0.0.1:40002\n" // 3: unknown key
          "game_1=127.0.0.1:0\n" // 4: port out of range
          "game_2=http://evil.example/\n" // 5: not a host
          "just text\n" // 6: no key=value
          "[settings\n" // 7: broken header
          "signal_salt=x\n" // 8: under the broken header
          "[settings]\n" // 9
          "signal_sal=x\n" // 10: unknown setting
          "[extra]\n" // 11: unknown section
          "k=v\n"); // 12: in the unknown section, already named
    EXPECT_THAT(server_settings_problems(),
        ElementsAre(AllOf(HasSubstr("第 3 行"), HasSubstr("qq_chek")),
            AllOf(HasSubstr("第 4 行"), HasSubstr("127.0.0.1:0"), HasSubstr("1 到 65535")),
            AllOf(HasSubstr("第 5 行"), HasSubstr("http://evil.example/")), HasSubstr("第 6 行"), HasSubstr("第 7 行"),
            AllOf(HasSubstr("第 8 行"), HasSubstr("signal_salt")),
            AllOf(HasSubstr("第 10 行"), HasSubstr("signal_sal")), AllOf(HasSubstr("第 11 行"), HasSubstr("[extra]"))));

    // What is wrong falls back to the defaults; what is right is used.
    EXPECT_EQ(server_host(Role::QqCheck), "127.0.0.1:40001");
    EXPECT_EQ(server_host(Role::Game1), "game1.kovrel.invalid");
    EXPECT_EQ(server_host(Role::Game2), "game2.kovrel.invalid");
    EXPECT_EQ(server_base(Role::Game2), "http://game2.kovrel.invalid");
}

TEST_F(ServersFile, FileWithoutHostsSection)
{
    // In the third text the key stands before any section, so its valid address is not used and
    // the default host remains.
    for (const char *text : {"", "[settings]\nsignal_salt=ABCDEFGHIJ0123456789\n", "qq_check=127.0.0.1:1\n"}) {
        SCOPED_TRACE(text);
        write(text);
        const std::vector<std::string> problems = server_settings_problems();
        // Must be an ASSERT: front() on an empty vector is undefined.
        ASSERT_FALSE(problems.empty());
        EXPECT_THAT(problems.front(), HasSubstr("[hosts]"));
        EXPECT_EQ(server_host(Role::QqCheck), "check.ptlogin2.qq.com");
    }
}

// The program never writes servers.ini: a link, or a file someone else keeps for all users, is read.
TEST_F(ServersFile, LinkOrSomeoneElsesFileIsRead)
{
    m_home.writeFile("shared.ini", "[hosts]\nqq_check=127.0.0.1:40001\n");
    ASSERT_EQ(::symlink(m_home.file("shared.ini").c_str(), m_home.serversPath().c_str()), 0);
    // Giving a file away needs root, so a run as another user checks only the link.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(m_home.file("shared.ini").c_str(), 65534, 65534), 0);
    }
    reload_server_settings();
    EXPECT_THAT(server_settings_problems(), IsEmpty());
    EXPECT_EQ(server_host(Role::QqCheck), "127.0.0.1:40001");
}

TEST_F(ServersFile, UnusableFileIsNamed)
{
    // A plain open of a pipe for reading blocks until a writer comes, and none does here, so a
    // reload that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo(m_home.serversPath().c_str(), 0600), 0);
    reload_server_settings();
    EXPECT_THAT(server_settings_problems(), ElementsAre(HasSubstr("命名管道")));
    EXPECT_EQ(server_host(Role::QqCheck), "check.ptlogin2.qq.com");
}

} // namespace
