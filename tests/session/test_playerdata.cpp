// Player data against the stand-in: every field of the record, the widgets and the log, the platform
// entries (and the banned account), the getTrainsData fallback, the train id batches, the server clock
// offset, replies that are not what they should be, the MyDataList retries, and a refresh on a worker
// thread while the GUI thread goes on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include "common/clock.h"
#include "common/ending.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/sessionlife.h"
#include "common/threads.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "standin/standin.h"
#include "standin/standin_data.h"
#include "support/faultwindow.h"
#include "support/gamesession.h"
#include "support/heartbeat.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

// The tests come in two kinds. Those on build_player_data hand it a reply string and look only at
// the value returned, while the PlayerDataLoad ones run RefreshPlayerData against a local server
// and look at the record, globals, widgets and log it fills. The two paths are the keys for
// request counts, recorded bodies and injected faults, so one spelling serves all three.
const char *const kMyData = "/traindb/MyDataList";
const char *const kTrainsData = "/traindb/getTrainsData";

// The callback hands back trainsReply whatever it is asked. With the default empty string, a reply
// that has no "trs" therefore ends with no trains.
PlayerDataBuild build(const std::string &reply, const std::string &trainsReply = {})
{
    return build_player_data(reply, [&](const std::string &) { return trainsReply; }, {false, false});
}

// A seed after which the first draw of random_int(1000, 2000) is the given limit.
unsigned seedForLimit(int limit)
{
    // The search has no upper bound, so a limit outside 1000 to 2000 would keep it running. It
    // also uses up the draw it tests: the caller must seed again with the returned number to get
    // that draw back.
    for (unsigned seed = 1;; ++seed) {
        Common::random_seed(seed);
        if (Common::random_int(1000, 2000) == limit)
            return seed;
    }
}

// Both ends are included: oidRange(1, 3) gives "500001,500002,500003", the oids that
// generatedPlayer numbers from 500001.
std::string oidRange(int first, int last)
{
    std::string out;
    for (int i = first; i <= last; ++i)
        out += (out.empty() ? "" : ",") + std::to_string(500000 + i);
    return out;
}

TEST(PlayerDataBuild, PlatformEntries)
{
    struct Case
    {
        const char *name;
        std::string pl;
        std::vector<std::int32_t> ids;
        std::vector<std::string> flags;
        bool banned;
    };
    // An entry is split at the bar into id and flag, and a missing flag reads "0": "7" gives id 7
    // with flag "0". An id that is 0 or missing marks the account as banned, whereas an empty list
    // or a value that is no list just gives no platforms.
    const Case cases[] = {
        {"with and without flags", R"(["12|1","7","30|0"])", {12, 7, 30}, {"1", "0", "0"}, false},
        {"trailing empty piece dropped", R"(["12|"])", {12}, {"0"}, false},
        {"numbers", R"([12,"5|1"])", {12, 5}, {"0", "1"}, false},
        {"empty list", "[]", {}, {}, false},
        {"not a list", R"("12|1")", {}, {}, false},
        {"id 0", R"(["12|1","0|1"])", {}, {}, true},
        {"no id", R"(["|1"])", {}, {}, true},
        {"empty entry", R"([""])", {}, {}, true},
        {"null entry", "[null]", {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply carries one train after the platform list, so a reader that went on past a
        // banned entry would show up as a record with a train in it.
        const PlayerDataBuild b = build(R"({"res":0,"cr":{"mr":{"pl":)" + c.pl + R"(}},"trs":[{"oid":1}]})");
        EXPECT_EQ(b.banned, c.banned);
        // Banned rows are checked for the stop alone. Their empty id and flag lists are fillers
        // that are not compared.
        if (c.banned) {
            EXPECT_TRUE(b.record.trains.empty()) << "nothing is read after the platform";
            continue;
        }
        EXPECT_EQ(b.record.platform_ids, c.ids);
        EXPECT_EQ(b.record.platform_flags, c.flags);
    }
}

TEST(PlayerDataBuild, ItemPositionsAndNumbers)
{
    struct Case
    {
        const char *pos;
        std::int32_t x, y;
    };
    // A position needs exactly two parts, so "35" and "1,2,3" both give 0,0. Fractions are cut
    // toward zero (3.9 to 3, -2.5 to -2), finite numbers too large for 32 bits stop at the limits,
    // and nan or inf becomes 0.
    const Case cases[] = {
        {"\"35,17\"", 35, 17}, {"\"3.9,-2.5\"", 3, -2}, {"\"35\"", 0, 0}, {"\"1,2,3\"", 0, 0},
        {"\"\"", 0, 0}, {"null", 0, 0}, {"{\"x\":1}", 0, 0}, {"\"1e20,-1e20\"", INT32_MAX, INT32_MIN},
        {"\"nan,inf\"", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pos);
        // Each pos brings its own quotes, which lets the same template hold null and an object as
        // well as strings.
        const PlayerDataBuild b = build(std::string(R"({"res":0,"its":[{"pos":)") + c.pos + "}]}");
        ASSERT_EQ(b.record.items.size(), 1u);
        EXPECT_EQ(b.record.items[0].pos.x, c.x);
        EXPECT_EQ(b.record.items[0].pos.y, c.y);
    }
    // Wrong types are read leniently: hc as the text "-7.9" is still cut to -7, and the string
    // fields take the JSON text of whatever stands there. A null src becomes empty, but an absent
    // ht reads "null".
    const PlayerDataBuild b = build(R"({"res":0,"its":[{"hc":"-7.9","id":12,"pid":true,"src":null,"pt":[1]},{"hc":1e300}]})");
    ASSERT_EQ(b.record.items.size(), 2u);
    EXPECT_EQ(b.record.items[0].hc, -7);
    EXPECT_EQ(b.record.items[0].id, "12") << "a number's text";
    EXPECT_EQ(b.record.items[0].pid, "true");
    EXPECT_EQ(b.record.items[0].src, "");
    EXPECT_EQ(b.record.items[0].pt, "[ 1 ]") << "quotes removed: an upgrade sends it back";
    EXPECT_EQ(b.record.items[0].ht, "null") << "absent, quotes removed";
    EXPECT_EQ(b.record.items[1].hc, INT32_MAX);
}

TEST(PlayerDataBuild, SyncLasAndOffset)
{
    struct Case
    {
        const char *name;
        std::string members;
        std::int32_t sync, las;
    };
    // las falls back to the value taken for sync when it is 0 or absent. The two differ on text:
    // las accepts "1600000000", while sync given as text counts as 0.
    const Case cases[] = {
        {"integer sync, las given", R"("sync":1700000000,"las":1699999000)", 1700000000, 1699999000},
        {"las 0", R"("sync":1700000000,"las":0)", 1700000000, 1700000000},
        {"las absent", R"("sync":1700000000)", 1700000000, 1700000000},
        {"las as text", R"("sync":1700000000,"las":"1600000000")", 1700000000, 1600000000},
        {"double sync", R"("sync":1700000000.9)", 1700000000, 1700000000},
        {"negative double", R"("sync":-3.7)", -3, -3},
        {"sync as text", R"("sync":"1700000000")", 0, 0},
        {"sync huge", R"("sync":99999999999999)", INT32_MAX, INT32_MAX},
        {"sync absent", R"("x":1)", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The local clock is read on both sides of the call because the build reads it somewhere
        // in between. The offset is sync minus that reading, so it lies between sync - after and
        // sync - before.
        const std::int64_t before = Common::UnixNow();
        const PlayerDataBuild b = build("{\"res\":0," + c.members + "}");
        const std::int64_t after = Common::UnixNow();
        EXPECT_EQ(b.record.sync, c.sync);
        EXPECT_EQ(b.record.las, c.las);
        EXPECT_LE(b.server_time_offset, std::int64_t(c.sync) - before);
        // The floor at INT32_MIN allows for an offset held to 32 bits when sync lies very far
        // behind the clock.
        EXPECT_GE(b.server_time_offset, std::max<std::int64_t>(INT32_MIN, std::int64_t(c.sync) - after));
    }
}

TEST(PlayerDataBuild, YearVipOnlyWhenBothFlagsStandTogether)
{
    struct Case
    {
        const char *reply;
        bool vip;
    };
    // The decision rests on the raw bytes, not on the parsed object: both flags true, is_vip
    // first, nothing between them but one comma, and a comma after. A single added space or a
    // swapped order gives false.
    const Case cases[] = {
        {R"({"res":0,"u":{"is_vip":true,"is_year_vip":true,"l":1}})", true},
        {R"({"res":0,"u":{"is_year_vip":true,"is_vip":true,"l":1}})", false},
        {R"({"res":0,"u":{"is_vip":true, "is_year_vip":true,"l":1}})", false},
        {R"({"res":0,"u":{"is_vip":true,"is_year_vip":false,"l":1}})", false},
        {R"({"res":0,"u":{"is_vip":true,"is_year_vip":true}})", false}, // no comma after
        {R"({"res":0,"u":{"is_vip":true,"is_year_vip":true,)", true},    // not JSON: the bytes decide
    };
    for (const Case &c : cases)
        EXPECT_EQ(build(c.reply).year_vip, c.vip) << c.reply;
}

TEST(PlayerDataBuild, TrainBatches)
{
    // Both replies are built before any seeding, so making them cannot use up the draw that the
    // next build depends on.
    StandIn::GamePlayer player = StandIn::generatedPlayer(2500, 0, 0);
    const std::string reply2500 = StandIn::myDataListReply(player, 1700000000);
    player.trains.resize(1000);
    const std::string reply1000 = StandIn::myDataListReply(player, 1700000000);

    // The first draw sets the size of the first batch. With 1700, the 2500 trains split into 1 to
    // 1700 and the 800 left over, which fit under any second limit since the smallest is 1000.
    Common::random_seed(seedForLimit(1700));
    PlayerDataBuild b = build(reply2500);
    EXPECT_EQ(b.train_oid_batches, (std::vector<std::string>{oidRange(1, 1700), oidRange(1701, 2500)}));
    EXPECT_EQ(b.record.trains.size(), 2500u);

    // The count equals the limit here: 1000 trains at a limit of 1000 make one full batch, with no
    // empty one after it.
    Common::random_seed(seedForLimit(1000));
    b = build(reply1000);
    EXPECT_EQ(b.train_oid_batches, std::vector<std::string>{oidRange(1, 1000)});

    // Random batch sizes from 1000 to 2000, the last batch holding whatever is left.
    player = StandIn::generatedPlayer(9000, 0, 0);
    // No seed is chosen for this run, so the exact cuts are unknown and only the size bounds and
    // the rejoined order can be checked. 9000 trains give between 5 and 9 batches.
    Common::random_seed();
    b = build(StandIn::myDataListReply(player, 1));
    std::string joined;
    for (std::size_t i = 0; i < b.train_oid_batches.size(); ++i) {
        const std::size_t size = Common::text_split(b.train_oid_batches[i], ",").size();
        if (i + 1 < b.train_oid_batches.size()) {
            EXPECT_GE(size, 1000u);
            EXPECT_LE(size, 2000u);
        }
        joined += (i ? "," : "") + b.train_oid_batches[i];
    }
    // Rejoining the batches must give the full range in order, which rules out an oid that is
    // lost, doubled or moved at a cut.
    EXPECT_EQ(joined, oidRange(1, 9000));

    // No trains still means one batch, holding an empty string, and not an empty list. The empty
    // array counts as an answer, so the callback is not asked.
    b = build(R"({"res":0,"trs":[]})");
    EXPECT_EQ(b.train_oid_batches, std::vector<std::string>{""});
    EXPECT_FALSE(b.trains_requested);
}

// The record, batches, levels, view, log list and clock offset are globals that outlive a test.
// SetUp therefore puts each into a known state, and TearDown unhooks the ones that point at this
// object's widgets.
class PlayerDataLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Testing::enter_game_session(m_servers, m_home, "game_2", StandIn::demoPlayer());
        g_player = initial_player_data();
        g_train_oid_batches.assign(1, std::string());
        // The last field is a level's experience threshold as text. A level 2 player with 150 is
        // later expected to show "150/300", and 300 is the figure in the row for level 3.
        g_levels = {{"1", "a", "0"}, {"2", "b", "100"}, {"3", "c", "300"}};
        // "keep" is a marker: if it is still there after a load, the widget was not written.
        m_cash.setText(QStringLiteral("keep"));
        m_level.setText(QStringLiteral("keep"));
        m_vip.setVisible(false);
        set_player_data_view({&m_cash, &m_level, &m_exp, &m_vip});
        Common::set_log_list(&m_log);
        Common::set_program_ending(false);
        Common::MessageBoxScript::clear();
    }

    // This runs before the members are destroyed, so the log and the view let go of the widgets
    // while these still exist. The ending flag and the offset are cleared because some tests set
    // them.
    void TearDown() override
    {
        Common::set_program_ending(false);
        Common::set_log_list(nullptr);
        set_player_data_view({});
        Common::g_server_time_offset.store(0);
    }

    StandIn::GamePlayer &player() { return m_servers.world().players.byQq["30001"]; }
    // The change runs with the world's mutex held throughout, the same one that bodies takes.
    // player() itself takes no lock, so changes to the player go through here.
    void edit(const std::function<void(StandIn::GamePlayer &)> &change)
    {
        std::lock_guard lock(m_servers.worldMutex());
        change(player());
    }

    // Bodies received for one path, in order.
    std::vector<std::string> bodies(const std::string &path)
    {
        std::lock_guard lock(m_servers.worldMutex());
        std::vector<std::string> out;
        for (const auto &[p, body] : m_servers.world().players.bodies)
            if (p == path)
                out.push_back(body);
        return out;
    }

    // The list is walked from its last row to its first because new lines are put on top, so the
    // result runs from oldest to newest. The first 15 bytes of each line are cut off; a line
    // shorter than that would make substr throw.
    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> out;
        for (int i = m_log.count() - 1; i >= 0; --i)
            out.push_back(m_log.item(i)->text().toStdString().substr(15));
        return out;
    }

    // Members are destroyed in reverse order, so the servers go before the temporary home they
    // were set up with.
    Testing::TempHome m_home;
    StandIn::Servers m_servers;
    QLineEdit m_cash;
    QLineEdit m_level;
    QLineEdit m_exp;
    QWidget m_vip;
    QListWidget m_log;
};

TEST_F(PlayerDataLoad, EveryField)
{
    // The server's clock runs an hour ahead, which makes the expected offset 3600 and tells it
    // apart from the 0 left by the previous test.
    edit([](StandIn::GamePlayer &p) { p.clockSkew = 3600; });
    // These four fields do not come from the reply. They are given values first so that a refresh
    // replacing the whole record would be seen to lose them.
    g_player.atlas_candidates = {"a1", "a2"};
    g_player.powerTime = 1234567890123;
    g_player.resumePowerTime = 90;
    g_player.maxPower = 12;
    const std::int64_t before = Common::UnixNow();
    RefreshPlayerData();

    const PlayerData &p = g_player;
    EXPECT_EQ(p.platform_ids, (std::vector<std::int32_t>{12, 7, 30, 15}));
    EXPECT_EQ(p.platform_flags, (std::vector<std::string>{"1", "0", "0", "1"}));
    ASSERT_EQ(p.items.size(), 3u);
    const PlayerItem &house = p.items[0];
    EXPECT_EQ(house.id, "9001");
    EXPECT_EQ(house.player_id, "4242");
    EXPECT_EQ(house.pid, "301");
    EXPECT_EQ(house.hc, 3);
    EXPECT_EQ(house.ht, "0");
    EXPECT_EQ(house.src, "shop");
    EXPECT_EQ(house.pt, "house");
    EXPECT_EQ(house.iu, "0");
    EXPECT_EQ(house.luid, "0");
    EXPECT_EQ(house.pos.x, 35);
    EXPECT_EQ(house.pos.y, 17);
    EXPECT_EQ(house.ts_create, "1690000000");
    EXPECT_EQ(house.ts_update, "1690000500");
    EXPECT_EQ(p.items[1].hc, 2);
    EXPECT_EQ(p.items[1].iu, "1");
    EXPECT_EQ(p.items[1].pos.x, 3);
    EXPECT_EQ(p.items[1].pos.y, -2);
    EXPECT_EQ(p.items[2].pos.x, 0);
    ASSERT_EQ(p.routes.size(), 2u);
    EXPECT_EQ(p.routes[0].id, "700");
    EXPECT_EQ(p.routes[0].nas, "3");
    EXPECT_EQ(p.routes[0].nts, "5");
    EXPECT_EQ(p.routes[0].rti, "1");
    EXPECT_EQ(p.routes[0].ctid, "101");
    EXPECT_EQ(p.routes[0].fbuids, (std::vector<std::int32_t>{4242, 5353, 6464}));
    EXPECT_EQ(p.routes[0].arr_here, "1700000100");
    EXPECT_EQ(p.routes[0].arr_or, "1700000200");
    EXPECT_TRUE(p.routes[1].fbuids.empty());
    ASSERT_EQ(p.trains.size(), 3u);
    const PlayerTrain &t = p.trains[2];
    EXPECT_EQ(t.arr_here, "1700000003");
    EXPECT_EQ(t.arr_or, "1700001003");
    EXPECT_EQ(t.id, "8003");
    EXPECT_EQ(t.oid, "5003");
    EXPECT_EQ(t.sidx, "3");
    EXPECT_EQ(t.instant_fuel, "0");
    EXPECT_EQ(t.nas, "3");
    EXPECT_EQ(t.ldo, "0");
    EXPECT_EQ(t.ctid, "103");
    EXPECT_EQ(t.rti, "1");
    EXPECT_EQ(t.item_id, "9003");
    EXPECT_EQ(t.nts, "5");
    EXPECT_EQ(p.tok, "T0K3N");
    EXPECT_EQ(p.sl, "2");
    EXPECT_EQ(p.las, 1699999000);
    ASSERT_EQ(p.requests.size(), 2u);
    EXPECT_EQ(p.requests[1].id, "67");
    EXPECT_EQ(p.requests[1].efbuid, "6464");
    EXPECT_EQ(p.requests[1].oid, "5002");
    EXPECT_EQ(p.sec, 17);
    EXPECT_EQ(p.topic_id, 3);
    // This member is kept as JSON text rather than taken apart, and in the serializer's spacing,
    // so the comparison covers the blanks too.
    EXPECT_EQ(p.midautumn, R"({ "topicID": 3, "answered": [ 1, 2 ] })");
    EXPECT_EQ(p.stranger, 4);
    // Kept: filled by other features.
    EXPECT_EQ(p.atlas_candidates, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(p.powerTime, 1234567890123);
    EXPECT_EQ(p.resumePowerTime, 90);
    EXPECT_EQ(p.maxPower, 12);

    // Two seconds of slack cover the time between reading the clock here and the server writing
    // its reply.
    EXPECT_NEAR(p.sync, before + 3600, 2);
    EXPECT_NEAR(Common::g_server_time_offset.load(), 3600, 2);
    // Three oids fit under even the smallest limit of 1000, so the random draw cannot change this
    // result.
    EXPECT_EQ(g_train_oid_batches, std::vector<std::string>{"5001,5002,5003"});
    EXPECT_EQ(m_cash.text().toStdString(), "52300");
    EXPECT_EQ(m_level.text().toStdString(), "2");
    EXPECT_EQ(m_exp.text().toStdString(), "150/300");
    EXPECT_FALSE(m_vip.isHidden());
    EXPECT_EQ(logMessages(), (std::vector<std::string>{std::string(kReadingTrainsLog), std::string(kTrainsReadLog)}));

    const auto sent = m_servers.requests("game_2", kMyData);
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared as exact text, so the order of its members is part of what is checked.
    EXPECT_EQ(bodies(kMyData), std::vector<std::string>{R"({"openid":"OID0","openkey":"KEY0","fbtok":"4242|0"})"});
    // substr(9) drops "Referer: " from the header text. That text ends in a line break which the
    // received value lacks, so it is added back for the comparison.
    EXPECT_EQ(sent[0].header("Referer") + "\r\n", game_header_text().substr(9));
    EXPECT_EQ(m_servers.count("game_2", kTrainsData), 0);

    // A second refresh replaces every list; each oid once.
    edit([](StandIn::GamePlayer &p) {
        p.yearVip = false;
        p.items.pop_back();
    });
    // The item list shrinks from 3 to 2, which would fail if the second load appended to the first
    // one's list. The flag widget must also be hidden again, not only shown when needed.
    RefreshPlayerData();
    EXPECT_EQ(g_player.items.size(), 2u);
    EXPECT_EQ(g_train_oid_batches, std::vector<std::string>{"5001,5002,5003"});
    EXPECT_TRUE(m_vip.isHidden());
}

TEST_F(PlayerDataLoad, TrainsFromGetTrainsDataWhenMyDataListHasNone)
{
    edit([](StandIn::GamePlayer &p) { p.trainsInMyData = false; });
    RefreshPlayerData();
    ASSERT_EQ(g_player.trains.size(), 3u);
    EXPECT_EQ(g_player.trains[0].oid, "5001");
    EXPECT_EQ(g_train_oid_batches, std::vector<std::string>{"5001,5002,5003"});
    const auto sent = m_servers.requests("game_2", kTrainsData);
    ASSERT_EQ(sent.size(), 1u);
    // The tok sent here came from the MyDataList reply, so the fallback can only run after that
    // reply has been read.
    EXPECT_EQ(bodies(kTrainsData),
              std::vector<std::string>{R"({"openkey":"KEY0","tok":"T0K3N","openid":"OID0","fbtok":"4242|0","page":1})"});

    // An empty array counts as present: no request.
    m_servers.clearRequests();
    edit([](StandIn::GamePlayer &p) {
        p.trainsInMyData = true;
        p.trains.clear();
    });
    RefreshPlayerData();
    EXPECT_TRUE(g_player.trains.empty());
    EXPECT_EQ(m_servers.count("game_2", kTrainsData), 0);

    // A getTrainsData reply that cannot be used: no trains, one empty batch, no session repair.
    for (StandIn::Fault fault : {StandIn::Fault::Garbage, StandIn::Fault::Empty}) {
        // The trains are put back before each fault. Otherwise the empty list checked below could
        // come from the player emptied above instead of from the bad reply.
        edit([](StandIn::GamePlayer &p) {
            p.trainsInMyData = false;
            p.trains = StandIn::demoPlayer().trains;
        });
        m_servers.inject("game_2", kTrainsData, fault);
        RefreshPlayerData();
        EXPECT_TRUE(g_player.trains.empty());
        EXPECT_EQ(g_train_oid_batches, std::vector<std::string>{""});
        // A repair would have replaced the openid with a new one, as the lost-session test shows.
        EXPECT_EQ(g_session.openid, "OID0");
    }
}

TEST_F(PlayerDataLoad, BadRepliesGiveEmptyFieldsAndNeverCrash)
{
    struct Case
    {
        const char *name;
        std::string reply;
        std::size_t items;
        const char *tok;
    };
    std::string hugeItems = "{\"res\":0,\"cr\":{\"tok\":\"T0K3N\"},\"its\":[";
    for (int i = 0; i < 60000; ++i)
        hugeItems += (i ? "," : "") + std::string("{\"id\":\"") + std::to_string(i) + "\",\"pos\":\"1,2\"}";
    hugeItems += "],\"trs\":[]}";
    // What a wrong type does depends on where it stands: an object in place of the "its" array
    // gives no items, but elements of the wrong type inside the array still count, one item each.
    // An absent tok reads as the text "null", and a number as its digits.
    const Case cases[] = {
        {"missing members", R"({"res":0,"x":1})", 0, "null"},
        {"wrong types", R"({"res":0,"cr":[1],"its":{"a":1},"ltrs":"x","reqs":5,"trs":7,"sync":"x","midautumn":[]})", 0,
            "null"},
        {"elements of other types", R"({"res":0,"cr":{"tok":5},"its":[1,null,"x"],"ltrs":[[],{}],"trs":[]})", 3, "5"},
        // Text after the value is ignored, as json-c itself does.
        {"text after the JSON", std::string("{\"res\":0,\"trs\":[]}\x01junk"), 0, "null"},
        {"huge", hugeItems, 60000, "T0K3N"},
        {"long string", "{\"res\":0,\"cr\":{\"cash\":\"" + std::string(8'000'000, '9') + "\"},\"trs\":[]}", 0, "null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_cash.setText(QStringLiteral("keep"));
        m_level.setText(QStringLiteral("keep"));
        edit([&](StandIn::GamePlayer &p) { p.rawMyDataList = c.reply; });
        RefreshPlayerData();
        EXPECT_EQ(g_player.items.size(), c.items);
        EXPECT_EQ(g_player.tok, c.tok);
        EXPECT_TRUE(g_player.platform_ids.empty());
        EXPECT_EQ(g_train_oid_batches.size(), 1u);
        // The cash widget is written even when the reply has no cash, so old text never stays
        // beside a new record.
        EXPECT_NE(m_cash.text(), QStringLiteral("keep"));
    }
}

// A reply that holds {"res":0, but does not parse whole (cut short, nested deeper than the reader goes) is no answer: the record in use stays as it is, no repair is made, and
// MyDataList is asked again until a whole reply comes.
TEST_F(PlayerDataLoad, RepliesThatDoNotParseChangeNothingAndAreAskedAgain)
{
    // The first reply stops inside a member name and the second leaves an array and the outer
    // object open. The third is balanced, and fails only on its 5000 levels of nesting.
    const std::string cases[] = {
        R"({"res":0,"sec":8,"n)",
        R"({"res":0,"cr":{"cash":"1","tok":"T0K3N"},"its":[{"id":"1"})",
        "{\"res\":0,\"midautumn\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"trs\":[]}",
    };
    RefreshPlayerData();
    ASSERT_EQ(g_player.trains.size(), 3u);
    int round = 0;
    for (const std::string &bad : cases) {
        SCOPED_TRACE(bad.substr(0, 40));
        // The record of the last whole reply: each round's mended reply carries a later server clock.
        const PlayerData good = g_player;
        const std::int32_t offset = Common::g_server_time_offset.load();
        // Each round gets its own amount, 1001 then 1002 then 1003, so the text checked at the end
        // can only come from that round's mended reply.
        const std::string cash = std::to_string(1000 + ++round);
        edit([&](StandIn::GamePlayer &p) { p.rawMyDataList = bad; });
        // The count is cleared after the bad reply is in place, so the requests counted from here
        // on belong to this round.
        m_servers.clearRequests();
        // While the bad replies come, the record in use is the good one; then the server mends. The
        // server counts a request as it comes, before its reply: once four have come, the first three
        // have had bad replies whatever the fourth gets.
        bool looked = false;
        // The timer fires on this same thread, which works only because the load keeps the event
        // loop going while it waits. The load ends through the edit made in this callback; until
        // then it keeps asking.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (looked || m_servers.count("game_2", kMyData) < 4)
                return;
            looked = true;
            EXPECT_EQ(g_player.tok, good.tok);
            EXPECT_EQ(g_player.sl, good.sl);
            EXPECT_EQ(g_player.trains.size(), good.trains.size());
            EXPECT_EQ(g_player.items.size(), good.items.size());
            EXPECT_EQ(g_player.sync, good.sync);
            EXPECT_EQ(Common::g_server_time_offset.load(), offset);
            edit([&](StandIn::GamePlayer &p) {
                p.rawMyDataList.clear();
                p.cash = cash;
            });
        });
        watcher.start(2);
        RefreshPlayerData();
        watcher.stop();
        EXPECT_TRUE(looked);
        EXPECT_GE(m_servers.count("game_2", kMyData), 4);
        // This is the request a session repair would make, so a count of 0 shows that an
        // unreadable reply was not taken for a lost session.
        EXPECT_EQ(m_servers.count("qq_appsupport", "/cgi-bin/appstage/userapp_getopeninfo.cgi"), 0);
        EXPECT_EQ(m_cash.text().toStdString(), cash) << "the whole reply that followed was taken";
        EXPECT_EQ(g_player.tok, good.tok);
        EXPECT_EQ(g_player.trains.size(), good.trains.size());
    }
}

TEST_F(PlayerDataLoad, RepeatsUntilTheSessionCheckAccepts)
{
    // A lost session is repaired and MyDataList asked again with the new keys.
    {
        // The account is kept apart from the player, so edit does not reach it. The lock ends with
        // this block, before the load starts.
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts["30001"].sessionLost = true;
    }
    m_servers.inject("game_2", kMyData, StandIn::Fault::Empty, 3);
    RefreshPlayerData();
    const auto sent = m_servers.requests("game_2", kMyData);
    ASSERT_EQ(sent.size(), 5u); // three empty, one lost session, one good
    const std::vector<std::string> received = bodies(kMyData); // the empty answers came before any body was read
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], R"({"openid":"OID0","openkey":"KEY0","fbtok":"4242|0"})");
    // The repair renews all three values, fbtok included, and the repeated request must be built
    // from the new ones, not from a body prepared earlier.
    EXPECT_EQ(received[1], R"({"openid":"R1OPENID30001","openkey":"R1OPENKEY30001","fbtok":"R1|TOKEN|30001"})");
    EXPECT_EQ(g_player.trains.size(), 3u);
}

TEST_F(PlayerDataLoad, ServerThatNeverAnswersIsAskedLessOftenAndLeftWhenTheProgramEnds)
{
    // The count of -1 keeps the fault in place for good, so only the ending flag can end this
    // load.
    m_servers.inject("game_2", kMyData, StandIn::Fault::Empty, -1);
    // The program ends once the server has been asked thirteen times, however slowly a busy machine
    // lets the attempts come (or after a bound, so a load that stops asking fails instead of hanging).
    constexpr int kAsked = 13;
    QElapsedTimer clock;
    // Both start at -1, a value they keep if the timer never gets to end the program, and the
    // checks below then fail.
    qint64 endedAt = -1;
    qint64 tickedAtEnd = -1;
    Testing::Heartbeat heartbeat;
    QTimer ender;
    QObject::connect(&ender, &QTimer::timeout, [&] {
        if (m_servers.count("game_2", kMyData) < kAsked && clock.elapsed() < 60000)
            return;
        ender.stop();
        endedAt = clock.elapsed();
        tickedAtEnd = heartbeat.tickedMs();
        Common::set_program_ending(true);
    });
    ender.start(10);
    clock.start();
    RefreshPlayerData();
    heartbeat.stop();
    EXPECT_GE(m_servers.count("game_2", kMyData), kAsked) << "it stopped asking";
    // Pauses of 1, 2, 4, ... ms up to 2 s: the thirteenth attempt comes after 1 + 2 + ... + 1024 + 2000 ms
    // of them, where unpaced attempts would be a thousand a second.
    EXPECT_GE(endedAt, 4047) << "not paced";
    ASSERT_GE(tickedAtEnd, 0);
    // The heartbeat stops right after the load returns, so the difference is the time from the
    // ending flag to the return. A full pause would make it about 2000 ms.
    EXPECT_LT(heartbeat.tickedMs() - tickedAtEnd, 1000) << "the two-second pause under way ran on after the end";
    // A two-second pause that blocked the window would show here.
    EXPECT_LT(heartbeat.longestGapMs(), Testing::kFreezeMs) << "the window froze";
    EXPECT_EQ(g_player.trains.size(), 1u) << "record unchanged";
    EXPECT_EQ(m_cash.text(), QStringLiteral("keep"));
}

// A game server that answers nothing usable for a long while is asked a few times a second at most;
// once it mends, the load ends with the whole record.
TEST_F(PlayerDataLoad, LongFaultIsPacedAndTheLoadEndsWhenItEnds)
{
    for (const StandIn::Fault fault : {StandIn::Fault::Empty, StandIn::Fault::Truncated}) {
        SCOPED_TRACE(int(fault));
        // The record is reset each round, or the second fault could pass on the trains loaded
        // after the first.
        g_player = initial_player_data();
        Testing::FaultWindow window(m_servers, "game_2", kMyData, fault, std::chrono::seconds(4));
        RefreshPlayerData();
        // A load that came back while the fault was still on would have accepted an unusable
        // reply.
        ASSERT_TRUE(window.ended());
        EXPECT_GE(window.requests(), 4) << "it kept asking";
        // With pauses doubling from 1 ms, about twelve attempts fit into four seconds, some three
        // a second, which leaves room below the limit of 5.
        EXPECT_LT(window.perSecond(), 5.0) << window.requests() << " requests in " << window.seconds() << " s";
        EXPECT_EQ(g_player.trains.size(), 3u);
        EXPECT_EQ(g_player.tok, "T0K3N");
    }
}

TEST_F(PlayerDataLoad, BannedAccountEndsTheProgram)
{
    edit([](StandIn::GamePlayer &p) { p.banned = true; });
    // Under test, ending the program is an exception, so the test can go on and look at what was
    // shown and left unchanged.
    EXPECT_THROW(RefreshPlayerData(), Testing::ProgramEnded);
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string>{std::string(kBannedMessage)});
    EXPECT_EQ(g_player.platform_ids, std::vector<std::int32_t>{0}) << "record unchanged";

    // On a worker: the box shows on the GUI thread, the end comes on the worker.
    Common::MessageBoxScript::clear();
    // The flag is shared with the worker's lambda, so it stays alive even if this test body is
    // left before the worker is done.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    int handle = 0;
    ASSERT_TRUE(Common::StartThread(
        [ended](int) {
            // The exception is caught on the worker because it cannot cross over to the thread
            // that waits.
            try {
                RefreshPlayerData();
            } catch (const Testing::ProgramEnded &) {
                ended->store(true);
            }
            return 0;
        },
        handle));
    // The wait has to let GUI events through: the worker cannot go on until its box has been shown
    // on this thread.
    Common::WaitForThread(handle);
    EXPECT_TRUE(ended->load());
    EXPECT_EQ(Common::MessageBoxScript::shown(), std::vector<std::string>{std::string(kBannedMessage)});
}

// A worker of a session that has ended meanwhile reads its player data: the server clock the next
// session goes by stays as it was, and its lines stay out of the log.
TEST_F(PlayerDataLoad, OldWorkersDataLeaveTheServerClockAlone)
{
    Common::g_server_time_offset.store(0);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    int handle = 0;
    ASSERT_TRUE(Common::StartThread(
        [ended](int) {
            // The worker holds back until the session has ended, so the whole build runs as work
            // of an old session.
            while (!ended->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The reply's clock is 5000 seconds ahead, so an offset wrongly taken over would be
            // far from the expected 0.
            const std::string reply
                = R"({"res":0,"sync":)" + std::to_string(Common::UnixNow() + 5000) + R"(,"trs":[]})";
            build_player_data(reply, [](const std::string &) { return std::string(); });
            return 0;
        },
        handle));
    // The session must end before the worker is let go. In the other order the build might still
    // run inside the live session and rightly set the offset.
    Common::end_session();
    ended->store(true);
    // Its end, not its session's, is waited for here.
    QElapsedTimer clock;
    clock.start();
    // State 2 is a thread still running and 1 one that has finished. The ten-second bound turns a
    // stuck worker into a failed check instead of a hang.
    while (Common::ThreadState(handle) == 2 && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(Common::ThreadState(handle), 1);
    Common::CloseThread(handle);
    // Log lines the worker may have queued for this thread are delivered here. Without this the
    // empty log below would prove nothing.
    QCoreApplication::processEvents();
    Common::begin_next_session();
    EXPECT_EQ(Common::g_server_time_offset.load(), 0);
    // The front() in the message is evaluated only when the check fails, that is, when there is a
    // line to show.
    EXPECT_TRUE(logMessages().empty()) << logMessages().front();
}

TEST_F(PlayerDataLoad, OnAWorkerWhileTheGuiThreadGoesOn)
{
    const StandIn::GamePlayer big = StandIn::generatedPlayer(3000, 1500);
    edit([&](StandIn::GamePlayer &p) {
        p = big;
        p.trainsInMyData = false; // two requests on the worker
    });
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts["30001"].sessionLost = true; // and a repair on the GUI thread
    }
    g_player.maxPower = 77;
    // Every tick reads the record: it is either the old one or the whole new one.
    int ticks = 0;
    bool consistent = true;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // One train and one item is the shape of the initial record, so it marks the state before
        // the load.
        const bool old = g_player.trains.size() == 1 && g_player.items.size() == 1;
        // 3000 trains need at least two batches, since none holds more than 2000. Checking batches
        // and maxPower along with the lists catches a record swapped in before its batches, or
        // without the values kept from the old one.
        const bool fresh = g_player.trains.size() == 3000 && g_player.items.size() == 1500
            && g_train_oid_batches.size() >= 2 && g_player.maxPower == 77;
        // The flag stays false once a tick has seen a mixed state, so a brief one is not hidden by
        // later good ticks.
        consistent = consistent && (old || fresh);
    });
    ticker.start(5);

    int handle = 0;
    ASSERT_TRUE(Common::StartThread(RefreshPlayerDataEntry, handle));
    QElapsedTimer clock;
    clock.start();
    // The ticker and the repair both need this thread, so the wait must keep handling events. The
    // tick count below fails if it merely blocks.
    EXPECT_TRUE(Common::WaitForThread(handle));
    ticker.stop();

    EXPECT_TRUE(consistent);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(g_player.trains.size(), 3000u);
    EXPECT_EQ(g_player.items.size(), 1500u);
    EXPECT_EQ(g_player.maxPower, 77);
    EXPECT_EQ(g_session.openid, "R1OPENID30001");
    EXPECT_EQ(m_cash.text().toStdString(), "52300");
    EXPECT_EQ(m_exp.text().toStdString(), "150/300");
    EXPECT_EQ(m_servers.count("game_2", kTrainsData), 1);
    EXPECT_EQ(logMessages(), (std::vector<std::string>{std::string(kReadingTrainsLog), std::string(kTrainsReadLog)}));
}

// Before the first load the lists hold one blank element each, and fbuids two zeros, instead of
// being empty. Other tests rely on this shape: platform_ids of {0} or a single train is how they
// tell that the record was not touched.
TEST(PlayerDataInitial, ShapesBeforeTheFirstLoad)
{
    const PlayerData fresh = initial_player_data();
    EXPECT_EQ(fresh.platform_ids, std::vector<std::int32_t>{0});
    EXPECT_EQ(fresh.platform_flags, std::vector<std::string>{""});
    ASSERT_EQ(fresh.items.size(), 1u);
    ASSERT_EQ(fresh.routes.size(), 1u);
    EXPECT_EQ(fresh.routes[0].fbuids, (std::vector<std::int32_t>{0, 0}));
    ASSERT_EQ(fresh.trains.size(), 1u);
    EXPECT_EQ(fresh.trains[0].oid, "");
    EXPECT_EQ(fresh.requests.size(), 1u);
    EXPECT_EQ(fresh.atlas_candidates, std::vector<std::string>{""});
}

} // namespace
