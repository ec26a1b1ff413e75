/*
 * Gives the fuzz targets a program they can run over and over: its folder is temporary, its end
 * throws ProgramEnded, and its hosts lead to a socket on loopback. A ReplyServer takes connections
 * one after another on its own thread, reads a request and sends what its responder returns.
 * PartServer builds on it: a target stores the input's parts with setParts, then makes the
 * program's real requests, and a picker makes the reply to each from those parts. prepare_program
 * has to come before serveEveryHost, because it sets the environment that names the settings file.
 */
#include "fuzzsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <QApplication>

#include <curl/curl.h>

#include "common/curl_support.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/ui/messagebox.h"

namespace Fuzz {

// Cuts at the first count - 1 separators and leaves later ones inside the last part. For a count
// of 3, an input with one separator gives two parts and an empty third, so callers may index up to
// count - 1 without a check.
std::vector<std::string> parts(std::string_view input, std::size_t count)
{
    std::vector<std::string> out;
    while (out.size() + 1 < count) {
        const auto at = input.find(kPartSeparator);
        if (at == std::string_view::npos)
            break;
        out.emplace_back(input.substr(0, at));
        input.remove_prefix(at + kPartSeparator.size());
    }
    out.emplace_back(input);
    out.resize(count);
    return out;
}

// Ends by abort, which libFuzzer reports as a crash on the current input; the detail is cut at
// 2000 bytes.
void fail(std::string_view what, std::string_view detail)
{
    std::fprintf(stderr, "fuzz property broken: %.*s\n", int(what.size()), what.data());
    if (!detail.empty())
        std::fprintf(stderr, "  %.*s\n", int(std::min<std::size_t>(detail.size(), 2000)), detail.data());
    std::abort();
}

void prepare_program()
{
    static const bool prepared = [] {
        Common::set_end_program_handler([](int code) { throw ProgramEnded {code}; });
        Common::MessageBoxScript::begin();
        const std::string &folder = program_folder();
        ::setenv("KOVREL_HOME", folder.c_str(), 1);
        ::setenv("KOVREL_SERVERS", (folder + "/servers.ini").c_str(), 1);
        Common::reload_server_settings();
        return true;
    }();
    (void)prepared;
}

const std::string &program_folder()
{
    // Kept until the very end, so the clean-up at exit still has it.
    static const std::string *folder = [] {
        char pattern[] = "/tmp/kovrel-fuzz-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        if (!made)
            throw std::runtime_error("fuzz: no temporary folder");
        // abort skips this, so the folder stays behind after a broken property.
        std::atexit([] { std::filesystem::remove_all(*folder); });
        return new std::string(made);
    }();
    return *folder;
}

void empty_cookie_store()
{
    CURL *easy = Common::Curl::new_handle();
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}

void ensure_application()
{
    static QApplication *app = [] {
        if (qgetenv("QT_QPA_PLATFORM").isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so both have to live as long as it does.
        static int argc = 1;
        static char name[] = "kovrel-fuzz";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

ReplyServer::ReplyServer(Responder responder, bool wholeRequest)
    : m_responder(std::move(responder))
    , m_wholeRequest(wholeRequest)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        throw std::runtime_error("reply server: no socket");
    const int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, so the system picks a free one; getsockname reads it back below.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listen, 64) != 0)
        throw std::runtime_error("reply server: cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // libFuzzer's time-out alarm must not land here: a signal ends accept and every receive with EINTR.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // A thread inherits its creator's mask: blocking around the creation covers the new thread
    // from its start, and the caller gets its own mask back.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    m_thread = std::thread([this] { acceptLoop(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ReplyServer::~ReplyServer()
{
    // Set before the shutdown wakes accept, so that acceptLoop finds it and returns; join then
    // waits for a request still being served.
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    m_thread.join();
}

std::string ReplyServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void ReplyServer::serveEveryHost() const
{
    static constexpr const char *kKeys[] = {"qq_check", "qq_captcha", "qq_login", "qq_quicklogin", "qq_friends",
        "qzone_php", "qzone_main", "qzone_user", "qzone_imgcache", "qzone_appframe", "qq_appsupport", "qzone_home",
        "game_1", "game_2", "game_static", "maker", "search"};
    std::ofstream file(program_folder() + "/servers.ini", std::ios::trunc);
    file << "[hosts]\n";
    for (const char *key : kKeys)
        file << key << " = 127.0.0.1:" << m_port << "\n";
    // Closed before the reload, or the lines could still sit in the stream's buffer.
    file.close();
    Common::reload_server_settings();
}

std::string ReplyServer::response(std::string_view body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

std::string ReplyServer::cookie_response(std::string cookie, std::string_view body)
{
    // A line break would start a header of its own, a zero byte would end the program's reading of
    // the header block: neither is the reply under test.
    for (char &c : cookie) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    return "HTTP/1.1 200 OK\r\nSet-Cookie: " + cookie + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

PartServer::PartServer(Picker picker)
    : m_picker(std::move(picker))
    , m_server([this](const std::string &line) {
        // Held while the picker runs, so a reply is never made from the parts of two inputs.
        std::lock_guard lock(m_mutex);
        return m_picker(line, m_parts, m_seen);
    })
{
    prepare_program();
    ensure_application();
    m_server.serveEveryHost();
}

void PartServer::setParts(std::vector<std::string> parts)
{
    std::lock_guard lock(m_mutex);
    m_parts = std::move(parts);
    // Starts the picker's counts afresh, so that they don't carry over from the input before.
    m_seen.clear();
}

void ReplyServer::acceptLoop()
{
    for (;;) {
        const int socket = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket >= 0) {
            serve(socket);
            continue;
        }
        if (m_stopping)
            return;
        // Anything else (a client gone before it was taken, no descriptor free) passes: with no one
        // taking connections, every later request would wait out the client's time-out.
        if (errno != EINTR && errno != ECONNABORTED)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

ssize_t receive(int socket, char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::recv(socket, buffer, size, 0);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace

void ReplyServer::serve(int socket)
{
    // A client that stops sending must not hold the server.
    timeval wait {};
    wait.tv_sec = 5;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string request;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    // With the blank line at 100 and a Content-Length of 3, reading goes on until 107 bytes are
    // in. Without that header the body counts as empty.
    while (headEnd == std::string::npos || request.size() < headEnd + 4 + bodyLength) {
        const ssize_t got = receive(socket, buffer, sizeof buffer);
        if (got <= 0)
            break;
        request.append(buffer, std::size_t(got));
        if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
            const auto at = request.find("\r\nContent-Length: ");
            // A match behind the head belongs to the body and doesn't count; 18 is the length of
            // the searched text.
            if (at != std::string::npos && at < headEnd)
                bodyLength = std::strtoul(request.c_str() + at + 18, nullptr, 10);
        }
    }
    // Also reached after a time-out or an early close, so the responder may get a partial or empty
    // request.
    const std::string reply = m_responder(m_wholeRequest ? request : request.substr(0, request.find("\r\n")));
    for (std::size_t sent = 0; sent < reply.size();) {
        // send may take only part of the reply; MSG_NOSIGNAL turns a departed client into an error
        // return instead of SIGPIPE.
        const ssize_t put = ::send(socket, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        sent += std::size_t(put);
    }
    // The client closes once it has read to the end.
    ::shutdown(socket, SHUT_WR);
    // Closing with unread bytes would reset the connection and could cost the client the end of
    // the reply; the receive time-out bounds each wait.
    while (receive(socket, buffer, sizeof buffer) > 0) { }
    ::close(socket);
}

} // namespace Fuzz
