#pragma once
// A loopback server that speaks bytes, not HTTP: it keeps every request exactly as received (header
// order, letter case, repeated lines) and answers with whatever bytes it is given, or not at all.
// For the transports' own tests, where the exact wire form is the thing under test.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace StandIn {

class RawServer
{
public:
    RawServer();
    ~RawServer();
    RawServer(const RawServer &) = delete;
    RawServer &operator=(const RawServer &) = delete;

    int port() const { return m_port; }
    std::string base() const; // "http://127.0.0.1:port"

    // The bytes sent back for every following request (a whole response: status, headers, body).
    void setResponse(std::string bytes);
    // Following requests get no answer; their connections stay open until the server stops.
    void setSilent(bool silent);
    // A response of status 200 with the given extra header lines (each ending in CR LF) and body.
    static std::string response(const std::string &body, const std::string &headerLines = {});
    // A connection stays open after its response for the client's next request; the response must
    // then not announce "Connection: close".
    void setKeepAlive(bool keepAlive);
    // How many connections were accepted so far.
    int connections() const;

    // Every request as received: request line, header block and body.
    std::vector<std::string> requests() const;
    // Waits for the n-th request; its bytes, or "" after the time-out.
    std::string waitForRequest(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void acceptLoop();
    void serve(int socket);

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::vector<std::thread> m_connections;
    std::vector<int> m_sockets;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_requests;
    std::string m_response;
    bool m_silent = false;
    bool m_keepAlive = false;
    int m_accepted = 0;
    bool m_stopping = false;
};

} // namespace StandIn
