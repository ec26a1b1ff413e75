#pragma once
// Game entry on the stand-in: the session checks that every game operation makes.

#include <string>
#include <string_view>

#include <QJsonObject>

#include "standin/world.h"

namespace StandIn {

class Servers;

// The game operation route that only checks the session: {"res":0,"uid":...} or the lost-session reply.
inline constexpr const char *kSessionProbePath = "/traindb/SessionProbe";

// The account whose current game session the body's "openid", "openkey" and "fbtok" name, or null
// (unknown values, a body that is not JSON, or a session marked lost). Hold the world's mutex.
Account *gameSessionAccount(World &world, const std::string &body);

// What the game servers answer to an operation without a valid session.
std::string lostSessionReply();

// The player whose game session the body names, or null. Hold the world's mutex.
GamePlayer *sessionPlayer(World &world, const std::string &body);

// The player the body names when its session and its "tok" text are right; else null, with the reply
// that says why. Hold the world's mutex.
GamePlayer *tokenPlayer(World &world, const std::string &body, std::string &reply);

// A JSON string of the text as the game servers write one: quote, backslash, slash and control bytes
// escaped ("\/" for "/"), other bytes as they are. Every text of the stand-in's game replies is
// written so.
std::string jsonString(std::string_view text);

// A refusal as the game servers write it: {"res":code,"msg":"message"}.
std::string refusal(int code, std::string_view message);

// The body as a JSON object; empty when it is not one.
QJsonObject bodyObject(const std::string &body);

// A whole number sent bare, within [low, high]; else -1.
int bareInt(const QJsonObject &body, const char *key, int low, int high);

// Registers a game operation on both game servers: its body is kept in PlayerWorld::bodies and the
// answer is made from the world under its mutex.
using WorldAnswer = std::string (*)(World &, const std::string &);
void postGameOperation(Servers &servers, const std::string &path, WorldAnswer answer);

} // namespace StandIn
