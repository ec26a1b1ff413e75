// The travel event on the game servers: the route (travelDefs), the player's oil and claimed awards
// (travelUserData) and the claim of a reached city's award (travelGetAward), answered from the player
// whose session the body names. Bodies are recorded in PlayerWorld::bodies.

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

// The oil at which city k (1-based, after the start) is reached; -1 when the route has no such city.
long long cityOil(const GameTravel &travel, int k)
{
    const QJsonArray cities = QJsonDocument::fromJson(QByteArray::fromStdString(travel.cities)).array();
    if (k < 1 || k >= cities.size())
        return -1;
    long long cumulative = 0;
    for (int i = 0; i <= k; ++i)
        cumulative += cities.at(i).toObject().value(QStringLiteral("oil")).toInteger();
    return cumulative;
}

std::string travelDefs(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = tokenPlayer(world, body, reply);
    if (!p)
        return reply;
    if (!p->travel.rawDefs.empty())
        return p->travel.rawDefs;
    return "{\"res\":0,\"city\":" + p->travel.cities + "}";
}

std::string travelUserData(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = tokenPlayer(world, body, reply);
    if (!p)
        return reply;
    if (!p->travel.rawUserData.empty())
        return p->travel.rawUserData;
    std::string claimed;
    for (const int k : p->travel.claimed)
        claimed += (claimed.empty() ? "\"" : ",\"") + std::to_string(k) + "\"";
    return "{\"res\":0,\"totalOil\":" + std::to_string(p->travel.totalOil) + ",\"hasCityAward\":[" + claimed + "]}";
}

std::string travelGetAward(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = tokenPlayer(world, body, reply);
    if (!p)
        return reply;
    if (!p->travel.rawAward.empty())
        return p->travel.rawAward;
    const QJsonValue id = bodyObject(body).value(QStringLiteral("cityid"));
    if (!id.isDouble() || id.toDouble() != double(id.toInt()))
        return refusal(-2, "参数错误");
    const int k = id.toInt();
    const long long oil = cityOil(p->travel, k);
    if (oil < 0 || oil > p->travel.totalOil)
        return refusal(-3, "city not reached");
    for (const int taken : p->travel.claimed) {
        if (taken == k)
            return refusal(-4, "already claimed");
    }
    p->travel.claimed.push_back(k);
    return "{\"res\":0,\"cityid\":" + std::to_string(k) + ",\"cash\":100}";
}

} // namespace

void installTravelRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/travelDefs", travelDefs);
    postGameOperation(servers, "/traindb/travelUserData", travelUserData);
    postGameOperation(servers, "/traindb/travelGetAward", travelGetAward);
}

} // namespace StandIn
