/*
 * Serves canned bytes over loopback TCP and keeps each request as received, so that tests can
 * examine what a client really sent. One thread accepts connections and starts a further thread
 * for each, which reads a request, records it, and then sends the configured reply or holds the
 * connection open in silence. Settings, records and the list of open sockets are shared under one
 * mutex, and a condition variable announces new requests and the stop. Destruction wakes the
 * blocked threads and joins them.
 */
#include "standin/rawserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace StandIn {

namespace {

// The Content-Length of a header block, found without regard to letter case; 0 when absent.
std::size_t contentLength(const std::string &head)
{
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t total = 0;
    // The leading line break ties the match to the start of a header line. The 17 added below is
    // the length of the search text, so parsing starts right after the colon.
    for (std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos;
         at = lower.find("\r\ncontent-length:", at + 1)) {
        // A doubled line (as the transports may send) counts once: the last value wins.
        total = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
    }
    return total;
}

} // namespace

RawServer::RawServer()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        throw std::runtime_error("raw server: no socket");
    const int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below for base().
    address.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listen, 256) != 0)
        throw std::runtime_error("raw server: cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_response = response("ok");
    // Started last, since the thread uses the listening socket and the default reply set above.
    m_thread = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Shutting down wakes connection threads blocked in recv; each still closes its own
        // descriptor.
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
        m_changed.notify_all();
    }
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    // The accept thread goes first because it alone adds to m_connections, which can then be
    // walked without the lock.
    m_thread.join();
    for (std::thread &connection : m_connections)
        connection.join();
}

std::string RawServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void RawServer::setResponse(std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_response = std::move(bytes);
}

void RawServer::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

std::string RawServer::response(const std::string &body, const std::string &headerLines)
{
    // Each line in headerLines must bring its own CRLF, as Content-Length follows directly.
    return "HTTP/1.1 200 OK\r\n" + headerLines + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void RawServer::setKeepAlive(bool keepAlive)
{
    std::lock_guard lock(m_mutex);
    m_keepAlive = keepAlive;
}

int RawServer::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::vector<std::string> RawServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Counts from 1 over all connections: n = 2 waits for the second request and returns
// m_requests[1]. A timeout gives an empty string.
std::string RawServer::waitForRequest(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= n; }))
        return {};
    return m_requests[n - 1];
}

void RawServer::acceptLoop()
{
    for (;;) {
        const int socket = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            return;
        // Held from the stop check to the registration, so the destructor either finds this socket
        // in the list or has already set m_stopping.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(socket);
            return;
        }
        m_sockets.push_back(socket);
        ++m_accepted;
        m_connections.emplace_back([this, socket] { serve(socket); });
    }
}

void RawServer::serve(int socket)
{
    std::string received;
    char buffer[4096];
    for (bool first = true;; first = false) {
        // One request: its header block and as much body as it announces.
        std::size_t headEnd = std::string::npos;
        std::size_t end = std::string::npos;
        bool closed = false;
        for (;;) {
            if (headEnd == std::string::npos) {
                headEnd = received.find("\r\n\r\n");
                if (headEnd != std::string::npos)
                    end = headEnd + 4 + contentLength(received.substr(0, headEnd + 2));
            }
            // Tested before recv, because bytes left from the previous read may already hold a
            // whole request. With a header end at 33 and a Content-Length of 5, end is 33 + 4 + 5
            // = 42.
            if (end != std::string::npos && received.size() >= end)
                break;
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) {
                closed = true;
                break;
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
        // A kept connection that the client closes without a further request is no request.
        if (closed && !first && received.empty())
            break;
        // If the client closed before the headers were complete, end is still npos and whatever
        // arrived is recorded.
        const std::size_t taken = std::min(end, received.size());

        std::string reply;
        bool keepAlive = false;
        {
            std::unique_lock lock(m_mutex);
            m_requests.push_back(received.substr(0, taken));
            m_changed.notify_all();
            if (m_silent) {
                // The wait releases the mutex, so other connections go on while this one stays
                // unanswered until destruction.
                m_changed.wait(lock, [this] { return m_stopping; });
                break;
            }
            reply = m_response;
            keepAlive = m_keepAlive && !closed;
        }
        // Bytes beyond this request stay in the buffer as the start of the next one.
        received.erase(0, taken);
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t n = ::send(socket, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        if (!keepAlive) {
            ::shutdown(socket, SHUT_WR);
            // Draining until the client closes avoids a reset, which closing with unread input
            // could cause and which could cost the client the reply.
            while (::recv(socket, buffer, sizeof buffer, 0) > 0) { }
            break;
        }
    }
    std::lock_guard lock(m_mutex);
    // Unlisted before the close and under the same lock, so the destructor cannot shut down a
    // descriptor number that has been reused.
    m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), socket), m_sockets.end());
    ::close(socket);
}

} // namespace StandIn
