#include "common/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/delay.h"
#include "common/sessionlife.h"

namespace Common {

namespace {

// What a worker shares with its handle. The worker holds its own reference, so a handle closed while
// the thread runs never pulls the state from under it.
struct ThreadShared
{
    std::atomic<bool> finished{false};
    std::atomic<int> exitCode{0};
    std::atomic<bool> stopRequested{false};
};

struct ThreadEntry
{
    std::thread thread;
    std::shared_ptr<ThreadShared> shared;

    ThreadEntry() = default;
    ThreadEntry(ThreadEntry &&) = default;
    ThreadEntry &operator=(ThreadEntry &&) = default;
    ~ThreadEntry()
    {
        if (thread.joinable())
            thread.detach();
    }
};

struct Registry
{
    std::mutex mutex;
    std::map<int, ThreadEntry> entries;
    int nextHandle = 1;
    // Every worker whose routine has not returned yet, kept or not.
    std::vector<std::shared_ptr<ThreadShared>> running;
    std::condition_variable ended;
};

// Never destroyed: workers may outlive main(), and the registry must not go away under a caller that
// runs during the program's exit.
Registry &registry()
{
    static Registry *instance = new Registry;
    return *instance;
}

thread_local const std::atomic<bool> *t_stopFlag = nullptr;

void run_worker(
    const std::shared_ptr<ThreadShared> &shared, ThreadRoutine routine, int argument, SessionId session)
{
    t_stopFlag = &shared->stopRequested;
    // A worker works for its starter's session and gives up with it.
    work_for_session(session);
    int code = -1;
    try {
        code = routine(argument);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "worker thread ended by an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "worker thread ended by an exception\n");
    }
    // Drop what the routine holds before reporting the end, so a caller that sees "finished" can
    // release the objects the routine used.
    routine = nullptr;
    t_stopFlag = nullptr;
    shared->exitCode.store(code);
    shared->finished.store(true, std::memory_order_release);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.running, shared);
    r.ended.notify_all();
}

std::shared_ptr<ThreadShared> find_shared(int handle)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.entries.find(handle);
    return it == r.entries.end() ? nullptr : it->second.shared;
}

} // namespace

bool StartThread(ThreadRoutine routine, int argument, int &handle, bool keep)
{
    handle = 0;
    if (!routine)
        return false;
    auto shared = std::make_shared<ThreadShared>();
    ThreadEntry entry;
    entry.shared = shared;
    Registry &r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.running.push_back(shared);
    }
    try {
        entry.thread = std::thread(run_worker, shared, std::move(routine), argument, work_session());
    } catch (const std::system_error &) {
        std::lock_guard lock(r.mutex);
        std::erase(r.running, shared);
        return false;
    }
    if (!keep) {
        entry.thread.detach();
        return true;
    }
    std::lock_guard lock(r.mutex);
    // Handles are never reused while the program runs (wrap-around after two billion threads aside), so
    // a stale handle kept by a caller cannot name a newer thread.
    int id = r.nextHandle;
    while (id <= 0 || r.entries.count(id))
        id = id <= 0 ? 1 : id + 1;
    r.nextHandle = id == std::numeric_limits<int>::max() ? 1 : id + 1;
    r.entries.emplace(id, std::move(entry));
    handle = id;
    return true;
}

bool thread_start(ThreadRoutine routine, int argument, int *handle)
{
    int own = 0;
    const bool started = StartThread(std::move(routine), argument, own, handle != nullptr);
    if (handle)
        *handle = own;
    return started;
}

int ThreadState(int handle)
{
    const auto shared = find_shared(handle);
    if (!shared)
        return 0;
    return shared->finished.load(std::memory_order_acquire) ? 1 : 2;
}

int ThreadExitCode(int handle)
{
    const auto shared = find_shared(handle);
    if (!shared || !shared->finished.load(std::memory_order_acquire))
        return -1;
    return shared->exitCode.load();
}

bool CloseThread(int handle)
{
    ThreadEntry entry;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.entries.find(handle);
        if (it == r.entries.end())
            return false;
        entry = std::move(it->second);
        r.entries.erase(it);
    }
    // A finished worker is only returning from its last frame: join it. A running one is let go; its
    // state lives on in its own reference.
    if (entry.thread.joinable()) {
        if (entry.shared->finished.load(std::memory_order_acquire))
            entry.thread.join();
        else
            entry.thread.detach();
    }
    return true;
}

bool KillThread(int handle)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.entries.find(handle);
    if (it == r.entries.end())
        return false;
    it->second.shared->stopRequested.store(true);
    if (it->second.thread.joinable())
        it->second.thread.detach();
    return true;
}

bool WaitForThread(int handle)
{
    while (ThreadState(handle) == 2) {
        // The worker gives up with the session too; nothing it does from now on is wanted.
        if (work_session_ended()) {
            KillThread(handle);
            break;
        }
        DelayMicroseconds(1000000);
    }
    return CloseThread(handle);
}

bool stop_requested()
{
    return t_stopFlag && t_stopFlag->load();
}

bool StopAllThreads(int timeoutMs)
{
    Registry &r = registry();
    std::unique_lock lock(r.mutex);
    for (const std::shared_ptr<ThreadShared> &shared : r.running)
        shared->stopRequested.store(true);
    return r.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&r] { return r.running.empty(); });
}

} // namespace Common
