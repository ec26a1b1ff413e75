#pragma once
// Test support shared by every test executable.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include "common/ui/controls.h"

namespace Testing {

// Thrown where the program would end (Common::end_program) so a test can expect it.
struct ProgramEnded : std::runtime_error
{
    explicit ProgramEnded(int exitCode) : std::runtime_error("program ended"), code(exitCode) {}
    int code;
};

// A temporary program folder: KOVREL_HOME points at it for the life of the object, and KOVREL_SERVERS
// at its servers.ini. Restores the environment afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    std::string path() const;
    std::string file(const std::string &name) const; // path + "/" + name
    std::string iniPath() const { return file("train_config.ini"); }
    std::string serversPath() const { return file("servers.ini"); }
    void writeFile(const std::string &name, const std::string &bytes) const;
    std::string readFile(const std::string &name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldServers;
};

// Counts how often a file is put in place whole (renamed or linked there) from the moment of
// construction: a settings file written at once is put in place once.
class FileReplacements
{
public:
    explicit FileReplacements(const std::string &path);
    ~FileReplacements();
    FileReplacements(const FileReplacements &) = delete;
    FileReplacements &operator=(const FileReplacements &) = delete;
    // The count so far; the kernel queued every event before the call that caused it returned.
    int count();

private:
    int m_fd = -1;
    std::string m_name;
    int m_count = 0;
};

// Tells whether a file was opened since the watch began: the kernel reports every open, whatever the
// mount does with access times.
class FileOpens
{
public:
    explicit FileOpens(const std::string &path);
    ~FileOpens();
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;
    bool opened();

private:
    int m_fd = -1;
    bool m_opened = false;
};

// Path of a file under tests/data.
std::string dataFile(const std::string &name);

// For the benchmarks: the median wall time of work run the given number of times, in milliseconds.
double median_ms(int runs, const std::function<void()> &work);
// CPU time of the calling thread: bounds on it hold however busy the machine is.
double thread_cpu_ms();

// For the benchmarks: the stand-in servers in a child process, so that the process that measures pays
// for its own side alone. The child ends with the object.
class StandInChild
{
public:
    StandInChild();
    ~StandInChild();
    StandInChild(const StandInChild &) = delete;
    StandInChild &operator=(const StandInChild &) = delete;
    // The port of a role; 0 when the child could not be started.
    int port(const std::string &role) const;

private:
    int m_pid = -1;
    std::map<std::string, int> m_ports;
};

// A control the test needs: a missing one fails the test, naming it, and gives null.
template <typename T> T *expect_child(const QObject *window, const char *name)
{
    T *found = Common::child<T>(window, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}
template <typename T> T *expect_child(const QObject &window, const char *name)
{
    return expect_child<T>(&window, name);
}

// The first visible top-level window of the class, or null.
template <typename T> T *visible_top_level()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(top); window && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace Testing
