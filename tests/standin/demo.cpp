#include "standin/demo.h"

#include <ctime>
#include <filesystem>
#include <vector>

#include "common/ini.h"
#include "session/globals.h"
#include "standin/standin_data.h"

namespace StandIn {

namespace {

struct DemoAccount
{
    const char *qq;
    const char *password;
    CheckMode check;
    const char *code;
    const char *imageCode;
    const char *description;
};

constexpr DemoAccount kDemoAccounts[] = {
    {"10001", "demo10001", CheckMode::AutoCode, "!QWE", "ABCD", "logs in without a code"},
    {"10002", "demo10002", CheckMode::Code, "K7PQ", "ABCD", "code filled in"},
    {"10003", "demo10003", CheckMode::Image, "!QWE", "XY3Z", "verification image"},
};

// A player whose trains and routes are at the station and come back a minute and a half after they
// were sent, so a signed-in demo account sees the bot play at once.
GamePlayer playablePlayer(const std::string &qq)
{
    GamePlayer player = demoPlayer();
    player.name = "演示镇长" + qq;
    player.platform.clear();
    player.tripSeconds = 90;
    const std::int64_t now = std::time(nullptr);
    for (GameRoute &route : player.routes) {
        route.arrOrNull = true;
        route.arrHere = now - 60;
    }
    for (GameTrain &train : player.trains) {
        train.arrOrNull = true;
        train.arrHere = now - 30;
    }
    // The last one belongs to a friend and goes home to its owner once sent.
    player.trains.back().returnsToOwner = true;
    return player;
}

} // namespace

void populateDemoWorld(World &world)
{
    for (const DemoAccount &demo : kDemoAccounts) {
        Account account;
        account.password = demo.password;
        account.check = demo.check;
        account.code = demo.code;
        account.imageCode = demo.imageCode;
        // The game application's session that the entry after the login finds.
        account.openid = "DEMOOPENID" + std::string(demo.qq);
        account.openkey = "DEMOOPENKEY" + std::string(demo.qq);
        account.pfkey = "demopfkey";
        account.uid = "7" + std::string(demo.qq);
        account.token = account.uid + "%7C1700000000%7Cdemo";
        account.inviteTime = "1700000123";
        account.inviteKey = "d3m0";
        world.accounts[demo.qq] = account;
        world.players.byQq[demo.qq] = playablePlayer(demo.qq);
    }
    world.players.profiles = {{"5353", "李铁柱"}, {"6464", "王小花"}};
    world.players.trainFbuids["5003"] = {"5353", "6464"};
}

void seedDemoConfig(const std::string &path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error) || error)
        return;
    std::vector<Common::IniEntry> entries {{"配置", "appParams", ""}};
    for (const DemoAccount &demo : kDemoAccounts) {
        entries.push_back({demo.qq, "进行线路", "1"});
        // Remembered as a login remembers it: a new user picks the account and clicks 登录.
        entries.push_back({demo.qq, "Pass", Session::remembered_password(demo.password)});
    }
    Common::ini_write_all(path, entries);
}

std::string demoAccountsText()
{
    std::string text;
    for (const DemoAccount &demo : kDemoAccounts) {
        if (!text.empty())
            text += "; ";
        text += std::string(demo.qq) + " / " + demo.password + " (" + demo.description + ")";
    }
    return text;
}

} // namespace StandIn
