// The login request's pieces: g_tk from the session key, the server's message in a refused login, the
// hashed password and the login address.

#include <gtest/gtest.h>

#include <string>

#include "common/servers.h"
#include "common/ui/messagebox.h"
#include "session/ptlogin.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

// Checks the pure steps of a login against fixed values: the hash of the session key, the message
// taken from a refusal, the password hash and the finished address. No server is contacted; only
// the address depends on the server settings, which its test loads from a temporary folder. A
// missing session key is fatal, and the tests see that as a ProgramEnded exception after the
// message box.
TEST(ComputeGtk, HashesTheSessionKey)
{
    struct Case
    {
        const char *name;
        std::string cookies;
        const char *gtk;
    };
    // The hash starts at 5381 and for each UTF-16 code unit multiplies by 33 and adds the unit:
    // the key "a" gives 5381 * 33 + 97 = 177670. Only the low 31 bits are kept: the key with the
    // clef symbol adds 0xD834 and 0xDD1E separately, reaches 6445882929 and ends as 3431985.
    const Case cases[] = {
        {"skey first (the leading blank is added)", "skey=@AbCdEf12; uin=o10001", "691920125"},
        {"skey in the middle", "uin=o10001; skey=@xY9kLm3Q; ptcz=5f0c", "533037207"},
        {"skey last without ';'", "uin=o10001; skey=@AbCdEf12", "691920125"},
        {"not a cookie whose name ends in skey", "myskey=zzz; skey=a; b=1", "177670"},
        {"response header block",
            "HTTP/1.1 200 OK\r\nSet-Cookie: uin=o10001; PATH=/;\r\nSet-Cookie: skey=@AbCdEf12; PATH=/;\r\n"
            "Set-Cookie: ptcz=5f0c; PATH=/;\r\n\r\n",
            "691920125"},
        // Cookie values never span lines: a cookie without attributes ends at its line.
        {"header line without ';'", "Set-Cookie: skey=@AbCdEf12\r\nSet-Cookie: ptcz=5f0c; PATH=/;\r\n", "691920125"},
        {"non-ASCII: UTF-16 code units", "skey=@中文Ab;", "957564796"},
        {"outside the BMP: two code units", "skey=@𝄞Z;", "3431985"},
        {"wraps around 2^32 many times", "skey=@" + std::string(40, 'Z') + ";", "1859204085"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComputeGtk(c.cookies), c.gtk);
    }
}

TEST(ComputeGtk, NoSessionKeyEndsTheProgram)
{
    // A cookie that is present but empty counts as no key, just like one that is absent.
    for (const std::string cookies : {"", "uin=o10001; ptcz=5f0c", "skey=; uin=o10001", "HTTP/1.1 200 OK\r\n\r\n"}) {
        SCOPED_TRACE(cookies);
        // The record of shown boxes is shared, so it is cleared to leave only the message of this
        // row.
        Common::MessageBoxScript::clear();
        EXPECT_THROW(ComputeGtk(cookies), Testing::ProgramEnded);
        EXPECT_EQ(Common::MessageBoxScript::shown(),
            std::vector<std::string> {"程序发生错误! 几率 1% 这也碰到 请联系管理员!"});
    }
}

// The message is what follows the last ',' separator, less a fixed five bytes for the closing
// quote, bracket, semicolon and line break. Without the line break "abcdef');" has nine bytes, so
// four remain: "abcd". When five or fewer follow the separator, the result is empty.
TEST(LoginReply, RefusalMessage)
{
    struct Case
    {
        const char *name;
        std::string reply;
        const char *message;
    };
    const Case cases[] = {
        {"wrong code", "ptuiCB('4','0','','0','您输入的验证码有误，请重试。');\r\n", "您输入的验证码有误，请重试。"},
        {"wrong password", "ptuiCB('4','0','','0','您输入的帐号或密码不正确，请重新输入。');\r\n",
            "您输入的帐号或密码不正确，请重新输入。"},
        // Without the line break the last two bytes of the message are cut, as the count says.
        {"no line break", "ptuiCB('4','0','','0','abcdef');", "abcd"},
        {"empty reply", "", ""},
        {"no separator", "<html>502 Bad Gateway</html>", ""},
        {"separator only", "','", ""},
        {"too short for the count", "x','ab');", ""},
        {"separator at the very end", "ptuiCB('4','", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(login_refusal_message(c.reply), c.message);
    }
}

TEST(LoginRequest, HashesThePasswordWithTheCode)
{
    struct Case
    {
        const char *password;
        const char *code;
        const char *p; // md5(md5_3(password) + upper(code)), one byte per UTF-16 code unit
    };
    // An empty password is hashed like any other and still gives 32 digits.
    const Case cases[] = {
        {"p1", "!QWE", "9E394A4222158A7EE0E526A09845B9BD"},
        {"Secr3t-密码", "xy3z", "217CD78A61C4441B9579E890C02B28BC"}, // the code is upper-cased
        {"", "K7PQ", "5DD37A62FA5C969D8FE3357E5CA545F9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(login_password_hash(c.password, c.code), c.p);
    }
}

TEST(LoginRequest, Address)
{
    {
        Testing::TempHome home;
        // Both hosts carry a port: the first begins the address, the second sits inside the u1
        // value, where its colon has to appear as %3A.
        home.writeFile("servers.ini", "[hosts]\nqq_login=127.0.0.1:4000\nqzone_imgcache=img.example:81\n");
        Common::reload_server_settings();
        EXPECT_EQ(login_url("10001", "9E394A4222158A7EE0E526A09845B9BD", "!QWE"),
            "http://127.0.0.1:4000/login?u=10001&p=9E394A4222158A7EE0E526A09845B9BD&verifycode=!QWE&aid=15000101"
            "&u1=http%3A%2F%2Fimg.example%3A81%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone"
            "&ptredirect=1&h=1&from_ui=1&dumy=&fp=loginerroralert&action=4-4-25516");
        // Typed text stays inside its own value.
        EXPECT_EQ(login_url("1 2&x=y", "P", "a&b=c"),
            "http://127.0.0.1:4000/login?u=1%202%26x%3Dy&p=P&verifycode=a%26b%3Dc&aid=15000101"
            "&u1=http%3A%2F%2Fimg.example%3A81%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%3Dizone"
            "&ptredirect=1&h=1&from_ui=1&dumy=&fp=loginerroralert&action=4-4-25516");
    }
    Common::reload_server_settings(); // forget the hosts of the removed folder
}

} // namespace
