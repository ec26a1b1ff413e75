#pragma once
// Friends' route requests: accepting every pending request of the player data at once
// (TrainsRequestProcess) and naming in the activity log each friend whose route the server accepted.
//
// Threads: GUI thread only; the requests handle window events while they wait.

#include <string>
#include <string_view>
#include <vector>

#include "session/playerdata.h"

namespace Automation {

inline constexpr std::string_view kRequestProcessOperation = "TrainsRequestProcess";

// The ids of the requests in list order (numbers go into the array bare, anything else stays one
// JSON string), and the TrainsRequestProcess body: "tok", "aids", "openkey", "openid", "fbtok".
std::vector<std::string> request_ids(const std::vector<Session::RouteRequest> &requests);
std::string request_process_body(const std::vector<std::string> &ids);

// Accepts every request of g_player.requests in one request and logs "确认好友[name]线路成功!" for each
// route the server reports (a friend the program knows by name costs no request, anyone else one name
// query); the list itself is left as it is. A missing or unreadable reply logs
// nothing (the requests stay pending and are accepted at the next fetch).
void AcceptRouteRequests();

// The player's name from the game server (ProfilesList), "\u" escapes decoded; "" when the reply has
// none.
std::string QueryPlayerName(const std::string &uid);

} // namespace Automation
