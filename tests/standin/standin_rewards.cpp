// Rewards on the game servers: the daily-login gifts (getDailyConLoginData, getDailyConLoginGift), the
// VIP gift box (GiftBoxSend) and the treasure mine (digUpTreasure*), answered from the player whose
// session the body names. Bodies are recorded in PlayerWorld::bodies.

#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "standin/standin.h"
#include "standin/standin_game.h"

namespace StandIn {

namespace {

// A missing member and one that is not a string both give "", so a number under "tok" does not
// count as its text.
std::string text(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QString::fromUtf8(key));
    return value.isString() ? value.toString().toStdString() : std::string();
}

// The player the body names when its session and "tok" are right; else the reply that says why.
GamePlayer *player(World &world, const std::string &body, std::string &reply)
{
    GamePlayer *found = sessionPlayer(world, body);
    if (!found) {
        reply = lostSessionReply();
        return nullptr;
    }
    // The session is checked first because the token to compare with belongs to the player it
    // finds. reply is written only on failure, and the callers return it when they get nullptr.
    if (text(bodyObject(body), "tok") != found->tok) {
        reply = refusal(-2, "参数错误");
        return nullptr;
    }
    return found;
}

// Brings ids to one form, so that a gift listed as 12 and one listed as "12" both match a request
// for "12". Other kinds of value give "".
std::string idOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toStdString();
    if (value.isDouble())
        return std::to_string(value.toInteger());
    return {};
}

std::string dailyData(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = player(world, body, reply);
    if (!p)
        return reply;
    // A configured raw reply is sent as it stands, but only after the session and token have
    // passed.
    if (!p->rewards.rawDailyData.empty())
        return p->rewards.rawDailyData;
    // conLoginDay and giveItems go in without quotes, so they must already hold valid JSON text.
    return "{\"res\":0,\"conLoginDay\":" + p->rewards.conLoginDay + ",\"canGetNum\":" + std::to_string(p->rewards.canGetNum)
           + ",\"giveItems\":" + p->rewards.giveItems + "}";
}

std::string dailyGift(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = player(world, body, reply);
    if (!p)
        return reply;
    const std::string id = text(bodyObject(body), "id");
    // Tested before the lookup, so with no chance left even an unknown gift is answered with -3.
    if (p->rewards.canGetNum <= 0)
        return refusal(-3, "no chance left");
    // The same text that dailyData sends is parsed here, so the gifts offered and the gifts
    // accepted can't drift apart.
    const QJsonArray items = QJsonDocument::fromJson(QByteArray::fromStdString(p->rewards.giveItems)).array();
    for (const QJsonValue item : items) {
        // The test for an empty id is needed because idOf gives "" for an entry without a usable
        // one, and the two would match.
        if (!id.empty() && idOf(item.toObject().value(QStringLiteral("id"))) == id) {
            --p->rewards.canGetNum;
            p->rewards.claimed.push_back(id);
            return "{\"res\":0,\"canGetNum\":" + std::to_string(p->rewards.canGetNum) + "}";
        }
    }
    return refusal(-4, "unknown gift");
}

std::string vipGift(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = player(world, body, reply);
    if (!p)
        return reply;
    if (text(bodyObject(body), "vipgift") != "qq")
        return refusal(-2, "参数错误");
    // Comes before the membership and claim tests, so a raw reply goes to players without VIP too
    // and does not mark the gift as claimed.
    if (!p->rewards.rawVipReply.empty())
        return p->rewards.rawVipReply;
    if (!p->vip)
        return refusal(-5, "not vip");
    // Players without VIP have been refused above, so -6 means a member's second claim.
    if (p->rewards.vipClaimed)
        return refusal(-6, "already claimed");
    p->rewards.vipClaimed = true;
    return "{\"res\":0,\"gifts\":" + p->rewards.vipGifts + "}";
}

std::string mineConfig(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = player(world, body, reply);
    if (!p)
        return reply;
    const GameMine &mine = p->mine;
    // The leading std::string makes the joins string joins; two plain literals can't be added. The
    // numbers are sent as quoted text.
    return std::string("{\"res\":0,\"isGetFreeShovel\":\"") + (mine.freeShovelTaken ? "1" : "0") + "\",\"argentDigTimes\":\""
           + std::to_string(mine.shovels) + "\",\"mapIndex\":\"" + std::to_string(mine.floor) + "\"}";
}

std::string mineShovel(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = player(world, body, reply);
    if (!p)
        return reply;
    // The free shovel is given once while this flag is set, and moving to the next floor does not
    // clear it.
    if (p->mine.freeShovelTaken)
        return refusal(-3, "already taken today");
    p->mine.freeShovelTaken = true;
    ++p->mine.shovels;
    return "{\"res\":0,\"argentDigTimes\":\"" + std::to_string(p->mine.shovels) + "\"}";
}

std::string mineDig(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = player(world, body, reply);
    if (!p)
        return reply;
    GameMine &mine = p->mine;
    const QJsonObject object = bodyObject(body);
    // The mine is a 5 x 5 grid with coordinates from 0 to 4. A negative result means the value was
    // not accepted, and 0 is the only shovel kind let through.
    const int x = bareInt(object, "x", 0, 4);
    const int y = bareInt(object, "y", 0, 4);
    if (x < 0 || y < 0 || bareInt(object, "shovel", 0, 0) != 0)
        return refusal(-2, "参数错误");
    // Once the box is found, digging stops until mineNextMap closes it again.
    if (mine.boxOpen)
        return refusal(-7, "take the box first");
    if (mine.shovels <= 0)
        return refusal(-3, "You have no enough silver");
    // Paid only after every refusal is past. A raw reply still costs a shovel and records the
    // square, but does not open the box.
    --mine.shovels;
    mine.dug.emplace_back(x, y);
    if (!mine.rawDig.empty())
        return mine.rawDig;
    if (x == mine.boxX && y == mine.boxY) {
        mine.boxOpen = true;
        return "{\"res\":0,\"box\":" + mine.box + "}";
    }
    // Near means one step along a single axis: with the box at (2,2), (2,3) is near, while the
    // diagonal (3,3) is two steps away.
    if (std::abs(x - mine.boxX) + std::abs(y - mine.boxY) == 1)
        return "{\"res\":0,\"isNearBy\":1,\"cash\":0,\"exp\":0}";
    return "{\"res\":0,\"isNearBy\":0,\"cash\":0,\"exp\":\"5\"}";
}

std::string mineTakeOut(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = player(world, body, reply);
    if (!p)
        return reply;
    GameMine &mine = p->mine;
    const QJsonArray box = QJsonDocument::fromJson(QByteArray::fromStdString(mine.box)).array();
    // The upper bound follows the box's contents: three entries allow 0 to 2.
    const int index = bareInt(bodyObject(body), "index", 0, int(box.size()) - 1);
    if (index < 0)
        return refusal(-2, "参数错误");
    // One reward per box: the first one taken blocks the rest until the next floor.
    if (!mine.boxOpen || mine.rewardTaken)
        return refusal(-3, "no box");
    mine.rewardTaken = true;
    const QJsonObject entry = box.at(index).toObject();
    // The same compact text is recorded and sent, so taken shows exactly what the client was
    // given.
    const std::string entryText = QJsonDocument(entry).toJson(QJsonDocument::Compact).toStdString();
    mine.taken.push_back(entryText);
    return "{\"res\":0,\"got\":" + entryText + "}";
}

std::string mineNextMap(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = player(world, body, reply);
    if (!p)
        return reply;
    GameMine &mine = p->mine;
    // Only finding the box is required; a player may move on without taking a reward.
    if (!mine.boxOpen)
        return refusal(-3, "the box is still hidden");
    ++mine.floor;
    // These three are reset together: a box left open would block digging, and a reward left taken
    // would lock the new box. Shovels carry over.
    mine.boxOpen = false;
    mine.rewardTaken = false;
    mine.dug.clear();
    // The remainder keeps the box on the grid: (1,4) moves to (3,2). Both coordinates return to
    // their start after five floors, so the hiding places are predictable.
    mine.boxX = (mine.boxX + 2) % 5;
    mine.boxY = (mine.boxY + 3) % 5;
    return "{\"res\":0}";
}

} // namespace

// The handlers share one signature, world and body in and reply text out, which lets a single
// helper register them all.
void installRewardRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/getDailyConLoginData", dailyData);
    postGameOperation(servers, "/traindb/getDailyConLoginGift", dailyGift);
    postGameOperation(servers, "/traindb/GiftBoxSend", vipGift);
    postGameOperation(servers, "/traindb/digUpTreasureConfig", mineConfig);
    postGameOperation(servers, "/traindb/digUpTreasureGetShovel", mineShovel);
    postGameOperation(servers, "/traindb/digUpTreasureDig", mineDig);
    postGameOperation(servers, "/traindb/digUpTreasureTakeOut", mineTakeOut);
    postGameOperation(servers, "/traindb/digUpTreasureNextMap", mineNextMap);
}

} // namespace StandIn
