#pragma once
// The stand-in servers: every role the program talks to (QQ login service, Qzone, the game servers,
// the maker's site), each on its own 127.0.0.1 port, written from what the real servers answer. They
// keep a small world, check what they receive, record every request, and can be told to misbehave.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "standin/world.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace StandIn {

// Every role's settings key, as the program's servers.ini names it.
const std::vector<std::string> &roleKeys();

struct RecordedRequest
{
    std::string role;
    std::string method;
    std::string path; // without the query
    std::string target; // path and query as received
    std::multimap<std::string, std::string> headers; // names lower-cased
    std::string body;
    std::string header(const std::string &name) const; // first value, or ""
    std::string param(const std::string &name) const; // a query parameter, percent-decoded
};

enum class Fault {
    Delay, // answer normally after the delay (a late reply)
    Empty, // 200 with an empty body
    Garbage, // 200 with bytes that are not JSON
    Never, // no answer until the servers stop
    ServerError, // 500 with the server's error page; the request is not handled
    Truncated, // the request is handled as usual, then only the first half of the reply goes out
    Dropped, // the connection is closed without any answer; the request is not handled
    SessionLost, // the game servers forget every game session (until the next canvas page) and say so
    Huge, // 200 with a JSON body of kHugeReplyBytes
    Unanswered, // the request is handled as usual, then the connection is closed without any answer
};

// The size of the Huge fault's reply.
inline constexpr std::size_t kHugeReplyBytes = 30u * 1024u * 1024u;

struct FaultRule
{
    Fault fault;
    int remaining;                 // how many requests it affects; < 0 for all
    std::chrono::milliseconds delay{0};
    int every = 1; // it affects one request in this many (the every-th, 2 x every-th, ...)
    int seen = 0; // requests it has matched so far
};

class Servers
{
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    // Starts every role on an ephemeral port of 127.0.0.1.
    Servers();
    ~Servers();
    Servers(const Servers &) = delete;
    Servers &operator=(const Servers &) = delete;

    // "127.0.0.1:port" and "http://127.0.0.1:port" of a role, or its name in place of the address.
    std::string host(std::string_view role) const;
    std::string base(std::string_view role) const;
    int port(std::string_view role) const;
    // The role is reached by this host name from now on (servers.ini, host(), base()); the test makes
    // the name lead to 127.0.0.1 (Common::Curl::connect_names_to_loopback_for_testing, and the web
    // views' host rules, which map every name under ".test").
    void name(std::string_view role, const std::string &hostName);

    // A servers.ini that points the program at these servers; settings lines go under [settings].
    std::string serversIni() const;
    void writeServersIni(const std::string &path) const;

    // Every request received, in order; those of one role and path.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view role, std::string_view path) const;
    int count(std::string_view role, std::string_view path) const;
    void clearRequests();
    // Writes every request received so far to path, to be sent again as it was (kovrel-replay):
    // per request a line "request METHOD URL HEADERS BYTES", the header lines, then the body bytes
    // and a line end. The lines the server library adds itself are left out.
    void writeRequests(const std::string &path) const;
    // Waits until count(role, path) reaches n, or the time-out passes; the final count.
    int waitForCount(std::string_view role, std::string_view path, int n, std::chrono::milliseconds timeout);

    // Misbehaviour for the next requests of one role and path. A path ending in "*" stands for every
    // path that begins with the text before it ("*" alone: every path of the role); an exact path
    // comes first, then the longest such beginning.
    void inject(std::string_view role, std::string_view path, Fault fault, int count = 1,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void inject(std::string_view role, std::string_view path, const FaultRule &rule);
    void clearFaults();
    // Requests a fault rule has taken so far (a delayed one as its wait begins).
    int faultsApplied() const;

    // The world the roles answer from; lock worldMutex() around any access from a test.
    World &world() { return m_world; }
    std::mutex &worldMutex() { return m_worldMutex; }

    // For the role installers: register a handler (requests are recorded and faults applied before it).
    void get(std::string_view role, const std::string &pattern, Handler handler);
    void post(std::string_view role, const std::string &pattern, Handler handler);

private:
    struct RoleServer;
    RoleServer &role(std::string_view key) const;
    void record(const std::string &role, const httplib::Request &request);
    bool applyFault(const std::string &role, const httplib::Request &request, httplib::Response &response);
    FaultRule *findFault(const std::string &role, const std::string &path); // hold m_mutex

    std::vector<std::unique_ptr<RoleServer>> m_roles;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedRequest> m_requests;
    std::map<std::string, FaultRule> m_faults; // key role + "\n" + path
    int m_faultsApplied = 0;
    bool m_stopping = false;

    World m_world;
    std::mutex m_worldMutex;
};

// A small page of the demo in the program's own font; style is added to that of its body.
std::string demoPage(const std::string &title, const std::string &body, const std::string &style = {});

// g_tk of a session key, as the Qzone services derive it: a sign-in gives the account this gtk.
std::string gtkOf(const std::string &skey);
// A sign-in of the account qq: the Qzone services know it by the g_tk of its session key from now on,
// and the login check by its session cookies.
// The program holds one login at a time, so another account whose g_tk is the same (the same session
// key) is no longer signed in: the latest sign-in owns the key. Hold the world's mutex.
void signInAccount(World &world, const std::string &qq);
// The account whose login session a Cookie header's uin and skey name; "" when they name none. Hold the
// world's mutex.
std::string loginSessionOf(const World &world, const std::string &cookies);

// Each group of roles installs its routes here (one installer per source file).
void installQqRoutes(Servers &servers);
void installMakerRoutes(Servers &servers);
void installQuickLoginRoutes(Servers &servers); // before installMakerRoutes: it adds maker pages
void installHttpRoutes(Servers &servers);
void installGameEntryRoutes(Servers &servers);
void installDataRoutes(Servers &servers);
void installHouseRoutes(Servers &servers);
void installPlatformRoutes(Servers &servers);
void installCollectionRoutes(Servers &servers);
void installDispatchRoutes(Servers &servers);
void installFriendsRoutes(Servers &servers);
void installRewardRoutes(Servers &servers);
void installUpkeepRoutes(Servers &servers);
void installRiddleRoutes(Servers &servers);
void installTrainActionRoutes(Servers &servers);
void installTravelRoutes(Servers &servers);

} // namespace StandIn
