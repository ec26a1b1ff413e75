// The account check of the QQ login service: reading its replies, the addresses it is asked at, and
// the check against the stand-in, including replies that are empty or not a check reply at all.

#include <gtest/gtest.h>

#include <string>

#include "common/servers.h"
#include "common/ui/picture.h"
#include "session/ptlogin.h"
#include "standin/standin.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

TEST(PtloginReply, ReadsTheCode)
{
    struct Case
    {
        const char *name;
        std::string reply;
        const char *code;
        bool needsImage;
        bool instantLogin;
    };
    const Case cases[] = {
        {"typed code", "ptui_checkVC('0','K7PQ','\\x00\\x00\\x00\\x00\\x00\\x00\\x27\\x11');\r\n", "K7PQ", false,
            false},
        {"code without image", "ptui_checkVC('0','!QWE','\\x00\\x00\\x00\\x00\\x00\\x00\\x27\\x11');\r\n", "!QWE",
            false, true},
        {"image token", "ptui_checkVC('1','e02a1a61a06ffa9c4d1e','\\x00');", "e02a1a61a06ffa9c4d1e", true, false},
        {"empty reply", "", "", true, false},
        {"cut short after the code", "ptui_checkVC('0','K7PQ", "", true, false},
        {"no call at all", "<html>502 Bad Gateway</html>", "", true, false},
        {"empty code", "ptui_checkVC('0','','\\x00');", "", true, false},
        {"three characters", "ptui_checkVC('0','!QW','\\x00');", "!QW", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = check_reply_code(c.reply);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(code_needs_image(code), c.needsImage);
        EXPECT_EQ(code_allows_instant_login(code), c.instantLogin);
    }
}

class PtloginCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers.writeServersIni(m_home.serversPath());
        Common::reload_server_settings();
        std::lock_guard lock(m_servers.worldMutex());
        auto &accounts = m_servers.world().accounts;
        accounts["10001"] = {"p1", StandIn::CheckMode::AutoCode, "!QWE", "ABCD"};
        accounts["10002"] = {"p2", StandIn::CheckMode::Code, "K7PQ", "ABCD"};
        accounts["10003"] = {"p3", StandIn::CheckMode::Image, "!QWE", "XY3Z"};
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

TEST_F(PtloginCheck, AddressesCarryTheAccountAsOneQueryValue)
{
    EXPECT_EQ(check_url("10001"), m_servers.base("qq_check") + "/check?uin=10001&appid=15000101");
    EXPECT_EQ(captcha_url("10001"), m_servers.base("qq_captcha") + "/getimage?aid=15000101&uin=10001");
    EXPECT_EQ(logout_url(""), m_servers.base("qq_friends") + "/passport.php?action=logout&end&uin=");

    // Typed text that would otherwise add query keys, end the path or split the request line.
    const std::string odd = "1 2&appid=9#x/?%\r\n中";
    request_account_check(odd);
    const auto checks = m_servers.requests("qq_check", "/check");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].param("uin"), odd);
    EXPECT_EQ(checks[0].param("appid"), "15000101");
    const auto images = m_servers.requests("qq_captcha", "/getimage");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].param("uin"), odd);
    EXPECT_EQ(images[0].param("aid"), "15000101");
}

TEST_F(PtloginCheck, AnswersByTheAccount)
{
    struct Case
    {
        const char *qq;
        const char *code;
        bool image;
    };
    const Case cases[] = {
        {"10002", "K7PQ", false}, {"10001", "!QWE", false}, {"10003", "", true},
        {"99999", "", true}, // unknown to the service
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qq);
        m_servers.clearRequests();
        const AccountCheck check = request_account_check(c.qq);
        EXPECT_EQ(check.code, c.code);
        EXPECT_EQ(check.imageRequested, c.image);
        EXPECT_EQ(m_servers.count("qq_check", "/check"), 1);
        EXPECT_EQ(m_servers.count("qq_captcha", "/getimage"), c.image ? 1 : 0);
        if (c.image) {
            const QImage image = Common::decode_jpeg(check.image);
            EXPECT_FALSE(image.isNull());
        } else {
            EXPECT_TRUE(check.image.empty());
        }
    }
}

TEST_F(PtloginCheck, BadRepliesEndInAnImageOrNothing)
{
    struct Case
    {
        const char *name;
        const char *role;
        const char *path;
        StandIn::Fault fault;
        bool imageDecodes;
    };
    // Account 10002 would get a typed code: a failed check must not hand out a code nonetheless.
    const Case cases[] = {
        {"empty check reply", "qq_check", "/check", StandIn::Fault::Empty, true},
        {"garbage check reply", "qq_check", "/check", StandIn::Fault::Garbage, true},
        {"empty image", "qq_captcha", "/getimage", StandIn::Fault::Empty, false},
        {"image not a JPEG", "qq_captcha", "/getimage", StandIn::Fault::Garbage, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_servers.clearFaults();
        m_servers.inject(c.role, c.path, c.fault);
        const std::string qq = std::string(c.role) == "qq_check" ? "10002" : "10003";
        const AccountCheck check = request_account_check(qq);
        EXPECT_EQ(check.code, "");
        EXPECT_TRUE(check.imageRequested);
        EXPECT_EQ(!Common::decode_jpeg(check.image).isNull(), c.imageDecodes);
    }
}

} // namespace
