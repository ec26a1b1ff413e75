// Values the game servers hand out and the program sends back (session keys, the token, platform
// flags, item fields, new item ids, gift and request ids, friends' uids, counters), end to end: a
// user signs in, the start-up and one pass of the bot run against the stand-in, and the stand-in
// reads every one of them back from the request bodies exactly as it wrote it, whatever characters
// it holds: the signs of base64, JSON's own escapes, Chinese text and control bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "automation/bot.h"
#include "automation/upkeep.h"
#include "common/ending.h"
#include "session/mainwindow.h"
#include "standin/standin.h"
#include "standin/standin_game.h"
#include "support/automation.h"
#include "support/signedin.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;

namespace {

const char *const kQq = "40031";
const char *const kPassword = "B4ck-As-S3nt";
const char *const kOpenInfo = "/cgi-bin/appstage/userapp_getopeninfo.cgi";

// Each holds "/", "+", "=", a quote, a backslash, text beyond ASCII and a control byte (one of them
// written by the stand-in as \u00XX, the others as their short escapes).
const std::string kOpenid = std::string("OID/+=\"\\") + "é\x01";
const std::string kOpenkey = std::string("KEY/+=\"\\") + "键\t";
const std::string kPfkey = std::string("PF/+=\"\\") + "钥\n";
const std::string kTok = std::string("Ab/cD+eF==\"\\") + "中\x01\t";
const std::string kFlag = std::string("f/1+=\"\\") + "é\x1f";
const std::string kPt = std::string("p/t+=\"\\") + "ü\n";
const std::string kNewItemA = std::string("N/1+=\"\\") + "新\x02";
const std::string kNewItemB = std::string("N/2+=\"\\") + "\r";
const std::string kGiftId = std::string("g/1+=\"\\") + "礼\x03";
const std::string kFriendUid = std::string("u/1+=\"\\") + "友\x04";
const std::string kOwnerUid = std::string("o/1+=\"\\") + "主\x05";
// The access token and the uid come in the canvas page's flash variables, not as JSON.
const std::string kAccessToken = "74031|17/0+0=|bk";
const std::string kUid = "74031";

const char *const kTrainDispatch = "/traindb/TrainDispatch";
const char *const kPlatformUpdate = "/traindb/PlatformUpdate";
const char *const kCargoMap = "/traindb/getCargoMap";
const char *const kIndustriesUpdate = "/traindb/IndustriesUpdate";

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string shown(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact).toStdString();
}

class ValuesSentBack : public Testing::SignedIn
{
protected:
    static void SetUpTestSuite() { Testing::install_automation(); }

    ValuesSentBack()
    {
        m_keys.qq = kQq;
        m_keys.openid = kOpenid;
        m_keys.openkey = kOpenkey;
        m_keys.uid = kUid;
        m_keys.accessToken = kAccessToken;
        m_home.writeFile("train_config.ini",
            std::string("[配置]\nappParams=\n[") + kQq
                + "]\n首次=0\nTime=0\nTime2=0\n空间校友=0\n自动创建=0\n自动好友=0\n自动升级=0\n安全模式=1\n"
                  "自动升级房屋=1\n城市之家=1\n动物乐园=0\n中国风=0\n动画总动员=0\n自动接受=1\n自动发送=1\n"
                  "自动发送_Time=0\n自动领取奖品=1\n进行线路=1\n");
    }

    // The player as the stand-in holds it. Train 8001 is due with a full load waiting and goes back
    // to its owner; train 8002 is due next and loads from the houses. Houses 9001 and 9002 are due
    // an upgrade and produce nothing now; house 9003 produces.
    StandIn::GamePlayer handedOutPlayer() const
    {
        const std::int64_t now = std::time(nullptr);
        StandIn::GamePlayer player;
        player.name = "回传镇长";
        player.tok = kTok;
        player.sl = "3";
        player.sync = now;
        player.las = 1699999000;
        player.trainsInMyData = false;
        player.platform.assign(16, "12|1");
        player.platform.push_back("12|" + kFlag);
        player.platform.push_back("80|0");
        player.collection.has[0] = "1"; // every character of the first set is wanted

        const auto addHouse = [&player](const char *id, const char *pid, const char *hc, const char *ht,
                                  const std::string *pt, const char *pos) {
            StandIn::GameItem house;
            house.id = id;
            house.pid = pid;
            house.hc = hc;
            house.ht = ht;
            house.ptAbsent = pt == nullptr;
            house.pt = pt ? *pt : std::string();
            house.pos = pos;
            player.items.push_back(house);
        };
        const std::string plain = "house";
        addHouse("9001", "301", "60", "2000000000", &kPt, "35,17");
        addHouse("9002", "311", "60", "2000000000", nullptr, "12,30");
        addHouse("9003", "301", "0", "0", &plain, "20,40");
        player.upgradeIds = {kNewItemA, kNewItemB};

        for (int i = 1; i <= 2; ++i) {
            StandIn::GameTrain train;
            train.id = std::to_string(8000 + i);
            train.oid = std::to_string(5000 + i);
            train.ctid = "101";
            train.arrOrNull = true;
            train.arrHere = now - 20;
            train.returnsToOwner = i == 1;
            player.trains.push_back(train);
        }

        player.requests
            = {{"66", StandIn::jsonString(kFriendUid), "5001"}, {"67", "5353", "5002"}, {"x/1", "6464", "5003"}};
        player.rewards.canGetNum = 1;
        player.rewards.giveItems
            = QJsonDocument(QJsonArray {QJsonObject {{QStringLiteral("id"), qs(kGiftId)}, {QStringLiteral("wc"), 1}}})
                  .toJson(QJsonDocument::Compact)
                  .toStdString();
        return player;
    }

    // The bodies of the game operations received, parsed as the stand-in parses them; path "*" for all.
    std::vector<QJsonObject> bodies(const std::string &path) const
    {
        std::vector<QJsonObject> out;
        for (const StandIn::RecordedRequest &request : m_servers.requests()) {
            if ((request.role == "game_1" || request.role == "game_2") && request.method == "POST"
                && (path == "*" || request.path == path))
                out.push_back(StandIn::bodyObject(request.body));
        }
        return out;
    }
    int count(const std::string &path) const { return int(bodies(path).size()); }
};

TEST_F(ValuesSentBack, EveryValueHandedOutComesBackAsItWasWritten)
{
    {
        std::lock_guard lock(m_servers.worldMutex());
        m_servers.world().accounts[kQq].pfkey = kPfkey;
        m_servers.world().players.trainFbuids["5001"] = {kOwnerUid};
    }
    const StandIn::GamePlayer handedOut = handedOutPlayer();

    // A value sent altered can keep the start-up asking for ever; the bound lets the table below say
    // which one it was.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { Common::set_program_ending(true); });
    bound.start(150s);
    signIn(kPassword, handedOut);
    const bool startedUp = m_main && !Common::program_ending();
    if (startedUp) {
        // One pass: 8001 leaves, 8002 loads from the houses and collects a passenger for the atlas.
        const bool passDone = Testing::run_until(
            [this] {
                return count(kTrainDispatch) >= 1 && count(kCargoMap) >= 1 && count(kPlatformUpdate) >= 2
                    && count(kIndustriesUpdate) >= 3 && !Automation::g_pass_busy;
            },
            90s);
        EXPECT_TRUE(passDone);
        if (auto *bot = control<QPushButton>("按钮_挂机"); bot && bot->text() == QStringLiteral("取消挂机"))
            QTest::mouseClick(bot, Qt::LeftButton);
        Testing::run_until([] { return !Automation::g_pass_busy; }, 60s);
        Automation::RefreshMyData();
        Automation::ProcessPendingStops();
    }
    bound.stop();
    EXPECT_TRUE(startedUp) << "the start-up did not end";
    EXPECT_EQ(m_servers.count("qq_appsupport", kOpenInfo), 0) << "no session had to be repaired";

    // The counters the stand-in handed out last: dispatches hand out a new "las".
    const QJsonValue las = qint64(serverPlayer().las);
    const QJsonValue sync = qint64(handedOut.sync);

    enum class Match {
        Every, // every body that has the member holds this value, and at least one has it
        Some, // at least one body's member is this value
        Element, // at least one body's array member holds this value
        Key, // at least one body's object member has a member of this name
    };
    struct Row
    {
        const char *what;
        std::string path;
        const char *member;
        Match match;
        QJsonValue value;
    };
    const std::vector<Row> rows = {
        {"openid in every game operation", "*", "openid", Match::Every, qs(kOpenid)},
        {"openkey in every game operation", "*", "openkey", Match::Every, qs(kOpenkey)},
        {"access token in every game operation", "*", "fbtok", Match::Every, qs(kAccessToken)},
        {"tok, player data trains", "/traindb/getTrainsData", "tok", Match::Every, qs(kTok)},
        {"tok, train details", "/traindb/TrainDetailsList", "tok", Match::Every, qs(kTok)},
        {"tok, house upgrade", "/traindb/ItemUpgrade", "tok", Match::Every, qs(kTok)},
        {"tok, house placing and harvests", kIndustriesUpdate, "tok", Match::Every, qs(kTok)},
        {"tok, daily offer", "/traindb/getDailyConLoginData", "tok", Match::Every, qs(kTok)},
        {"tok, daily gift", "/traindb/getDailyConLoginGift", "tok", Match::Every, qs(kTok)},
        {"tok, VIP gift", "/traindb/GiftBoxSend", "tok", Match::Every, qs(kTok)},
        {"tok, collection", "/traindb/hasCollect", "tok", Match::Every, qs(kTok)},
        {"tok, route requests", "/traindb/TrainsRequestProcess", "tok", Match::Every, qs(kTok)},
        {"tok, platform", kPlatformUpdate, "tok", Match::Every, qs(kTok)},
        {"tok, atlas", kCargoMap, "tok", Match::Every, qs(kTok)},
        {"tok, dispatch", kTrainDispatch, "tok", Match::Every, qs(kTok)},
        {"tok, keep-alive", "/traindb/MyDataList", "tok", Match::Every, qs(kTok)},
        {"tok, pending stops", "/traindb/getPendingStops", "tok", Match::Every, qs(kTok)},
        {"las, keep-alive", "/traindb/MyDataList", "las", Match::Every, las},
        {"sync as lts, keep-alive", "/traindb/MyDataList", "lts", Match::Every, sync},
        {"sync as lts, dispatch", kTrainDispatch, "lts", Match::Every, sync},
        {"platform flag, platform", kPlatformUpdate, "pl", Match::Element, qs("12|" + kFlag)},
        {"platform flag, dispatch", kTrainDispatch, "pl", Match::Element, qs("12|" + kFlag)},
        {"item pt", "/traindb/ItemUpgrade", "pt", Match::Some, qs(kPt)},
        {"item without pt", "/traindb/ItemUpgrade", "pt", Match::Some, QJsonValue(QJsonValue::Null)},
        {"item id", "/traindb/ItemUpgrade", "item_id", Match::Some, 9001},
        {"new item id", kIndustriesUpdate, "ins", Match::Key, qs(kNewItemA)},
        {"second new item id", kIndustriesUpdate, "ins", Match::Key, qs(kNewItemB)},
        {"gift id", "/traindb/getDailyConLoginGift", "id", Match::Every, qs(kGiftId)},
        {"numeric request ids", "/traindb/TrainsRequestProcess", "aids", Match::Every, QJsonArray {66, 67}},
        {"own uid", "/traindb/ProfilesList", "ids", Match::Element, qs(kUid)},
        {"uid of a friend whose route was accepted", "/traindb/ProfilesList", "ids", Match::Element, qs(kFriendUid)},
        {"uid of a train's owner", "/traindb/ProfilesList", "ids", Match::Element, qs(kOwnerUid)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString member = QString::fromUtf8(row.member);
        int holding = 0;
        std::vector<std::string> others;
        for (const QJsonObject &body : bodies(row.path)) {
            if (!body.contains(member))
                continue;
            const QJsonValue value = body.value(member);
            bool holds = value == row.value;
            if (row.match == Match::Element)
                holds = value.toArray().contains(row.value);
            else if (row.match == Match::Key)
                holds = value.toObject().contains(row.value.toString());
            holding += holds ? 1 : 0;
            if (!holds)
                others.push_back(shown(value));
        }
        EXPECT_GT(holding, 0) << "handed out " << shown(row.value) << ", sent " << testing::PrintToString(others);
        if (row.match == Match::Every) {
            EXPECT_TRUE(others.empty()) << "handed out " << shown(row.value) << ", also sent "
                                        << testing::PrintToString(others);
        }
    }

    // The canvas page's address carries pfkey as the application frame wrote it.
    int canvases = 0;
    for (const StandIn::RecordedRequest &request : m_servers.requests()) {
        if (request.method == "GET" && request.path == "/" && !request.param("pfkey").empty()) {
            ++canvases;
            EXPECT_EQ(request.param("pfkey"), kPfkey);
        }
    }
    EXPECT_GT(canvases, 0);
}

} // namespace
