// Friends' route requests on the game servers: getPendingStops lists the requests of the player whose
// session the body names, and TrainsRequestProcess accepts those whose ids its "aids" array names,
// reporting one route per accepted request with the friend's uid first in "fbuids". Bodies are
// recorded in PlayerWorld::bodies.

#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "standin/standin.h"
#include "standin/standin_game.h"

namespace StandIn {

namespace {

const char *const kBadParameters = "{\"res\":-2,\"msg\":\"参数错误\"}";

bool tokMatches(const QJsonObject &body, const GamePlayer &player)
{
    const QJsonValue tok = body.value(QStringLiteral("tok"));
    return tok.isString() && tok.toString().toStdString() == player.tok;
}

// A JSON string of the text (ids of requests may hold anything a body sent).
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string requestJson(const GameRequest &request)
{
    return "{\"id\":" + quoted(request.id) + ",\"efbuid\":" + request.efbuid + ",\"oid\":" + request.oid + "}";
}

std::string pendingStops(World &world, const std::string &body)
{
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    if (!tokMatches(bodyObject(body), *player))
        return kBadParameters;
    if (!player->rawPendingStops.empty())
        return player->rawPendingStops;
    std::string list;
    for (const GameRequest &request : player->requests)
        list += (list.empty() ? "" : ",") + requestJson(request);
    return "{\"res\":0,\"reqs\":[" + list + "]}";
}

// An id of "aids" as text: numbers by their digits, strings as they are.
std::string idText(const QJsonValue &value)
{
    if (value.isDouble())
        return std::to_string(value.toInteger());
    return value.isString() ? value.toString().toStdString() : std::string();
}

std::string requestProcess(World &world, const std::string &body)
{
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    const QJsonObject request = bodyObject(body);
    if (!tokMatches(request, *player) || !request.value(QStringLiteral("aids")).isArray())
        return kBadParameters;
    std::vector<std::string> aids;
    for (const QJsonValue &aid : request.value(QStringLiteral("aids")).toArray())
        aids.push_back(idText(aid));
    if (!player->rawRequestProcess.empty())
        return player->rawRequestProcess;

    std::string routes;
    std::vector<GameRequest> pending;
    for (const GameRequest &pendingRequest : player->requests) {
        bool named = false;
        for (const std::string &aid : aids)
            named = named || aid == pendingRequest.id;
        if (!named) {
            pending.push_back(pendingRequest);
            continue;
        }
        player->acceptedRequests.push_back(pendingRequest.id);
        routes += std::string(routes.empty() ? "" : ",") + "{\"id\":" + quoted("r" + pendingRequest.id)
            + ",\"oid\":" + pendingRequest.oid + ",\"fbuids\":[" + pendingRequest.efbuid + "]}";
    }
    player->requests = pending;
    return "{\"res\":0,\"trs\":[" + routes + "]}";
}

} // namespace

void installUpkeepRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/getPendingStops", pendingStops);
    postGameOperation(servers, "/traindb/TrainsRequestProcess", requestProcess);
}

} // namespace StandIn
