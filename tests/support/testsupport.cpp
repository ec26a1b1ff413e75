#include "support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common/servers.h"
#include "standin/standin.h"

namespace Testing {

TempHome::TempHome()
    : m_oldHome(qgetenv("KOVREL_HOME"))
    , m_oldServers(qgetenv("KOVREL_SERVERS"))
{
    qputenv("KOVREL_HOME", m_dir.path().toUtf8());
    qputenv("KOVREL_SERVERS", QByteArray::fromStdString(serversPath()));
    Common::reload_server_settings();
}

TempHome::~TempHome()
{
    // A null value means the variable was not set, an empty one that it was set to nothing, so the
    // two are restored differently.
    if (m_oldHome.isNull())
        qunsetenv("KOVREL_HOME");
    else
        qputenv("KOVREL_HOME", m_oldHome);
    if (m_oldServers.isNull())
        qunsetenv("KOVREL_SERVERS");
    else
        qputenv("KOVREL_SERVERS", m_oldServers);
    // Must follow the restored variables, so that the settings in memory no longer come from the
    // temporary folder.
    Common::reload_server_settings();
}

std::string TempHome::path() const
{
    return m_dir.path().toStdString();
}

std::string TempHome::file(const std::string &name) const
{
    return path() + "/" + name;
}

void TempHome::writeFile(const std::string &name, const std::string &bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TempHome::readFile(const std::string &name) const
{
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

FileReplacements::FileReplacements(const std::string &path)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    , m_name(path.substr(path.rfind('/') + 1))
{
    // The folder is watched, not the file, because a rename puts another inode under the name and
    // a watch on the old file would miss it.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CREATE) < 0)
        throw std::runtime_error("cannot watch " + folder);
}

FileReplacements::~FileReplacements()
{
    ::close(m_fd);
}

int FileReplacements::count()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // The descriptor does not block, so an empty queue makes read fail and ends the loop with
        // the running total.
        if (n <= 0)
            return m_count;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && m_name == event->name)
                ++m_count;
            // Events vary in length, as len covers the name and its padding: a 16-byte header with
            // len 16 puts the next event 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

FileOpens::FileOpens(const std::string &path)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0 || ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS) < 0)
        throw std::runtime_error("cannot watch " + path);
}

FileOpens::~FileOpens()
{
    ::close(m_fd);
}

bool FileOpens::opened()
{
    alignas(inotify_event) char buffer[4096];
    while (::read(m_fd, buffer, sizeof buffer) > 0)
        m_opened = true;
    return m_opened;
}

std::string dataFile(const std::string &name)
{
    const QByteArray root = qgetenv("KOVREL_TEST_DATA");
    return (root.isEmpty() ? std::string(KOVREL_TEST_DATA_DIR) : root.toStdString()) + "/" + name;
}

double median_ms(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With 5 runs index 2 is the middle value; with 4 it is the third smallest, not an average.
    return times.empty() ? 0.0 : times[times.size() / 2];
}

StandInChild::StandInChild()
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        StandIn::Servers servers;
        // Each role's port, as "role port" lines, then an empty line.
        std::string ports;
        for (const std::string &role : StandIn::roleKeys())
            ports += role + " " + std::to_string(servers.port(role)) + "\n";
        ports += "\n";
        if (write(pipeEnds[1], ports.data(), ports.size()) != static_cast<ssize_t>(ports.size()))
            _exit(1);
        for (;;)
            pause();
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return;
    }
    m_pid = child;
    std::string text;
    char buffer[4096];
    // One read may bring only part of the text, so reading goes on to the empty line. If the child
    // dies first, read gives 0, because the parent has closed its own write end.
    while (!text.ends_with("\n\n")) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    std::istringstream lines(text);
    std::string role;
    int port = 0;
    while (lines >> role >> port)
        m_ports[role] = port;
}

StandInChild::~StandInChild()
{
    // The pid stays -1 when no child was started, and kill with -1 would signal every process it
    // may reach.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

int StandInChild::port(const std::string &role) const
{
    const auto found = m_ports.find(role);
    return found == m_ports.end() ? 0 : found->second;
}

double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace Testing
