#include "standin/standin.h"
#include "standin/requestfront.h"
#include "standin/standin_game.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace StandIn {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The record of the request this server thread is handling, for its body.
thread_local std::size_t t_lastRecorded = static_cast<std::size_t>(-1);
// The reply to the request this server thread is handling goes out cut in half.
thread_local bool t_truncate = false;
// The request this server thread is handling gets no reply at all once it has been handled.
thread_local bool t_unanswered = false;

constexpr const char *kServerErrorPage
    = "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1></body></html>";

// Closes the server's end of a request's connection both ways: the client reads the end of the
// stream where the answer should be. The server library owns the socket and closes it later.
void dropConnection(const httplib::Request &request)
{
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local {};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) != 0 || local.sin_family != AF_INET
            || ntohs(local.sin_port) != request.local_port)
            continue;
        sockaddr_in peer {};
        size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0
            || ntohs(peer.sin_port) != request.remote_port)
            continue;
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
}

// {"res":0,"pad":"....."} of kHugeReplyBytes, made once.
const std::string &hugeReply()
{
    static const std::string text = [] {
        const std::string head = "{\"res\":0,\"pad\":\"";
        const std::string tail = "\"}";
        return head + std::string(kHugeReplyBytes - head.size() - tail.size(), '.') + tail;
    }();
    return text;
}

bool isGameRole(std::string_view key)
{
    return key == "game_1" || key == "game_2";
}

// Calls found(fd, listening) for each of this process's TCP sockets whose own port is the given one.
void forEachSocketOnPort(int port, const std::function<void(int, bool)> &found)
{
    for (int fd = 0; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0)
            continue;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.sin_family == AF_INET
            && ntohs(address.sin_port) == port)
            found(fd, listening != 0);
    }
}

// The packaged server library listens with a backlog of 5, too few for the automation's bursts of
// parallel requests. Listening again on the same socket only widens its queue.
void widenBacklog(int port)
{
    forEachSocketOnPort(port, [](int fd, bool listening) {
        if (listening)
            ::listen(fd, 256);
    });
}

// Clients keep their connections open for the next request, and a server worker waits out the
// keep-alive time on each before it notices a stop. Ending them lets the servers stop at once.
void endConnections(int port)
{
    forEachSocketOnPort(port, [](int fd, bool listening) {
        if (!listening)
            ::shutdown(fd, SHUT_RDWR);
    });
}

} // namespace

const std::vector<std::string> &roleKeys()
{
    static const std::vector<std::string> keys = {
        "qq_check", "qq_captcha", "qq_login", "qq_quicklogin", "qq_friends", "qzone_php",
        "qzone_main", "qzone_user", "qzone_imgcache", "qzone_appframe", "qq_appsupport",
        "qzone_home", "game_1", "game_2", "game_static", "maker", "search", "echo",
    };
    return keys;
}

std::string RecordedRequest::header(const std::string &name) const
{
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

std::string RecordedRequest::param(const std::string &name) const
{
    const auto query = target.find('?');
    if (query == std::string::npos)
        return {};
    httplib::Params params;
    httplib::detail::parse_query_text(target.substr(query + 1), params);
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

struct Servers::RoleServer
{
    std::string key;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string name = "127.0.0.1"; // how the program is told to reach it
    std::unique_ptr<RequestLineFront> front; // in front of the server when its addresses carry a second "?"
};

Servers::Servers()
{
    for (const std::string &key : roleKeys()) {
        auto role = std::make_unique<RoleServer>();
        role->key = key;
        // Game servers take the automation's parallel requests; a request held by the Never fault
        // keeps one worker busy until the servers stop.
        const size_t workers = isGameRole(key) ? 24 : 8;
        role->server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        role->server.set_keep_alive_max_count(100);
        role->server.set_read_timeout(5, 0);
        // Idle connections close after five seconds, as common servers do. Not one: the program's own
        // waits are whole seconds, and a POST that meets its connection closing is not sent again.
        role->server.set_keep_alive_timeout(5);
        // Headers and body go out in two writes; on a kept-alive connection Nagle would hold the second
        // until the client's delayed acknowledgement, some 40 ms later.
        role->server.set_tcp_nodelay(true);
        role->port = role->server.bind_to_any_port("127.0.0.1");
        widenBacklog(role->port);
        // The quick-login page carries its return address, "?" and all, inside its query.
        if (key == "qq_quicklogin") {
            role->server.set_keep_alive_max_count(1); // the front rewrites the first line of a connection only
            role->front = std::make_unique<RequestLineFront>(role->port);
            role->port = role->front->port();
        }
        // Every request is recorded, and injected faults answer before any route, known or not.
        role->server.set_pre_routing_handler([this, key](const httplib::Request &request, httplib::Response &response) {
            t_truncate = false;
            t_unanswered = false;
            record(key, request);
            if (!applyFault(key, request, response))
                return httplib::Server::HandlerResponse::Unhandled;
            // Answered before its body was read: what is left of the body must not be taken for the
            // next request on this connection, so the connection ends with this answer.
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        });
        // A body is read only after the pre-routing step; it joins its record before the reply goes out.
        role->server.set_post_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
            if (t_unanswered) {
                t_unanswered = false;
                dropConnection(request);
            }
            if (t_truncate) {
                t_truncate = false;
                response.body.resize(response.body.size() / 2);
                response.headers.erase("Content-Length");
                response.set_header("Content-Length", std::to_string(response.body.size()));
            }
            if (request.body.empty())
                return;
            std::lock_guard lock(m_mutex);
            if (t_lastRecorded < m_requests.size())
                m_requests[t_lastRecorded].body = request.body;
        });
        m_roles.push_back(std::move(role));
    }
    installQqRoutes(*this);
    installQuickLoginRoutes(*this);
    installMakerRoutes(*this);
    installHttpRoutes(*this);
    installGameEntryRoutes(*this);
    installDataRoutes(*this);
    installHouseRoutes(*this);
    installPlatformRoutes(*this);
    installCollectionRoutes(*this);
    installDispatchRoutes(*this);
    installFriendsRoutes(*this);
    installRewardRoutes(*this);
    installUpkeepRoutes(*this);
    installRiddleRoutes(*this);
    installTrainActionRoutes(*this);
    installTravelRoutes(*this);
    for (auto &role : m_roles) {
        RoleServer *r = role.get();
        r->thread = std::thread([r] { r->server.listen_after_bind(); });
    }
    for (auto &role : m_roles) {
        while (!role->server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Servers::~Servers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto &role : m_roles) {
        role->server.stop();
        endConnections(role->port);
    }
    for (auto &role : m_roles) {
        if (role->thread.joinable())
            role->thread.join();
        role->front.reset();
    }
}

Servers::RoleServer &Servers::role(std::string_view key) const
{
    for (const auto &role : m_roles) {
        if (role->key == key)
            return *role;
    }
    throw std::invalid_argument("unknown stand-in role: " + std::string(key));
}

std::string Servers::host(std::string_view key) const
{
    const RoleServer &server = role(key);
    return server.name + ":" + std::to_string(server.port);
}

void Servers::name(std::string_view key, const std::string &hostName)
{
    role(key).name = hostName;
}

std::string Servers::base(std::string_view key) const
{
    return "http://" + host(key);
}

int Servers::port(std::string_view key) const
{
    return role(key).port;
}

std::string Servers::serversIni() const
{
    std::ostringstream out;
    out << "[hosts]\n";
    for (const auto &role : m_roles) {
        // The echo role serves the transports' own tests; the program has no such server.
        if (role->key != "echo")
            out << role->key << "=" << role->name << ":" << role->port << "\n";
    }
    return out.str();
}

void Servers::writeServersIni(const std::string &path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << serversIni();
}

std::vector<RecordedRequest> Servers::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> Servers::requests(std::string_view roleKey, std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> result;
    for (const RecordedRequest &r : m_requests) {
        if (r.role == roleKey && r.path == path)
            result.push_back(r);
    }
    return result;
}

int Servers::count(std::string_view roleKey, std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const RecordedRequest &r) { return r.role == roleKey && r.path == path; }));
}

int Servers::waitForCount(std::string_view roleKey, std::string_view path, int n, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    auto counted = [&] {
        return int(std::count_if(m_requests.begin(), m_requests.end(),
                                 [&](const RecordedRequest &r) { return r.role == roleKey && r.path == path; }));
    };
    m_changed.wait_for(lock, timeout, [&] { return counted() >= n; });
    return counted();
}

void Servers::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void Servers::writeRequests(const std::string &path) const
{
    const std::vector<RecordedRequest> recorded = requests();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const RecordedRequest &r : recorded) {
        std::vector<std::string> lines;
        for (const auto &[name, value] : r.headers) {
            if (name == "host" || name == "content-length" || name.starts_with("remote_") || name.starts_with("local_"))
                continue;
            lines.push_back(name + ": " + value);
        }
        file << "request " << r.method << " " << base(r.role) << r.target << " " << lines.size() << " " << r.body.size()
             << "\n";
        for (const std::string &line : lines)
            file << line << "\n";
        file << r.body << "\n";
    }
}

void Servers::inject(std::string_view roleKey, std::string_view path, Fault fault, int count,
                     std::chrono::milliseconds delay)
{
    inject(roleKey, path, FaultRule {fault, count, delay});
}

void Servers::inject(std::string_view roleKey, std::string_view path, const FaultRule &rule)
{
    if (rule.fault == Fault::Huge)
        hugeReply(); // made now, so that it is not counted against what the requests themselves take
    std::lock_guard lock(m_mutex);
    FaultRule &stored = m_faults[std::string(roleKey) + "\n" + std::string(path)];
    stored = rule;
    stored.every = std::max(1, rule.every);
    stored.seen = 0;
}

void Servers::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

int Servers::faultsApplied() const
{
    std::lock_guard lock(m_mutex);
    return m_faultsApplied;
}

FaultRule *Servers::findFault(const std::string &roleKey, const std::string &path)
{
    const std::string prefix = roleKey + "\n";
    auto exact = m_faults.find(prefix + path);
    if (exact != m_faults.end())
        return &exact->second;
    FaultRule *best = nullptr;
    std::size_t bestLength = 0;
    for (auto &[key, rule] : m_faults) {
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0 || key.back() != '*')
            continue;
        const std::string_view begins = std::string_view(key).substr(prefix.size(), key.size() - prefix.size() - 1);
        if (path.compare(0, begins.size(), begins) == 0 && (!best || begins.size() >= bestLength)) {
            best = &rule;
            bestLength = begins.size();
        }
    }
    return best;
}

bool Servers::applyFault(const std::string &roleKey, const httplib::Request &request, httplib::Response &response)
{
    std::unique_lock lock(m_mutex);
    FaultRule *found = findFault(roleKey, request.path);
    if (!found || found->remaining == 0 || ++found->seen % found->every != 0)
        return false;
    const FaultRule rule = *found;
    if (found->remaining > 0)
        --found->remaining;
    ++m_faultsApplied;

    switch (rule.fault) {
    case Fault::Delay:
        m_changed.wait_for(lock, rule.delay, [this] { return m_stopping; });
        return false;
    case Fault::Empty:
        response.set_content("", "text/html");
        return true;
    case Fault::Garbage:
        response.set_content(std::string("\x89<<not json>>\x01\xff{\"res\"", 20), "text/html");
        return true;
    case Fault::Never:
        m_changed.wait(lock, [this] { return m_stopping; });
        response.status = 503;
        return true;
    case Fault::ServerError:
        response.status = 500;
        response.set_content(kServerErrorPage, "text/html");
        return true;
    case Fault::Truncated:
        t_truncate = true;
        return false;
    case Fault::Unanswered:
        t_unanswered = true;
        return false;
    case Fault::Dropped:
        lock.unlock();
        dropConnection(request);
        return true;
    case Fault::SessionLost:
        lock.unlock();
        {
            std::lock_guard worldLock(m_worldMutex);
            for (auto &[qq, account] : m_world.accounts)
                account.sessionLost = true;
        }
        response.set_content(lostSessionReply(), "text/plain; charset=utf-8");
        return true;
    case Fault::Huge:
        // Streamed from one shared text, so the server itself holds no copy per reply.
        response.set_content_provider(
            kHugeReplyBytes, "text/plain", [](size_t offset, size_t length, httplib::DataSink &sink) {
                const std::string &body = hugeReply();
                return sink.write(body.data() + offset, std::min<size_t>(length, 256 * 1024));
            });
        return true;
    }
    return false;
}

void Servers::record(const std::string &roleKey, const httplib::Request &request)
{
    RecordedRequest recorded;
    recorded.role = roleKey;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.target = request.target;
    for (const auto &[name, value] : request.headers)
        recorded.headers.emplace(lower(name), value);
    recorded.body = request.body;
    {
        std::lock_guard lock(m_mutex);
        t_lastRecorded = m_requests.size();
        m_requests.push_back(std::move(recorded));
    }
    m_changed.notify_all();
}

void Servers::get(std::string_view roleKey, const std::string &pattern, Handler handler)
{
    role(roleKey).server.Get(pattern, std::move(handler));
}

void Servers::post(std::string_view roleKey, const std::string &pattern, Handler handler)
{
    role(roleKey).server.Post(pattern, std::move(handler));
}

} // namespace StandIn
