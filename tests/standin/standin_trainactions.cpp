// Train actions on the game servers: TrainLeave takes the train whose "sid" and "oid" it names off the
// player's list, TrainExtend records a friend asked to join a train's route and TrainDetailRemove
// withdraws it, TrainUpgrade moves a train to the car type "pid", and TrainCreate spends one of the
// strangers the player may add. Ids must come as JSON numbers, as the game sends them; anything else,
// an unknown train or a missing tok is refused with res -2. Bodies are recorded in PlayerWorld::bodies.

#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "standin/standin.h"
#include "standin/standin_game.h"

namespace StandIn {

namespace {

const char *const kBadParameters = "{\"res\":-2,\"msg\":\"参数错误\"}";

struct Checked
{
    GamePlayer *player = nullptr;
    QJsonObject body;
    std::string refusal; // the reply when not empty
};

Checked check(World &world, const std::string &body)
{
    Checked checked;
    checked.player = sessionPlayer(world, body);
    if (!checked.player) {
        checked.refusal = lostSessionReply();
        return checked;
    }
    checked.body = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    const QJsonValue tok = checked.body.value(QStringLiteral("tok"));
    if (!tok.isString() || tok.toString().toStdString() != checked.player->tok)
        checked.refusal = kBadParameters;
    else if (!checked.player->rawTrainActions.empty())
        checked.refusal = checked.player->rawTrainActions;
    return checked;
}

// A numeric member as its digits; "" when absent or not a number.
std::string idOf(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QString::fromUtf8(key));
    return value.isDouble() ? std::to_string(value.toInteger()) : std::string();
}

GameTrain *trainOf(GamePlayer &player, const std::string &oid)
{
    for (GameTrain &train : player.trains) {
        if (!oid.empty() && train.oid == oid)
            return &train;
    }
    return nullptr;
}

std::string trainLeave(World &world, const std::string &body)
{
    Checked c = check(world, body);
    if (!c.refusal.empty())
        return c.refusal;
    const std::string sid = idOf(c.body, "sid");
    const std::string oid = idOf(c.body, "oid");
    std::vector<GameTrain> &trains = c.player->trains;
    for (auto it = trains.begin(); it != trains.end(); ++it) {
        if (!oid.empty() && it->oid == oid && it->id == sid) {
            trains.erase(it);
            c.player->leftRoutes.push_back(sid + "/" + oid);
            return "{\"res\":0}";
        }
    }
    return kBadParameters;
}

std::string trainExtend(World &world, const std::string &body)
{
    Checked c = check(world, body);
    if (!c.refusal.empty())
        return c.refusal;
    const std::string oid = idOf(c.body, "oid");
    const std::string fbuid = idOf(c.body, "fbuid");
    if (!trainOf(*c.player, oid) || fbuid.empty())
        return kBadParameters;
    c.player->routeInvites.emplace_back(oid, fbuid);
    return "{\"res\":0,\"msg\":\"已发送\"}";
}

std::string trainDetailRemove(World &world, const std::string &body)
{
    Checked c = check(world, body);
    if (!c.refusal.empty())
        return c.refusal;
    const std::pair<std::string, std::string> invite(idOf(c.body, "oid"), idOf(c.body, "fbuid"));
    auto &invites = c.player->routeInvites;
    for (auto it = invites.begin(); it != invites.end(); ++it) {
        if (*it == invite) {
            invites.erase(it);
            return "{\"res\":0}";
        }
    }
    return kBadParameters;
}

std::string trainUpgrade(World &world, const std::string &body)
{
    Checked c = check(world, body);
    if (!c.refusal.empty())
        return c.refusal;
    GameTrain *train = trainOf(*c.player, idOf(c.body, "oid"));
    const std::string pid = idOf(c.body, "pid");
    if (!train || pid.empty() || train->id != idOf(c.body, "sid") || idOf(c.body, "ct").empty())
        return kBadParameters;
    train->ctid = pid;
    return "{\"res\":0,\"ctid\":" + pid + "}";
}

std::string trainCreate(World &world, const std::string &body)
{
    Checked c = check(world, body);
    if (!c.refusal.empty())
        return c.refusal;
    const QJsonValue fbuid = c.body.value(QStringLiteral("fbuid"));
    if (!fbuid.isDouble() || fbuid.toInteger() != 0)
        return kBadParameters;
    if (c.player->stranger <= 1)
        return "{\"res\":-1,\"msg\":\"不能再添加了\"}";
    --c.player->stranger;
    return "{\"res\":0,\"stranger\":" + std::to_string(c.player->stranger) + "}";
}

} // namespace

void installTrainActionRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/TrainLeave", trainLeave);
    postGameOperation(servers, "/traindb/TrainExtend", trainExtend);
    postGameOperation(servers, "/traindb/TrainDetailRemove", trainDetailRemove);
    postGameOperation(servers, "/traindb/TrainUpgrade", trainUpgrade);
    postGameOperation(servers, "/traindb/TrainCreate", trainCreate);
}

} // namespace StandIn
