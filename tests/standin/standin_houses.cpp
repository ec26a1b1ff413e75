// House upgrades on the game servers: ItemUpgrade replaces a house by a new item of the next
// definition (new id, same place in the item list and on the map, no harvests) and takes its price
// from the cash; IndustriesUpdate places items. Bodies are recorded in PlayerWorld::bodies.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <httplib.h>

#include "standin/standin.h"
#include "standin/standin_data.h"
#include "standin/standin_game.h"

namespace StandIn {

namespace {

// A bare id as the program writes it: a number, or a string for anything else.
std::string idText(const QJsonValue &value)
{
    if (value.isDouble())
        return std::to_string(static_cast<std::int64_t>(value.toDouble()));
    return value.toString().toStdString();
}

QJsonArray industryDefs(const DefinitionFiles &defs)
{
    auto raw = defs.raw.find("industry_node_defs.json");
    const std::string file = raw != defs.raw.end() ? raw->second : industryDefsFile(defs.houses);
    return QJsonDocument::fromJson(QByteArray::fromStdString(file)).object().value(QStringLiteral("levels")).toArray();
}

std::int64_t number(const QJsonValue &value)
{
    return value.isDouble() ? static_cast<std::int64_t>(value.toDouble()) : value.toString().toLongLong();
}

std::string itemUpgrade(World &world, const std::string &body)
{
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    const QJsonObject request = bodyObject(body);
    if (request.value(QStringLiteral("tok")).toString().toStdString() != player->tok
        || request.value(QStringLiteral("ct")).toInt() != 2)
        return refusal(-2, "参数错误");
    const std::string itemId = idText(request.value(QStringLiteral("item_id")));
    const std::string pid = idText(request.value(QStringLiteral("pid")));
    GameItem *item = nullptr;
    for (GameItem &candidate : player->items)
        if (candidate.id == itemId)
            item = &candidate;
    if (!item || itemId.empty())
        return refusal(-4, "物品不存在");

    // The new definition must be the one that follows the item's own in the file, and the house must
    // have been harvested enough.
    const QJsonArray defs = industryDefs(world.players.definitions);
    qsizetype current = -1;
    for (qsizetype i = 0; i < defs.size(); ++i)
        if (idText(defs[i].toObject().value(QStringLiteral("id"))) == item->pid) {
            current = i;
            break;
        }
    if (current < 0 || current + 1 >= defs.size())
        return refusal(-5, "无法升级");
    const QJsonObject own = defs[current].toObject();
    const QJsonObject next = defs[current + 1].toObject();
    if (idText(next.value(QStringLiteral("id"))) != pid)
        return refusal(-5, "无法升级");
    const std::int64_t due = number(own.value(QStringLiteral("harvest_point_to_next_level")));
    if (due <= 0 || QByteArray::fromStdString(item->hc).toDouble() < double(due))
        return refusal(-6, "收获次数不足");
    const std::int64_t cost = number(next.value(QStringLiteral("soft_cost")));
    const std::int64_t cash = QByteArray::fromStdString(player->cash).toLongLong();
    if (cash < cost)
        return refusal(-3, "金币不足");

    std::int64_t newId = 90000;
    for (const GameItem &other : player->items)
        newId = std::max<std::int64_t>(newId, QByteArray::fromStdString(other.id).toLongLong() + 1);
    player->cash = std::to_string(cash - cost);
    item->id = std::to_string(newId);
    if (!player->upgradeIds.empty()) {
        item->id = player->upgradeIds.front();
        player->upgradeIds.erase(player->upgradeIds.begin());
    }
    item->pid = pid;
    item->hc = "0";
    return "{\"res\":0,\"item_id\":" + jsonString(item->id) + ",\"pid\":" + jsonString(pid)
        + ",\"cash\":" + jsonString(player->cash) + "}";
}

std::string industriesUpdate(World &world, const std::string &body)
{
    GamePlayer *player = sessionPlayer(world, body);
    if (!player)
        return lostSessionReply();
    const QJsonObject request = bodyObject(body);
    if (request.value(QStringLiteral("tok")).toString().toStdString() != player->tok)
        return refusal(-2, "参数错误");
    const QJsonObject ins = request.value(QStringLiteral("ins")).toObject();
    if (ins.isEmpty())
        return refusal(-2, "参数错误");
    // "str" is a position text ("x,y") when a house is placed, a bare harvest count when one is reported.
    for (auto it = ins.begin(); it != ins.end(); ++it) {
        const QJsonValue str = it.value().toObject().value(QStringLiteral("str"));
        GameItem *item = nullptr;
        for (GameItem &candidate : player->items)
            if (candidate.id == it.key().toStdString())
                item = &candidate;
        if (!item)
            return refusal(-4, "物品不存在");
        if (str.isDouble()) {
            item->hc = std::to_string(static_cast<std::int64_t>(str.toDouble()));
            continue;
        }
        const std::string place = str.toString().toStdString();
        if (place.find(',') == std::string::npos)
            return refusal(-4, "物品不存在");
        item->pos = place;
    }
    return "{\"res\":0,\"count\":" + std::to_string(ins.size()) + "}";
}

} // namespace

void installHouseRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/ItemUpgrade", itemUpgrade);
    postGameOperation(servers, "/traindb/IndustriesUpdate", industriesUpdate);
}

} // namespace StandIn
