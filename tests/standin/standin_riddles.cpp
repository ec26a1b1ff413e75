// The lantern riddles on the game servers (quessGameGetQuestions, quessGameGetAnswer,
// quessGameExchange), answered from the player whose session the body names, and the search engine's
// result page, which shows back the words it was asked for.

#include <string>

#include <httplib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "standin/standin.h"
#include "standin/standin_game.h"

namespace StandIn {

namespace {

// Caps the riddles one player can answer: index runs from 0, so the fifth answer takes it to 5 and
// the next is refused, even when the list holds more.
constexpr int kPerDay = 5;
// Points for prizes 1 to 5, read as kPrizeCost[index - 1]. The range exchange() accepts must match
// the number of entries here.
constexpr int kPrizeCost[] = {1, 5, 10, 20, 25};

// QJsonDocument takes an array or object at the top, so the text goes through a one-element array
// and the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b".
std::string quoted(const std::string &text)
{
    const QJsonDocument doc(QJsonArray{QString::fromStdString(text)});
    const std::string array = doc.toJson(QJsonDocument::Compact).toStdString();
    return array.substr(1, array.size() - 2);
}

std::string questions(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = tokenPlayer(world, body, reply);
    if (!p)
        return reply;
    const GameRiddles &r = p->riddles;
    // A prepared reply replaces the built one, but only after the session check has passed.
    if (!r.rawQuestions.empty())
        return r.rawQuestions;
    std::string list;
    for (const GameRiddle &riddle : r.list) {
        if (!list.empty())
            list += ",";
        list += "{\"topic\":" + quoted(riddle.topic) + ",\"options\":[";
        // Option ids count from 1, as "answerid" does in answer(). The correct id is not sent.
        for (int k = 0; k < 3; ++k)
            list += std::string(k ? "," : "") + "{\"id\":" + std::to_string(k + 1) + ",\"msg\":" + quoted(riddle.options[k]) + "}";
        list += "]}";
    }
    return "{\"res\":0,\"topicIndex\":" + std::to_string(r.index) + ",\"totalPoint\":" + std::to_string(r.points)
           + ",\"Quesses\":[" + list + "]}";
}

std::string answer(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = tokenPlayer(world, body, reply);
    if (!p)
        return reply;
    GameRiddles &r = p->riddles;
    // Prepared answers form a queue: each call uses up the front one and leaves index and points
    // alone.
    if (!r.rawAnswers.empty()) {
        reply = r.rawAnswers.front();
        r.rawAnswers.erase(r.rawAnswers.begin());
        return reply;
    }
    const int chosen = bareInt(bodyObject(body), "answerid", 1, 3);
    if (chosen < 0)
        return refusal(-2, "参数错误");
    // The list may be shorter than the daily limit, so both bounds are needed before it is indexed
    // below.
    if (r.index >= kPerDay || r.index >= int(r.list.size()))
        return refusal(-3, "today's riddles are used up");
    const int correct = r.list[std::size_t(r.index)].answer;
    if (chosen == correct)
        ++r.points;
    // A wrong answer uses up the riddle too. With index 4 and 2 points, a right answer replies
    // topicIndex 5 and totalPoint 3.
    ++r.index;
    return "{\"res\":0,\"answer\":\"" + std::to_string(correct) + "\",\"topicIndex\":" + std::to_string(r.index)
           + ",\"totalPoint\":" + std::to_string(r.points) + "}";
}

std::string exchange(World &world, const std::string &body)
{
    std::string reply;
    GamePlayer *p = tokenPlayer(world, body, reply);
    if (!p)
        return reply;
    GameRiddles &r = p->riddles;
    if (!r.rawExchange.empty())
        return r.rawExchange;
    const int index = bareInt(bodyObject(body), "index", 1, 5);
    if (index < 0)
        return refusal(-2, "参数错误");
    const int cost = kPrizeCost[index - 1];
    // Having exactly the cost is enough: prize 3 costs 10, so 10 points leave 0 and 9 are refused
    // with nothing changed.
    if (r.points < cost)
        return refusal(-1, "You have no enough point");
    r.points -= cost;
    r.exchanged.push_back(index);
    return "{\"res\":0,\"totalPoint\":" + std::to_string(r.points) + "}";
}

std::string htmlEscaped(const std::string &text)
{
    std::string out;
    // One pass over the input, so the ampersands of the entities it writes are not escaped again.
    // UTF-8 bytes pass through, since the escaped characters are all ASCII.
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

void installRiddleRoutes(Servers &servers)
{
    postGameOperation(servers, "/traindb/quessGameGetQuestions", questions);
    postGameOperation(servers, "/traindb/quessGameGetAnswer", answer);
    postGameOperation(servers, "/traindb/quessGameExchange", exchange);
    servers.get("search", "/s", [](const httplib::Request &request, httplib::Response &response) {
        // Without "wd" the page is still served, with an empty title and paragraph.
        const std::string words = request.has_param("wd") ? request.get_param_value("wd") : std::string();
        response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlEscaped(words)
                                     + "</title></head><body><p id=\"wd\">" + htmlEscaped(words) + "</p></body></html>",
                             "text/html; charset=utf-8");
    });
}

} // namespace StandIn
