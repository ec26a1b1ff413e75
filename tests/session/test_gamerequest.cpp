// The game request convention: bodies (order, no blanks, escaping that keeps every value one JSON
// value), the address and header text, the success tests, and EnsureSession against the stand-in
// (what it accepts, the repair, a repair that has to ask again, and the end of the program).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>

#include "common/ending.h"
#include "common/httpclient.h"
#include "common/json.h"
#include "common/servers.h"
#include "session/gamerequest.h"
#include "standin/rawserver.h"
#include "standin/standin.h"
#include "standin/standin_game.h"
#include "support/faultwindow.h"
#include "support/gamesession.h"
#include "support/testsupport.h"

using namespace Session;

namespace {

const char *const kOpenInfoPath = "/cgi-bin/appstage/userapp_getopeninfo.cgi";

// JsonBody keeps the order of the calls, so the expected strings compare whole bodies, including
// the fixed order openid, openkey, fbtok that session_members writes.
TEST(JsonBody, WritesMembersInOrderWithoutBlanks)
{
    SessionInfo session;
    session.openid = "OID";
    session.openkey = "KEY";
    session.access_token = "1|2";
    // A plain body comes out byte for byte as the joined text would.
    const std::string body
        = JsonBody().fbtok(session).openkey(session).openid(session).number("offset", 0).number("count", 1000).str();
    EXPECT_EQ(body, R"({"fbtok":"1|2","openkey":"KEY","openid":"OID","offset":0,"count":1000})");
    // The "12" given to bare and the array entries come out without quotes, while text always
    // quotes its value.
    EXPECT_EQ(JsonBody().session_members(session).text("tok", "t").bare("oid", "12").array("oids", {"1", "2"}).str(),
        R"({"openid":"OID","openkey":"KEY","fbtok":"1|2","tok":"t","oid":12,"oids":[1,2]})");
    // A nested JsonBody is embedded as an object, not as a quoted text, so bodies can be built to
    // any depth by chaining.
    EXPECT_EQ(JsonBody().object("ins", JsonBody().object("77", JsonBody().text("str", "3,4"))).text("k", "v").str(),
        R"({"ins":{"77":{"str":"3,4"}},"k":"v"})");
    // The cast comes before the shift because 1 << 40 does not fit an int; the result
    // 1099511627776 shows that number keeps 64-bit values whole.
    EXPECT_EQ(JsonBody().number("ct", 2).number("rate", 0.25).number("big", std::int64_t(1) << 40).str(),
        R"({"ct":2,"rate":0.25,"big":1099511627776})");
    EXPECT_EQ(JsonBody().str(), "{}");
}

TEST(JsonBody, EscapesTextsSoEachStaysOneValue)
{
    struct Case
    {
        const char *name;
        std::string value;
        const char *written; // between the quotes
    };
    // The member injection row is the one that matters most: unescaped, its value would close the
    // text and add a second member named res. The control-byte row gives its length so that the
    // string holds exactly four bytes.
    const Case cases[] = {
        {"plain", "abc123", "abc123"},
        {"Chinese unchanged", "列车小镇", "列车小镇"},
        {"slash unchanged", "a/b", "a/b"},
        {"quote", "a\"b", "a\\\"b"},
        {"member injection", "x\",\"res\":\"0", "x\\\",\\\"res\\\":\\\"0"},
        {"backslash", "a\\b", "a\\\\b"},
        {"line breaks and tab", "a\r\n\tb", "a\\r\\n\\tb"},
        {"other control bytes", std::string("a\x01\x1f\b", 4), "a\\u0001\\u001f\\b"},
        {"empty", "", ""},
    };
    // Each value is checked twice: the exact bytes written, then a parse that must find just tok
    // and openid and give back the original value. The openid after it shows that the text ended
    // where it should.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = JsonBody().text("tok", c.value).text("openid", "O").str();
        EXPECT_EQ(body, std::string("{\"tok\":\"") + c.written + "\",\"openid\":\"O\"}");
        Common::JsonValue parsed;
        ASSERT_TRUE(Common::json_parse(parsed, body));
        EXPECT_EQ(Common::json_get_member_names(parsed), (std::vector<std::string> {"tok", "openid"}));
        EXPECT_EQ(Common::json_get_string(Common::json_get_member(parsed, "tok")), c.value);
    }
}

// A bare value goes out unquoted only when it is a complete JSON number or one of the exact
// literals null, true and false. Anything else becomes a quoted text, so "007" and "Null" cannot
// spoil the body.
TEST(JsonBody, BareValuesAreNumbersOrStrings)
{
    struct Case
    {
        const char *value;
        const char *written;
    };
    const Case cases[] = {
        {"12", "12"},
        {"-3", "-3"},
        {"0", "0"},
        {"1.5e3", "1.5e3"},
        {"0.25", "0.25"},
        {"", "\"\""}, // nothing read: still one value
        {"007", "\"007\""}, // not a JSON number
        {"1.", "\"1.\""},
        {"abc", "\"abc\""},
        {"NaN", "\"NaN\""},
        {"1,\"res\":0", "\"1,\\\"res\\\":0\""},
        {"1}", "\"1}\""},
        {"null", "null"}, // an absent member goes back as JSON null
        {"true", "true"},
        {"false", "false"},
        {"Null", "\"Null\""},
        {"nullx", "\"nullx\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The same value is written as a member and as an array entry with a 5 behind it. If the
        // text 1,"res":0 went out raw, it would add a member to the object and an entry to the
        // array; the name list and the length of 2 catch both.
        const std::string body = JsonBody().bare("oid", c.value).array("oids", {c.value, "5"}).str();
        EXPECT_EQ(body, std::string("{\"oid\":") + c.written + ",\"oids\":[" + c.written + ",5]}");
        Common::JsonValue parsed;
        ASSERT_TRUE(Common::json_parse(parsed, body));
        EXPECT_EQ(Common::json_get_member_names(parsed), (std::vector<std::string> {"oid", "oids"}));
        EXPECT_EQ(Common::json_array_length(Common::json_get_member(parsed, "oids")), 2);
    }
}

TEST(ReplyTests, MatchTheirMarkers)
{
    struct Case
    {
        const char *name;
        std::string reply;
        // One expected result per function, in the order of the four checks below. The first two
        // look at how the reply begins, the third finds the member anywhere, and the last needs a
        // reply that parses as a whole.
        bool res0, res0Members, res0Member, resIsZero;
    };
    // The rows that separate the tests are the odd ones. {"res":01} begins with the marker, so
    // only reply_has_res0 accepts it; the reply cut after "da passes the three text tests but not
    // reply_res_is_zero, because it is no complete JSON value.
    const Case cases[] = {
        {"exactly res 0", R"({"res":0})", true, false, true, true},
        {"res 0 and more", R"({"res":0,"data":{"a":1}})", true, true, true, true},
        {"res later", R"({"a":1,"res":0})", false, false, true, true},
        {"res 0 in the middle", R"({"a":1,"res":0,"b":2})", false, false, true, true},
        {"other res", R"({"res":1,"msg":"x"})", false, false, false, false},
        {"res 01 is not 0", R"({"res":01})", true, false, false, false},
        {"res as text", R"({"res":"0"})", false, false, false, false},
        {"res 0.0", R"({"res":0.0})", true, false, false, false},
        {"cut short", R"({"res":0,"da)", true, true, true, false},
        {"empty", "", false, false, false, false},
        {"garbage", std::string("\x89<<not json>>\x01\xff", 15), false, false, false, false},
        {"array", "[0]", false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reply_has_res0(c.reply), c.res0);
        EXPECT_EQ(reply_has_res0_members(c.reply), c.res0Members);
        EXPECT_EQ(reply_has_res0_member(c.reply), c.res0Member);
        EXPECT_EQ(reply_res_is_zero(c.reply), c.resIsZero);
    }
}

// The default text is built from the server settings in force, so servers.ini is written and
// reloaded before it is asked for.
TEST(GameHeader, DefaultsToTheLoadingMovieAndIsShared)
{
    Testing::TempHome home;
    home.writeFile("servers.ini", "[hosts]\ngame_static=static.test:8081\n");
    Common::reload_server_settings();
    EXPECT_EQ(default_game_header_text(),
        "Referer: http://static.test:8081/app16641/train/Loading_0823.swf?v=12.288/[[DYNAMIC]]/1/[[DYNAMIC]]/2\r\n");
    EXPECT_EQ(game_header_text(), default_game_header_text());

    // The text is set on another thread and read on this one, which fails if each thread has its
    // own copy. The join comes first, so the read cannot run ahead of the write.
    std::thread writer([] { set_game_header_text("Referer: http://x/\r\n"); });
    writer.join();
    EXPECT_EQ(game_header_text(), "Referer: http://x/\r\n");
    // The header text is shared by the whole process and outlives this test, so the default is put
    // back.
    set_game_header_text(default_game_header_text());
}

// Each test gets a new fixture object, so its home folder, its servers and their request log start
// afresh. g_session and the program-ending flag are global and are not covered by that, hence
// SetUp and TearDown.
class GameSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Testing::enter_game_session(m_servers, m_home, "game_2", std::nullopt);
        Common::set_program_ending(false);
    }

    // One test sets the flag to true; it is cleared here even when that test fails, so that later
    // tests do not run as if the program were ending.
    void TearDown() override { Common::set_program_ending(false); }

    // Returns a copy made while the lock is held, so the caller can read it without the lock. It
    // is a snapshot: after a repair it must be fetched again.
    StandIn::Account account()
    {
        std::lock_guard lock(m_servers.worldMutex());
        return m_servers.world().accounts["30001"];
    }

    // Checks that g_session holds what the latest repair handed out. The token carries the repair
    // count, so after the first repair it must be R1|TOKEN|30001 and a token from an earlier
    // repair fails; qq, uid, g_tk and the server address must come through with their fixed
    // values.
    void expectRepairedTo(const StandIn::Account &now)
    {
        EXPECT_EQ(g_session.openid, now.openid);
        EXPECT_EQ(g_session.openkey, now.openkey);
        EXPECT_NE(g_session.openid, "OID0");
        EXPECT_EQ(g_session.uid, "4242");
        EXPECT_EQ(g_session.access_token, "R" + std::to_string(now.repairs) + "|TOKEN|30001");
        EXPECT_EQ(g_session.server_base, m_servers.base("game_2"));
        EXPECT_EQ(g_session.qq, "30001");
        EXPECT_EQ(g_session.g_tk, "555");
    }

    Testing::TempHome m_home;
    StandIn::Servers m_servers;
};

TEST_F(GameSession, PostsToTheOperationWithTheHeaderText)
{
    const std::string body = JsonBody().session_members().str();
    EXPECT_EQ(game_url("SessionProbe"), m_servers.base("game_2") + "/traindb/SessionProbe");
    // The probe answers res 0 only for a body that names the session.
    EXPECT_EQ(PostGame("SessionProbe", body), R"({"res":0,"uid":"4242"})");
    const auto sent = m_servers.requests("game_2", StandIn::kSessionProbePath);
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(sent[0].header("Referer"),
        "http://" + Common::server_host(Common::Role::GameStatic)
            + "/app16641/train/Loading_0823.swf?v=12.288/[[DYNAMIC]]/1/[[DYNAMIC]]/2");

    // The worker-thread transport sends the same request.
    EXPECT_EQ(PostGameClient("SessionProbe", body), R"({"res":0,"uid":"4242"})");
    // The log still holds the first request, so the one from PostGameClient is at index 1.
    const auto again = m_servers.requests("game_2", StandIn::kSessionProbePath);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].method, "POST");
    EXPECT_EQ(again[1].header("Referer"), sent[0].header("Referer"));
}

// A reply has one of three outcomes: accepted, refused with a repair, or refused without one. No
// row is both accepted and repaired.
TEST_F(GameSession, AcceptsGoodRepliesAndRepairsTheRest)
{
    struct Case
    {
        const char *name;
        std::string reply;
        bool accepted;
        bool repaired;
    };
    // Acceptance is strict about the text: one blank after the 0 is enough to start a repair. The
    // lost-session message outweighs a res 0 beside it and counts even when the reply is cut
    // short, whereas an empty reply or a cut res 0 only asks for a repeat.
    const Case cases[] = {
        {"empty", "", false, false},
        {"exactly res 0", R"({"res":0})", true, false},
        {"res 0 and more", R"({"res":0,"data":[1,2]})", true, false},
        {"res 0 with a blank", R"({"res":0 })", false, true},
        {"other res", R"({"res":2})", false, true},
        {"res later", R"({"a":1,"res":0})", false, true},
        {"lost-session message", StandIn::lostSessionReply(), false, true},
        {"message beside res 0", "{\"res\":0,\"msg\":\"您长期没有操作或者帐号在别处登陆。\"}", false, true},
        {"garbage", std::string("\x89<<not json>>", 13), false, true},
        // Cut short: no use, but no sign of a lost session either.
        {"res 0 cut short", R"({"res":0,"sec":8,"n)", false, false},
        {"res 0 cut in a text", R"({"res":0,"cr":{"tok":"T0K)", false, false},
        // Bytes after a whole value are ignored, as json-c does.
        {"res 0 then bytes after the JSON", std::string("{\"res\":0,\"a\":1}\x01junk"), true, false},
        {"lost-session message cut short", "{\"res\":-3,\"msg\":\"您长期没有操作或者帐号在别处登陆。", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The servers serve all rows, so the log is emptied for each one. The repair counter runs
        // on, which is why it is compared with its value before the call.
        m_servers.clearRequests();
        const int repairsBefore = account().repairs;
        Common::JsonValue parsed;
        EXPECT_EQ(EnsureSession(c.reply, &parsed), c.accepted);
        if (c.accepted) {
            Common::JsonValue expected;
            ASSERT_TRUE(Common::json_parse(expected, c.reply));
            EXPECT_EQ(Common::json_to_text(parsed), Common::json_to_text(expected)) << "the check's parse is handed on";
        } else {
            // The output value is written only on acceptance; after a refusal it must still be the
            // Null it was constructed as.
            EXPECT_EQ(Common::json_get_type(parsed), Common::JsonType::Null) << "left alone";
        }
        if (!c.repaired) {
            EXPECT_TRUE(m_servers.requests().empty());
            continue;
        }
        // Read after the call, since the repair changes the keys of the account.
        const StandIn::Account now = account();
        EXPECT_EQ(now.repairs, repairsBefore + 1);
        expectRepairedTo(now);
        const auto requests = m_servers.requests();
        // A repair takes three requests in this order: open-info gives the new keys, the game page
        // is opened with them, and the banner is fetched with that page as its Referer.
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0].role, "qq_appsupport");
        EXPECT_EQ(
            requests[0].target, std::string(kOpenInfoPath) + "?uin=30001&s=0.9189160228334099&g_tk=555&appid=16641");
        EXPECT_EQ(requests[1].role, "game_2");
        EXPECT_EQ(requests[1].target, "/?openid=" + now.openid + "&openkey=" + now.openkey);
        EXPECT_EQ(requests[2].role, "game_2");
        EXPECT_EQ(requests[2].target, "/?act=banner");
        EXPECT_EQ(requests[2].header("Referer"),
            m_servers.base("game_2") + "/?openid=" + now.openid + "&openkey=" + now.openkey);
    }
}

// The callers' loop: repeat the operation until the reply is accepted.
TEST_F(GameSession, RepeatedRequestSucceedsAfterTheRepair)
{
    {
        // The block ends the lock before any request goes out.
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts["30001"].sessionLost = true;
    }
    m_servers.inject("qq_appsupport", kOpenInfoPath, StandIn::Fault::Empty, 2);
    std::string reply;
    int sent = 0;
    // The first check sees an empty reply and repairs nothing. The first post gets the
    // lost-session answer, whose check repairs the session, and the second post is accepted, so
    // sent ends at 2. The body is built inside the loop to pick up the repaired keys; the bound of
    // 5 stops an endless loop.
    while (!EnsureSession(reply) && sent < 5) {
        reply = PostGame("SessionProbe", JsonBody().session_members().str());
        ++sent;
    }
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(reply, R"({"res":0,"uid":"4242"})");
    // Two empty answers from the injected fault and then the good one.
    EXPECT_EQ(m_servers.count("qq_appsupport", kOpenInfoPath), 3); // asked again after a short pause
    expectRepairedTo(account());
}

// An open-info service that answers nothing usable for a long while is asked a few times a second at
// most; once it mends, the repair ends.
TEST_F(GameSession, RepairPacesItsRequestsWhileTheServiceIsDown)
{
    for (const StandIn::Fault fault : {StandIn::Fault::Garbage, StandIn::Fault::Empty}) {
        SCOPED_TRACE(int(fault));
        Testing::FaultWindow window(m_servers, "qq_appsupport", kOpenInfoPath, fault, std::chrono::seconds(4));
        // Blocks until the service mends, and still returns false because the reply itself was
        // refused.
        EXPECT_FALSE(EnsureSession(R"({"res":-1})"));
        // If the window were still open, the repair would have given up early and the counts below
        // would mean nothing.
        ASSERT_TRUE(window.ended());
        // The two bounds work together: at least four requests show that it did not stop asking,
        // and fewer than five a second that it did not spin.
        EXPECT_GE(window.requests(), 4) << "it kept asking";
        EXPECT_LT(window.perSecond(), 5.0) << window.requests() << " requests in " << window.seconds() << " s";
        expectRepairedTo(account());
    }
}

TEST_F(GameSession, RepairEndsWhenTheProgramEnds)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        // The session still sends 555, which no longer matches the account, so the repair cannot
        // finish by itself.
        m_servers.world().accounts["30001"].gtk = "expired";
    }
    // The program ends once the repair is seen asking again (or after a bound, so a repair that never
    // asks again fails instead of hanging); how long that takes depends on the machine's load.
    QElapsedTimer since;
    since.start();
    // The timer belongs to this thread and fires only while EnsureSession lets Qt events run
    // during its wait.
    QTimer ender;
    QObject::connect(&ender, &QTimer::timeout, [&] {
        if (m_servers.count("qq_appsupport", kOpenInfoPath) >= 2 || since.elapsed() > 60000)
            Common::set_program_ending(true);
    });
    ender.start(20);
    EXPECT_FALSE(EnsureSession(R"({"res":1})"));
    EXPECT_GE(m_servers.count("qq_appsupport", kOpenInfoPath), 2);
    // The game page is never opened without fresh keys, and the openid is left empty when the
    // repair is abandoned.
    EXPECT_EQ(m_servers.count("game_2", "/"), 0);
    EXPECT_EQ(g_session.openid, "");
}

// A game server on the path may answer any operation with a redirect: only http and https are
// followed, so neither a local file nor a local service of another protocol is reached.
TEST_F(GameSession, RedirectsLeaveHttpForNothing)
{
    StandIn::RawServer listener; // stands for any local service; it must see no connection
    const std::string listenerAddress = "127.0.0.1:" + std::to_string(listener.port());
    // The file really exists, so an empty result means it was not read, not that it was missing.
    m_home.writeFile("secret.txt", "SECRET-FILE-CONTENT");
    // The file scheme appears in both cases because scheme names are case-insensitive.
    const std::vector<std::string> locations = {
        "file://" + m_home.file("secret.txt"),
        "FILE://" + m_home.file("secret.txt"),
        "gopher://" + listenerAddress + "/_SET%20key%20value%0D%0A",
        "ftp://" + listenerAddress + "/x",
        "dict://" + listenerAddress + "/info",
        "telnet://" + listenerAddress + "/",
    };
    StandIn::RawServer game;
    const std::string body = JsonBody().session_members().str();
    // Both transports, each with POST and GET. The lambdas look up the server address when called,
    // so they use the one set below.
    const std::vector<std::pair<std::string, std::function<std::string()>>> operations = {
        {"synchronous POST", [&] { return PostGame("SessionProbe", body); }},
        {"client POST", [&] { return PostGameClientText("SessionProbe", body); }},
        {"synchronous GET", [&] { return std::string(GetGame("/vos/defs.txt")); }},
        {"client GET",
            [&] {
                Common::HttpClient client;
                return std::string(client.Request(game_url("SessionProbe"), "GET", game_header_text(), {}));
            }},
    };
    g_session.server_base = game.base();
    // Clients commonly turn a POST into a GET on 302 but must keep method and body on 307, so both
    // paths are tried: 2 codes, 6 locations and 4 operations make 48 combinations.
    for (const int code : {302, 307}) {
        for (const std::string &location : locations) {
            game.setResponse("HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + location
                + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
            for (const auto &[name, operation] : operations) {
                SCOPED_TRACE(std::to_string(code) + " to " + location + " by " + name);
                const int before = listener.connections();
                // The redirect carries the body "moved"; the empty result shows that this text is
                // not passed off as a reply either.
                EXPECT_EQ(operation(), "");
                EXPECT_EQ(listener.connections(), before);
            }
        }
    }
    EXPECT_EQ(listener.connections(), 0);
    // Redirects within http still arrive.
    StandIn::RawServer target;
    // The counterpart to the refusals above: without it, a transport that followed no redirect at
    // all would pass.
    target.setResponse(StandIn::RawServer::response(R"({"res":0})"));
    game.setResponse("HTTP/1.1 302 Moved\r\nLocation: " + target.base()
        + "/traindb/SessionProbe\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    for (const auto &[name, operation] : operations)
        EXPECT_EQ(operation(), R"({"res":0})") << name;
}

} // namespace
