// The friends who have the game installed: FriendsHaveInstalledList answers the player's friends from
// "offset" for "count" rows, as {"res":0,"dataset":{"total":n,"rows":[...]}}. The body must name the
// session and hold "fbtok", "openkey", "openid", "offset" and "count" in this order.

#include <algorithm>
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "standin/standin.h"
#include "standin/standin_game.h"

namespace StandIn {

namespace {

// Searches the raw text because a parsed QJsonObject sorts its keys and loses the order they were
// sent in. The colon is part of each key, so a space before it counts as a missing member.
bool membersInOrder(const std::string &body)
{
    std::size_t at = 0;
    for (const char *key : {"\"fbtok\":", "\"openkey\":", "\"openid\":", "\"offset\":", "\"count\":"}) {
        // Each search starts where the previous key was found, so a body with "count" ahead of
        // "offset" finds no "count" after it and fails.
        at = body.find(key, at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

std::string friendsList(World &world, const std::string &body)
{
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    // A prepared reply goes out as it is, before the order and range checks, so even a request
    // with a bad offset receives it.
    if (!player->rawFriendsList.empty())
        return player->rawFriendsList;
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    const QJsonValue offset = request.value(QStringLiteral("offset"));
    const QJsonValue count = request.value(QStringLiteral("count"));
    // isDouble() also refuses absent members and numbers sent as strings, such as "offset":"0".
    if (!membersInOrder(body) || !offset.isDouble() || !count.isDouble() || offset.toDouble() < 0
        || count.toDouble() < 1 || count.toDouble() > 1000)
        return "{\"res\":-2,\"msg\":\"参数错误\"}";

    const auto total = static_cast<std::int64_t>(player->friends.size());
    // Both ends are cut to the total. With 5 friends, offset 3 and count 10 give rows 3 and 4;
    // offset 9 gives from = to = 5, so the rows are empty while "total" stays 5.
    const std::int64_t from = std::min(total, static_cast<std::int64_t>(offset.toDouble()));
    const std::int64_t to = std::min(total, from + static_cast<std::int64_t>(count.toDouble()));
    std::string rows;
    for (std::int64_t i = from; i < to; ++i) {
        if (!rows.empty())
            rows += ',';
        // Each entry is pasted in unquoted, so it must already be JSON text.
        rows += player->friends[static_cast<std::size_t>(i)];
    }
    return "{\"res\":0,\"dataset\":{\"total\":" + std::to_string(total) + ",\"rows\":[" + rows + "]}}";
}

} // namespace

void installFriendsRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/FriendsHaveInstalledList", friendsList);
}

} // namespace StandIn
