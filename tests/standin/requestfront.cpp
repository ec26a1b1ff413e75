/*
 * Relays loopback TCP connections to a backend port, changing nothing but the first line of each.
 * The constructor opens the listening socket and starts acceptLoop, which gives every accepted
 * client its own thread in serve. There the bytes are held back until the first line is complete,
 * that line is rewritten, and from then on data is copied both ways until the backend ends the
 * connection. Open sockets are kept in m_sockets under m_mutex, so that the destructor can wake
 * threads blocked on them and then join them.
 */
#include "standin/requestfront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace StandIn {

namespace {

int listenOnLoopback(int &port)
{
    // The address keeps port 0, so bind picks a free port; getsockname then reads back which one,
    // for the caller to publish.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 256) != 0)
        throw std::runtime_error("request front: cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connectToBackend(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool sendAll(int fd, const char *data, std::size_t size)
{
    for (std::size_t sent = 0; sent < size;) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
        // gone into an error return; otherwise SIGPIPE could end the whole process.
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// "GET /a?x=1?y HTTP/1.1" → "GET /a?x=1%3Fy HTTP/1.1"
std::string rewriteRequestLine(const std::string &line)
{
    const auto firstSpace = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    // With no space, or just one, there is no target between method and version, and the line
    // passes unchanged.
    if (firstSpace == std::string::npos || lastSpace <= firstSpace)
        return line;
    std::string target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const auto query = target.find('?');
    if (query == std::string::npos)
        return line;
    // The first "?" is kept: for "/a?x=1?y" query is 2, "/a?" is copied as it is, and only the "?"
    // at index 6 becomes "%3F".
    std::string rewritten = target.substr(0, query + 1);
    for (std::size_t i = query + 1; i < target.size(); ++i)
        rewritten += target[i] == '?' ? std::string("%3F") : std::string(1, target[i]);
    return line.substr(0, firstSpace + 1) + rewritten + line.substr(lastSpace);
}

} // namespace

RequestLineFront::RequestLineFront(int backendPort)
    : m_backend(backendPort)
{
    // The port and socket must be set before the thread starts, because acceptLoop reads m_listen
    // at once.
    m_listen = listenOnLoopback(m_port);
    m_thread = std::thread([this] { acceptLoop(); });
}

RequestLineFront::~RequestLineFront()
{
    {
        // Flag and shutdowns share one lock with acceptLoop: a client is either already listed and
        // shut down here, or meets the flag and is closed there.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    // Once the accept thread has ended, m_connections can no longer grow, so it is walked without
    // the mutex, which the serve threads still need to finish.
    m_thread.join();
    for (std::thread &connection : m_connections)
        connection.join();
}

void RequestLineFront::acceptLoop()
{
    for (;;) {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(client);
            return;
        }
        m_sockets.push_back(client);
        m_connections.emplace_back([this, client] { serve(client); });
    }
}

void RequestLineFront::serve(int client)
{
    const int backend = connectToBackend(m_backend);
    if (backend >= 0) {
        {
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(backend);
        }
        // The backend closes after one request, so only the first line of the connection needs care.
        std::string head;
        char buffer[8192];
        bool lineDone = false;
        while (!lineDone) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(got));
            // The whole of head is searched, so a CR LF split between two reads is still found.
            // Past 65536 bytes without one, everything so far is treated as the line.
            const auto end = head.find("\r\n");
            if (end != std::string::npos || head.size() > 65536) {
                const std::size_t cut = end == std::string::npos ? head.size() : end;
                head = rewriteRequestLine(head.substr(0, cut)) + head.substr(cut);
                lineDone = true;
            }
        }
        if (lineDone && sendAll(backend, head.data(), head.size())) {
            pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
            bool clientOpen = true;
            for (;;) {
                if (::poll(fds, 2, -1) <= 0)
                    break;
                if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t got = ::recv(backend, buffer, sizeof buffer, 0);
                    if (got <= 0 || !sendAll(client, buffer, static_cast<std::size_t>(got)))
                        break;
                }
                if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0) {
                        clientOpen = false;
                        // poll ignores a negative descriptor; a client at its end would otherwise
                        // stay readable and spin the loop. Only the sending side towards the
                        // backend is shut, so the reply can still arrive.
                        fds[0].fd = -1;
                        ::shutdown(backend, SHUT_WR);
                    } else if (!sendAll(backend, buffer, static_cast<std::size_t>(got))) {
                        break;
                    }
                }
            }
        }
    }
    std::lock_guard lock(m_mutex);
    for (int fd : {client, backend}) {
        if (fd < 0)
            continue;
        // Unlisted before closing, under the lock: the system may reuse the number, and the
        // destructor would then shut down an unrelated socket.
        m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), fd), m_sockets.end());
        ::close(fd);
    }
}

} // namespace StandIn
