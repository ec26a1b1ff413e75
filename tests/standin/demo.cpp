#include "standin/demo.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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

    // Something on every page: friends who play, the daily-login gifts (one of them to be picked,
    // which the bot does by its keyword) and the day's lantern riddles.
    const char *const friends[][3]
        = {{"5353", "李铁柱", "true"}, {"6464", "王小花", "false"}, {"4242", "赵大勇", "true"}};
    for (const auto &[uid, name, vip] : friends) {
        player.friends.push_back(std::string("{\"uid\":\"") + uid + "\",\"qzonename\":\"" + name
            + "\",\"exp\":2400,\"cash\":9000,\"first_name\":\"" + name + "\",\"pic_square\":\"\",\"is_vip\":" + vip
            + ",\"is_year_vip\":false,\"vip_level\":" + (std::string(vip) == "true" ? "3" : "null") + "}");
    }
    player.rewards.canGetNum = 1;
    player.rewards.giveItems = "[{\"id\":\"31\",\"cash\":500},{\"id\":\"32\",\"exp\":50},{\"id\":\"33\",\"wc\":1},"
                               "{\"id\":\"34\",\"cash\":1000},{\"id\":\"35\",\"exp\":80},{\"id\":\"36\",\"cash\":300},"
                               "{\"id\":\"37\",\"exp\":120},{\"id\":\"38\",\"cash\":2000},{\"id\":\"39\",\"exp\":30}]";
    const char *const riddles[][4] = {
        {"千条线，万条线，掉到水里看不见（打一自然现象）", "雨", "雪", "雾"},
        {"有面没有口，有脚没有手，听课它不讲，吃饭它不走（打一家具）", "桌子", "书包", "柜子"},
        {"身穿绿衣裳，肚里水汪汪，生的子儿多，个个黑脸膛（打一水果）", "西瓜", "葡萄", "苹果"},
    };
    for (const auto &[topic, first, second, third] : riddles) {
        GameRiddle riddle;
        riddle.topic = topic;
        riddle.options[0] = first;
        riddle.options[1] = second;
        riddle.options[2] = third;
        riddle.answer = 1;
        player.riddles.list.push_back(riddle);
    }
    return player;
}

// The demo player with count trains of its own; they and the routes are due back dueIn seconds from now.
void replaceTrains(GamePlayer &player, const DemoTrains &trains)
{
    const std::int64_t due = std::int64_t(std::time(nullptr)) + trains.dueIn;
    player.tripSeconds = trains.tripSeconds;
    for (GameRoute &route : player.routes)
        route.arrHere = due;
    const GameTrain model = player.trains.front();
    player.trains.clear();
    for (int i = 1; i <= trains.count; ++i) {
        GameTrain train = model;
        train.id = std::to_string(800000 + i);
        train.oid = std::to_string(500000 + i);
        train.sidx = std::to_string(i);
        train.arrHere = due;
        player.trains.push_back(train);
    }
}

} // namespace

void populateDemoWorld(World &world, const DemoTrains &trains)
{
    for (const DemoAccount &demo : kDemoAccounts) {
        Account account;
        account.password = demo.password;
        account.check = demo.check;
        account.code = demo.code;
        account.imageCode = demo.imageCode;
        // Each account's login hands out a session key of its own, as the real service does.
        account.skey = "@Demo" + std::string(demo.qq);
        // The game application's session that the entry after the login finds.
        account.openid = "DEMOOPENID" + std::string(demo.qq);
        account.openkey = "DEMOOPENKEY" + std::string(demo.qq);
        account.pfkey = "demopfkey";
        account.uid = "7" + std::string(demo.qq);
        account.token = account.uid + "%7C1700000000%7Cdemo";
        account.inviteTime = "1700000123";
        account.inviteKey = "d3m0";
        world.accounts[demo.qq] = account;
        GamePlayer player = playablePlayer(demo.qq);
        if (trains.count > 0)
            replaceTrains(player, trains);
        world.players.byQq[demo.qq] = std::move(player);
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
