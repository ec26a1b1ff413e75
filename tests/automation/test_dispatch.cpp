// Sending a train: the duration and countdown texts, the owner's name, and DispatchTrain against the
// stand-in game server (who boards, the bodies of both operations, counters, log lines, the send limit,
// refusals and broken replies).

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "automation/dispatch.h"
#include "automation/traintable.h"
#include "common/servers.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"
#include "standin/standin.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace Automation;

namespace {

const char *const kQq = "30001";
const char *const kTrainDispatch = "/traindb/TrainDispatch";
const char *const kRouteDispatch = "/traindb/LocTrainDispatch";
const char *const kOpenInfo = "/cgi-bin/appstage/userapp_getopeninfo.cgi";

TEST(DispatchTexts, Duration)
{
    struct Case
    {
        int seconds;
        const char *text;
    };
    // Units that are zero are left out, so 172859 seconds read as 2 days and 59 seconds with no
    // hours or minutes. Zero and negative durations give an empty text.
    const Case cases[] = {
        {7199, "1小时59分钟59秒"}, {86400, "1天"}, {61, "1分钟1秒"}, {0, ""}, {-5, ""}, {1, "1秒"}, {60, "1分钟"},
        {3600, "1小时"}, {90061, "1天1小时1分钟1秒"}, {172800 + 59, "2天59秒"}, {86399, "23小时59分钟59秒"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(DispatchTexts, Countdown)
{
    struct Case
    {
        int seconds;
        const char *text;
    };
    // Hours are not carried into days and may grow past two digits: 360000 / 3600 = 100. Each part
    // is padded to at least two digits.
    const Case cases[] = {
        {7199, "01:59:59"}, {5, "00:00:05"}, {360000, "100:00:00"}, {0, "00:00:00"}, {59, "00:00:59"},
        {60, "00:01:00"}, {3599, "00:59:59"}, {3600, "01:00:00"}, {36610, "10:10:10"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatCountdown(c.seconds), c.text) << c.seconds;
}

// Builds a row for a train standing at the station, with a past arrival in arr_here. "null" is a
// text here, as both fields are strings.
std::shared_ptr<TrainRow> makeRow(const char *name, std::int32_t id, std::int32_t oid, int capacity)
{
    auto row = std::make_shared<TrainRow>();
    row->name = name;
    row->id = id;
    row->oid = oid;
    row->capacity = capacity;
    row->arr_here = "1700000000";
    row->arr_or = "null";
    return row;
}

// Adds to the signed-in session two trains, one route and the widgets that show the results of a
// dispatch.
class Dispatch : public Testing::SignedIn
{
protected:
    void SetUp() override
    {
        // Fixed keys let the tests compare whole request bodies as text.
        m_keys.gtk = "5551212";
        m_keys.openid = "D1SPATCHOPENID";
        m_keys.openkey = "D1SPATCHOPENKEY";
        m_keys.uid = "7300";
        m_keys.accessToken = "7300|1700000000|q";
        m_now = std::int64_t(std::time(nullptr));
        StandIn::GamePlayer player;
        // These three values decide the expected results: 20 passengers bring 20 * 3 = 60 EXP and
        // 20 * 20 = 400 coins, and the train is back after 90 seconds.
        player.tripSeconds = 90;
        player.expPerPassenger = 3;
        player.cashPerPassenger = 20;
        player.checkPlatform = true;
        player.sl = "5";
        StandIn::GameTrain train;
        train.id = "8001";
        train.oid = "5001";
        train.arrOrNull = true;
        // An arrival ten seconds in the past means that the train is at the station and may be
        // sent.
        train.arrHere = m_now - 10;
        player.trains.push_back(train);
        // The same object is changed and added again, so the second train keeps the arrival time
        // of the first and differs in its ids and in going home to its owner.
        train.id = "8002";
        train.oid = "5002";
        train.returnsToOwner = true;
        player.trains.push_back(train);
        StandIn::GameRoute route;
        route.id = "700";
        route.arrOrNull = true;
        route.arrHere = m_now - 10;
        player.routes.push_back(route);
        enterGame(player);
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().players.profiles["6464"] = "王小花";
            // Two friends belong to this train, but only the first has a profile, so the owner's
            // name is found only if the first one is taken.
            m_servers.world().players.trainFbuids["5002"] = {"6464", "5353"};
        }
        Session::g_player.sl = "5";
        // This number must come back as lts in the request for a train. The one below is old on
        // purpose, so that taking over the server's value is visible.
        Session::g_player.sync = 1700000500;
        Session::g_player.las = 1699999000;

        m_waiting.setText(QStringLiteral("3列"));
        // The count of waiting trains is kept in the tag as well as in the text, and a dispatch
        // has to change both.
        Common::set_tag_text(&m_waiting, "3");
        m_exp.setText(QStringLiteral("100"));
        m_cash.setText(QStringLiteral("0"));
        m_limit.setText(QStringLiteral("0"));
        // Started only so that a test can see whether the send limit has stopped it.
        m_timer.start(1000);
        set_dispatch_view({&m_waiting, &m_exp, &m_cash, &m_limit, &m_timer});
        Common::set_log_list(&m_log);
    }

    // The view holds pointers to members of this fixture, which are destroyed after the test.
    void TearDown() override { set_dispatch_view({}); }

    // The same platform here and on the server.
    void setPlatform(const std::vector<std::int32_t> &ids)
    {
        Session::g_player.platform_ids = ids;
        Session::g_player.platform_flags.assign(ids.size(), "0");
        editPlayer([&](StandIn::GamePlayer &player) {
            player.platform.clear();
            for (const std::int32_t id : ids)
                player.platform.push_back(std::to_string(id) + "|0");
        });
    }

    // Returns the bodies sent to one path, so a test can check both how many requests there were
    // and what they said.
    std::vector<std::string> bodies(const char *path) const
    {
        std::vector<std::string> out;
        for (const StandIn::RecordedRequest &request : m_servers.requests("game_1", path))
            out.push_back(request.body);
        return out;
    }

    std::int64_t m_now = 0;
    QLineEdit m_waiting;
    QLabel m_exp;
    QLabel m_cash;
    QLineEdit m_limit;
    QTimer m_timer;
};

TEST_F(Dispatch, WhoBoards)
{
    struct Case
    {
        const char *name;
        int capacity;
        std::vector<std::int32_t> platform;
        const char *ct;
        std::vector<std::int32_t> left;
    };
    std::vector<std::int32_t> twentyFive;
    // Twenty passengers for 3, then one each for 60 to 64, as i runs from 20 to 24 and 40 is
    // added.
    for (int i = 0; i < 25; ++i)
        twentyFive.push_back(i < 20 ? 3 : 40 + i);
    const std::vector<std::int32_t> forty(40, 7);
    // With sl 5 the platform is full at 5 * 8 = 40. In the second case 40 passengers do not fill a
    // train for 50, yet all of them leave because the platform is full. In the third the first
    // three board, 86, 3 and 86, and the counts are listed by id and not by arrival.
    const Case cases[] = {
        {"capacity 20 of 25: five stay", 20, twentyFive, "{\"3\":20}", {60, 61, 62, 63, 64}},
        {"a full platform sends all, beyond the capacity", 50, forty, "{\"7\":40}", {}},
        {"kinds counted in ascending id order", 3, {86, 3, 86, 5}, "{\"3\":1,\"86\":2}", {5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session::PlayerData player = Session::initial_player_data();
        player.sl = "5";
        player.platform_ids = c.platform;
        player.platform_flags.assign(c.platform.size(), "0");
        // Only the last passenger is marked, which shows below that a flag stays with its
        // passenger when those in front have boarded.
        player.platform_flags.back() = "1";
        const Boarding boarding = board_train(player, c.capacity);
        EXPECT_EQ(boarding.ct.str(), c.ct);
        EXPECT_EQ(player.platform_ids, c.left);
        ASSERT_EQ(boarding.pl.size(), c.left.size());
        // With nobody left the list is empty and must not be asked for its last element.
        if (!c.left.empty()) {
            EXPECT_EQ(boarding.pl.back(), std::to_string(c.left.back()) + "|1");
        }
    }
}

TEST_F(Dispatch, TrainIsSentAndComesBackLater)
{
    // The first 20 board: 18 for 3 and the two for 86. Those at index 20 to 24 stay, so the 12 at
    // index 22 ends up in the middle of the remaining five.
    std::vector<std::int32_t> platform(25, 3);
    platform[1] = 86;
    platform[2] = 86;
    platform[22] = 12;
    setPlatform(platform);
    const auto row = makeRow("蒸汽机车", 8001, 5001, 20);

    DispatchTrain(*row);

    const std::vector<std::string> sent = bodies(kTrainDispatch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
        "{\"pl\":[\"3|0\",\"3|0\",\"12|0\",\"3|0\",\"3|0\"],\"fbtok\":\"7300|1700000000|q\",\"sid\":8001,"
        "\"tok\":\"T0K3N\",\"ct\":{\"3\":18,\"86\":2},\"oid\":5001,\"openkey\":\"D1SPATCHOPENKEY\","
        "\"openid\":\"D1SPATCHOPENID\",\"lts\":1700000500}");
    const StandIn::GamePlayer server = serverPlayer();
    EXPECT_EQ(server.platformMismatches, 0);
    EXPECT_EQ(server.platform.size(), 5u);
    EXPECT_EQ(Session::g_player.platform_ids, (std::vector<std::int32_t> {3, 3, 12, 3, 3}));

    // The server's reply: 20 passengers x 3 EXP and x 20 coins, back in 90 seconds.
    EXPECT_EQ(Session::g_session.sent_count, 1);
    // The label started at 100, so 60 EXP make 160. The coins started at 0.
    EXPECT_EQ(m_exp.text(), QStringLiteral("160"));
    EXPECT_EQ(m_cash.text(), QStringLiteral("400"));
    EXPECT_EQ(Common::tag_text(&m_waiting), "2");
    EXPECT_EQ(m_waiting.text(), QStringLiteral("2列"));
    // The row takes the new arrival time from the reply, so the train counts as away until then.
    EXPECT_EQ(row->arr_here, std::to_string(server.trains[0].arrHere));
    EXPECT_EQ(row->arr_or, "null");
    EXPECT_EQ(Session::g_player.las, server.las);
    EXPECT_EQ(log(), std::vector<std::string> {"发送一列火车[蒸汽机车]成功! EXP+60 金币+400 约在1分钟30秒后返回。"});
    EXPECT_TRUE(m_timer.isActive()) << "no limit set";
}

TEST_F(Dispatch, RouteGoesByItsOwnOperation)
{
    // Two of the three passengers fit, so 7 stays behind. The row has oid 0, and the request names
    // the route by ltid, without sid, oid or lts.
    setPlatform({5, 6, 7});
    const auto row = makeRow("和谐号", 700, 0, 2);

    DispatchTrain(*row);

    EXPECT_TRUE(bodies(kTrainDispatch).empty());
    const std::vector<std::string> sent = bodies(kRouteDispatch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
        "{\"fbtok\":\"7300|1700000000|q\",\"ct\":{\"5\":1,\"6\":1},\"openid\":\"D1SPATCHOPENID\",\"tok\":\"T0K3N\","
        "\"ltid\":700,\"openkey\":\"D1SPATCHOPENKEY\",\"pl\":[\"7|0\"]}");
    EXPECT_EQ(Session::g_session.sent_count, 1);
    EXPECT_EQ(row->arr_here, std::to_string(serverPlayer().routes[0].arrHere));
}

TEST_F(Dispatch, FriendsTrainGoesHomeToItsOwner)
{
    setPlatform({3, 3, 3, 3});
    const auto row = makeRow("东风4型", 8002, 5002, 4);

    DispatchTrain(*row);

    // The train does not come back, so the row has no arrival time here. The log names the owner
    // instead of a duration.
    EXPECT_EQ(row->arr_here, "null");
    EXPECT_EQ(row->arr_or, "0");
    EXPECT_TRUE(serverPlayer().trains.size() == 1u) << "the train left the player's list";
    EXPECT_EQ(log(), std::vector<std::string> {"发送一列火车[东风4型]成功! EXP+12 金币+80 列车归回好友[王小花]。"});
    // The owner is asked of the server: the train's friends, then the first friend's profile.
    const auto details = m_servers.requests("game_1", "/traindb/TrainDetailsList");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].body,
        "{\"fbtok\":\"7300|1700000000|q\",\"openkey\":\"D1SPATCHOPENKEY\",\"openid\":\"D1SPATCHOPENID\","
        "\"tok\":\"T0K3N\",\"oids\":[5002]}");
    const auto profiles = m_servers.requests("game_1", "/traindb/ProfilesList");
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].body, "{\"ids\":[\"6464\"],\"fbtok\":\"7300|1700000000|q\"}");
}

// The same reply cut short: the server has sent the train home, but the program cannot know it from
// this answer, so it claims nothing.
TEST_F(Dispatch, CutReplyOfATrainGoingHomeIsNoSuccess)
{
    // Four passengers fill the train, so the request does go out, and only the cut reply keeps the
    // row and the counters as they were.
    setPlatform({3, 3, 3, 3});
    const auto row = makeRow("东风4型", 8002, 5002, 4);
    const std::string arrHere = row->arr_here;
    const std::string arrOr = row->arr_or;
    m_servers.inject("game_1", kTrainDispatch, StandIn::Fault::Truncated);

    DispatchTrain(*row);

    EXPECT_TRUE(log().empty());
    EXPECT_EQ(Session::g_session.sent_count, 0);
    EXPECT_EQ(m_exp.text(), QStringLiteral("100"));
    EXPECT_EQ(row->arr_here, arrHere);
    EXPECT_EQ(row->arr_or, arrOr);
    EXPECT_EQ(m_servers.count("game_1", "/traindb/TrainDetailsList"), 0) << "no owner looked up";
}

TEST_F(Dispatch, OwnerName)
{
    EXPECT_EQ(TrainOwnerName(0), "");
    EXPECT_EQ(TrainOwnerName(-4), "");
    // The two calls above must be answered without the server, since neither 0 nor a negative
    // number names an owner.
    EXPECT_EQ(m_servers.requests().size(), 0u) << "no owner, no request";
    EXPECT_EQ(TrainOwnerName(5002), "王小花");
    EXPECT_EQ(TrainOwnerName(5001), "") << "no friends on the route";
    // The same id gave a name a moment ago. An unreadable profile reply now gives an empty text,
    // so the earlier name is not reused.
    m_servers.inject("game_1", "/traindb/ProfilesList", StandIn::Fault::Garbage);
    EXPECT_EQ(TrainOwnerName(5002), "");
}

TEST_F(Dispatch, NotReadyTrainSendsNothing)
{
    // Three passengers cannot fill a train for four, and the platform is far from its limit of 40,
    // so the train waits and nobody boards.
    setPlatform({3, 3, 3});
    const auto row = makeRow("蒸汽机车", 8001, 5001, 4);
    DispatchTrain(*row);
    EXPECT_EQ(m_servers.requests().size(), 0u);
    EXPECT_EQ(Session::g_player.platform_ids.size(), 3u);
    EXPECT_EQ(Session::g_session.sent_count, 0);
}

// A platform level from the server whose limit (sl x 8) leaves the int range: the platform is not
// full, so a train that the platform cannot fill stays.
TEST_F(Dispatch, PlatformLevelBeyondTheIntRange)
{
    struct Case
    {
        const char *sl;
        std::vector<std::int32_t> platform;
    };
    // Each limit would look plausible if cut to 32 bits. 268435456 * 8 is 2^31, which would turn
    // negative and make three passengers look like a full platform; 536870912 * 8 is 2^32, which
    // would become 0 and make even an empty platform look full.
    const Case cases[] = {
        {"268435456", {3, 3, 3}},
        {"536870912", {}},
        {"2147483647", {3}},
        {"-268435457", {3, 3}},
        {"1e99", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sl);
        Session::PlayerData player = Session::initial_player_data();
        player.sl = c.sl;
        player.platform_ids = c.platform;
        player.platform_flags.assign(c.platform.size(), "0");
        // The rule is tried first on its own player, then through DispatchTrain, where nothing may
        // reach the server either.
        EXPECT_EQ(board_train(player, 4).boarded, 0);
        EXPECT_EQ(player.platform_ids, c.platform);

        m_servers.clearRequests();
        setPlatform(c.platform);
        Session::g_player.sl = c.sl;
        DispatchTrain(*makeRow("蒸汽机车", 8001, 5001, 4));
        EXPECT_EQ(m_servers.requests().size(), 0u);
        EXPECT_EQ(Session::g_player.platform_ids, c.platform);
    }
}

TEST_F(Dispatch, SendLimitStopsTheBot)
{
    struct Case
    {
        const char *limit;
        int sentBefore;
        bool stops;
    };
    // The bot stops when the count after this dispatch reaches the limit or is already past it: 2
    // + 1 = 3 stops at 3, and 7 + 1 = 8 stops at 1. Zero, a negative number or a text that is no
    // number means no limit.
    const Case cases[] = {
        {"3", 2, true}, {"3", 0, false}, {"0", 50, false}, {"1", 7, true}, {"abc", 9, false}, {"-2", 9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.limit) + " after " + std::to_string(c.sentBefore));
        {
            std::lock_guard lock(m_servers.worldMutex());
            // The dispatch of the previous case sent this train away for 90 seconds, so it is
            // brought back to the station first.
            m_servers.world().players.byQq[kQq].trains[0].arrHere = m_now - 10;
        }
        setPlatform({3, 3});
        Session::g_session.sent_count = c.sentBefore;
        m_limit.setText(QString::fromUtf8(c.limit));
        // A case that reached its limit has stopped the timer, so it must run again before the
        // next one.
        m_timer.start(1000);
        const auto row = makeRow("蒸汽机车", 8001, 5001, 2);
        DispatchTrain(*row);
        EXPECT_EQ(Session::g_session.sent_count, c.sentBefore + 1);
        EXPECT_EQ(m_timer.isActive(), !c.stops);
    }
}

TEST_F(Dispatch, RefusedOrBrokenReplyChangesNoCounter)
{
    struct Case
    {
        const char *name;
        bool trainAway; // the server does not have the train at the station: it refuses
        StandIn::Fault fault;
        bool injected;
        bool repairs; // the refusal is taken for a lost session and the session is repaired
    };
    // A refusal, a reply that is not JSON and a server error lead to a session repair. Empty,
    // dropped and cut replies do not. In the first case nothing is injected and the fault given
    // there is unused; the refusal comes from the train being away.
    const Case cases[] = {
        {"refused", true, StandIn::Fault::Empty, false, true},
        {"empty reply", false, StandIn::Fault::Empty, true, false},
        {"not JSON", false, StandIn::Fault::Garbage, true, true},
        {"server error", false, StandIn::Fault::ServerError, true, true},
        {"connection dropped", false, StandIn::Fault::Dropped, true, false},
        // The server sent the train, but the reply came cut short: nothing in it can be believed.
        {"cut short", false, StandIn::Fault::Truncated, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(m_servers.worldMutex());
            m_servers.world().players.byQq[kQq].trains[0].arrHere = c.trainAway ? m_now + 500 : m_now - 10;
        }
        // The count of repair requests below covers this case only because the earlier requests
        // are dropped here.
        m_servers.clearRequests();
        m_log.clear();
        // Until the dispatch is over: a dropped kept connection is tried once more on a new one.
        if (c.injected)
            m_servers.inject("game_1", kTrainDispatch, c.fault, -1);
        // Three passengers fill the train and 4 stays behind, so the check after the dispatch can
        // tell boarding from an emptied platform.
        setPlatform({3, 3, 3, 4});
        const auto row = makeRow("蒸汽机车", 8001, 5001, 3);

        DispatchTrain(*row);
        m_servers.clearFaults();

        EXPECT_EQ(Session::g_session.sent_count, 0);
        EXPECT_EQ(m_exp.text(), QStringLiteral("100"));
        EXPECT_EQ(Common::tag_text(&m_waiting), "3");
        EXPECT_EQ(m_log.count(), 0);
        EXPECT_EQ(row->arr_here, "1700000000");
        // The boarded passengers are gone from the local platform whatever the answer.
        EXPECT_EQ(Session::g_player.platform_ids, std::vector<std::int32_t> {4});
        EXPECT_EQ(m_servers.count("qq_appsupport", kOpenInfo) > 0, c.repairs);
        // A repaired session has new keys: the next dispatch must use them.
        if (c.repairs) {
            std::lock_guard lock(m_servers.worldMutex());
            EXPECT_EQ(Session::g_session.openid, m_servers.world().accounts[kQq].openid);
        }
        m_servers.clearFaults();
    }
}

} // namespace
