// The settings file: case-insensitive sections and keys, file order, writes that touch only their own
// lines and replace the file at once (also when killed, and when other programs save too), owner-only
// modes, files and lines in GBK, files that are no settings file, and folders where others could
// replace it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "common/ini.h"
#include "support/testsupport.h"

using namespace Common;

namespace {

struct PausedRun
{
    bool supported = false; // false where the system cannot hold a thread's calls for another
    bool paused = false;
    bool result = false;
};

// The calls a paused run can be held at.
enum class HeldCall { Open, Rename };

// Runs work on a thread of its own whose opens (openat) and renames each wait for this thread: the first
// open of a path ending in name, or the first rename of a path (the one renamed) holding name, waits
// until between(that path) has run, and then goes on as asked.
PausedRun runPausedAt(HeldCall held, const std::function<bool()> &work, std::string_view name,
    const std::function<void(const std::string &path)> &between)
{
    PausedRun run;
#if defined(__x86_64__)
    constexpr __u32 kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr __u32 kArch = AUDIT_ARCH_AARCH64;
#else
    constexpr __u32 kArch = 0; // no filter written for other machines
#endif
    if (kArch == 0)
        return run;
#ifdef __NR_renameat
    constexpr int kOldRename = __NR_renameat;
#else
    constexpr int kOldRename = -1;
#endif
    std::promise<int> listening;
    auto worker = std::async(std::launch::async, [&work, &listening] {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(kOldRename), 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        sock_fprog program = {static_cast<unsigned short>(std::size(code)), code};
        // Only this thread is filtered, and it ends with the work.
        const int listener = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            ? int(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program))
            : -1;
        listening.set_value(listener);
        return listener >= 0 && work();
    });
    const int listener = listening.get_future().get();
    run.supported = listener >= 0;
    while (listener >= 0 && worker.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        pollfd ready = {listener, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0 || (ready.revents & POLLIN) == 0)
            continue;
        seccomp_notif call = {};
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0)
            continue;
        // The thread waits in the call, so the path it gives is there to read.
        const std::string_view path(reinterpret_cast<const char *>(std::uintptr_t(call.data.args[1])));
        const bool renaming = call.data.nr == kOldRename || call.data.nr == __NR_renameat2;
        const bool wanted = held == HeldCall::Open ? !renaming && path.ends_with(name)
                                                   : renaming && path.find(name) != std::string_view::npos;
        if (!run.paused && wanted) {
            run.paused = true;
            between(std::string(path));
        }
        seccomp_notif_resp answer = {};
        answer.id = call.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) != 0 && errno != ENOENT) {
            // A kernel that cannot let the call go on: closing fails it and the rest of the thread's calls.
            run.supported = false;
            break;
        }
    }
    if (listener >= 0)
        ::close(listener);
    run.result = worker.get();
    return run;
}

constexpr const char *kNoSeccompNotifications
    = "the system lets no thread hold another's calls (seccomp notifications), so nothing can stop a save "
      "in the middle";

class Ini : public ::testing::Test
{
protected:
    Testing::TempHome m_home;
    std::string m_file = m_home.iniPath();

    void write(const std::string &bytes) const { m_home.writeFile("train_config.ini", bytes); }
    std::string contents() const { return m_home.readFile("train_config.ini"); }

    struct Read
    {
        const char *section;
        const char *key;
        const char *expected; // "default" when the key is not there
    };
    void expectReads(const std::vector<Read> &reads) const
    {
        for (const Read &read : reads) {
            SCOPED_TRACE(std::string(read.section) + "/" + read.key);
            EXPECT_EQ(ini_read(m_file, read.section, read.key, "default"), read.expected);
        }
    }
};

TEST_F(Ini, ReadsWithoutLetterCase)
{
    write("[Hosts]\nQQ_Check=check.example:8080\n[10001]\nTime=5\n");
    expectReads({
        {"hosts", "qq_check", "check.example:8080"},
        {"HOSTS", "QQ_CHECK", "check.example:8080"},
        {"Hosts", "QQ_Check", "check.example:8080"},
        {"10001", "time", "5"},
        {"10001", "TIME", "5"},
        {"10001", "Time2", "default"},
        {"10002", "Time", "default"},
    });
    EXPECT_EQ(ini_read(m_home.file("missing.ini"), "hosts", "qq_check", "fallback"), "fallback");
}

TEST_F(Ini, ValuesUpToTenThousandBytes)
{
    const std::string exact(10240, 'a');
    const std::string longer(10241, 'b');
    std::string chinese;
    for (int i = 0; i < 3500; ++i)
        chinese += "中"; // 10,500 bytes
    write("[v]\nexact=" + exact + "\nlonger=" + longer + "\nchinese=" + chinese + "\n");

    EXPECT_EQ(ini_read(m_file, "v", "exact"), exact);
    EXPECT_EQ(ini_read(m_file, "v", "longer"), longer.substr(0, 10240));
    // 3,413 whole characters fit; the cut never leaves half a character behind.
    const std::string cut = ini_read(m_file, "v", "chinese");
    EXPECT_EQ(cut.size(), 10239u);
    EXPECT_EQ(cut, chinese.substr(0, 10239));
    EXPECT_TRUE(is_valid_utf8(cut));
}

TEST_F(Ini, SectionNamesInFileOrder)
{
    write("[配置]\nappParams=\n[124]\nTime=1\n[100]\n[abc]\nk=v\n[99999999]\nPass=x\n");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"配置", "124", "100", "abc", "99999999"}));

    ASSERT_TRUE(ini_write(m_file, "55555", "Time", "2"));
    ASSERT_TRUE(ini_write(m_file, "124", "Time2", "0"));
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"配置", "124", "100", "abc", "99999999", "55555"}));

    // Keys above the first header are not a section.
    write("stray=1\n[a]\nk=v\n");
    EXPECT_EQ(ini_section_names(m_file), std::vector<std::string> {"a"});
    EXPECT_TRUE(ini_section_names(m_home.file("missing.ini")).empty());
}

TEST_F(Ini, WriteKeepsTheOtherKeysInOrder)
{
    write("; kept comment\n\n[1]\na=1\nb=2\nc=3\n[2]\nx=9\n");
    ASSERT_TRUE(ini_write(m_file, "1", "b", "20"));
    ASSERT_TRUE(ini_write(m_file, "1", "D", "4"));
    ASSERT_TRUE(ini_write(m_file, "1", "B", "21")); // the same key in other letters
    ASSERT_TRUE(ini_write(m_file, "2", "y", "中文值"));

    EXPECT_EQ(contents(), "; kept comment\n\n[1]\na=1\nb=21\nc=3\nD=4\n[2]\nx=9\ny=中文值\n");
    EXPECT_EQ(ini_read(m_file, "1", "a"), "1");
    EXPECT_EQ(ini_read(m_file, "1", "b"), "21");
    EXPECT_EQ(ini_read(m_file, "1", "d"), "4");
    EXPECT_EQ(ini_read(m_file, "2", "y"), "中文值");
}

// A header without its closing bracket is no header: it ends at its line, takes nothing from the next
// one and hands nothing to the section above.
TEST_F(Ini, BrokenHeaderEndsAtItsLine)
{
    write("[10001]\nTime=5\n[12345\n首次=1\n[20002]\nTime=7\n");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"10001", "20002"}));
    EXPECT_EQ(ini_read(m_file, "10001", "首次", "none"), "none");
    EXPECT_EQ(ini_read(m_file, "10001", "Time"), "5");
    EXPECT_EQ(ini_read(m_file, "20002", "Time"), "7");

    // However often the file is written, it never grows and the broken line stays as it was.
    write("[q_c\nb=1\n[x]\nk=v\n");
    EXPECT_EQ(ini_section_names(m_file), std::vector<std::string> {"x"});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ini_write(m_file, "x", "k", "w"));
        ASSERT_TRUE(ini_write(m_file, "x", "k", "v"));
        EXPECT_EQ(contents(), "[q_c\nb=1\n[x]\nk=v\n");
    }
    ASSERT_TRUE(ini_write(m_file, "y", "k", "1"));
    ASSERT_TRUE(ini_write(m_file, "y", "k", "2"));
    EXPECT_EQ(contents(), "[q_c\nb=1\n[x]\nk=v\n\n[y]\nk=2\n");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"x", "y"}));
}

// A write changes the line of its key (or adds one) and leaves every other byte of the file as it was.
TEST_F(Ini, WriteChangesOnlyItsOwnLine)
{
    struct Case
    {
        const char *name;
        std::string before;
        const char *section;
        const char *key;
        const char *value;
        std::string after;
        const char *read; // what the key reads afterwards
    };
    const std::vector<Case> cases = {
        {"Windows line ends", "[1]\r\na = 1\r\n; note\r\n\r\n[2]\r\nx=9\r\n", "1", "A", "2",
            "[1]\r\na = 2\r\n; note\r\n\r\n[2]\r\nx=9\r\n", "2"},
        {"new key, Windows line ends", "[1]\r\na = 1\r\n; note\r\n\r\n[2]\r\nx=9\r\n", "1", "b", "3",
            "[1]\r\na = 1\r\nb=3\r\n; note\r\n\r\n[2]\r\nx=9\r\n", "3"},
        {"no line end at the end", "[1]\na=1", "1", "b", "2", "[1]\na=1\nb=2\n", "2"},
        {"new section", "[1]\na=1\n", "2", "k", "v", "[1]\na=1\n\n[2]\nk=v\n", "v"},
        {"new section after a blank line", "[1]\na=1\n\n", "2", "k", "v", "[1]\na=1\n\n[2]\nk=v\n", "v"},
        {"stray lines", "top=0\n[1]\njunk line\na=1\n[broken\nstray=0\n", "1", "a", "2",
            "top=0\n[1]\njunk line\na=2\n[broken\nstray=0\n", "2"},
        {"key under a broken header is not the section's", "[1]\na=1\n[broken\nb=0\n", "1", "b", "5",
            "[1]\na=1\nb=5\n[broken\nb=0\n", "5"},
        {"the first of two keys", "[1]\na=1\na=2\n", "1", "a", "3", "[1]\na=3\na=2\n", "3"},
        {"section given twice", "[1]\na=1\n[2]\nx=1\n[1]\nb=2\n", "1", "b", "3", "[1]\na=1\n[2]\nx=1\n[1]\nb=3\n", "3"},
        {"new key of a section given twice", "[1]\na=1\n[2]\nx=1\n[1]\nb=2\n", "1", "c", "4",
            "[1]\na=1\nc=4\n[2]\nx=1\n[1]\nb=2\n", "4"},
        {"blanks and tabs", "[ 1 ]\t\n\tkey\t=\tval\n", "1", "key", "new", "[ 1 ]\t\n\tkey\t=\tnew\n", "new"},
        {"byte-order mark", "\xEF\xBB\xBF[1]\na=1\n", "1", "a", "2", "\xEF\xBB\xBF[1]\na=2\n", "2"},
        {"comment lines", "[1]\n;a=1\n#a=2\n", "1", "a", "3", "[1]\na=3\n;a=1\n#a=2\n", "3"},
        {"empty header", "[]\na=1\n[1]\n", "1", "a", "2", "[]\na=1\n[1]\na=2\n", "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.before);
        ASSERT_TRUE(ini_write(m_file, c.section, c.key, c.value));
        EXPECT_EQ(contents(), c.after);
        EXPECT_EQ(ini_read(m_file, c.section, c.key), c.read);
    }
}

TEST_F(Ini, ManyKeysAreOneReplacement)
{
    write("[配置]\nappParams=\n[10001]\nTime=2\n");
    struct stat before = {};
    ASSERT_EQ(::stat(m_file.c_str(), &before), 0);
    ASSERT_TRUE(ini_write_all(m_file,
        {{"10001", "Time", "5"}, {"10001", "首次", "0"}, {"配置", "appParams", "link"}, {"20002", "Pass", "x"}}));
    EXPECT_EQ(contents(), "[配置]\nappParams=link\n[10001]\nTime=5\n首次=0\n\n[20002]\nPass=x\n");

    // One bad name refuses them all.
    const std::string kept = contents();
    EXPECT_FALSE(ini_write_all(m_file, {{"10001", "Time", "9"}, {"10001", "k\nx", "1"}}));
    EXPECT_FALSE(ini_write_all(m_file, {{"10001", "Time", "9"}, {"", "k", "1"}}));
    EXPECT_EQ(contents(), kept);
    EXPECT_TRUE(ini_write_all(m_file, {}));
    EXPECT_EQ(contents(), kept);
}

TEST_F(Ini, NamesThatWouldReadBackAsSomethingElseAreRefused)
{
    write("[1]\na=1\n");
    for (const char *key : {"[x", " [x", ";x", "#x"})
        EXPECT_FALSE(ini_write(m_file, "1", key, "v")) << key;
    EXPECT_FALSE(ini_write(m_file, "", "k", "v"));
    EXPECT_EQ(contents(), "[1]\na=1\n");
}

// A file of ours that others could read is narrowed at start; anything else is left as it is.
TEST_F(Ini, OwnerOnlyAtStart)
{
    write("[10001]\nPass=secret\n");
    ASSERT_EQ(::chmod(m_file.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(m_home.path().c_str(), 0755), 0);
    ini_make_owner_only(m_file);
    struct stat info = {};
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(m_home.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u); // the folder is the user's
    EXPECT_EQ(contents(), "[10001]\nPass=secret\n");

    // A file with a second name may be something else of the user's that was linked in here: its mode is
    // that other file's too.
    ASSERT_EQ(::chmod(m_file.c_str(), 0644), 0);
    ASSERT_EQ(::link(m_file.c_str(), m_home.file("page.html").c_str()), 0);
    ini_make_owner_only(m_file);
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ASSERT_EQ(::unlink(m_home.file("page.html").c_str()), 0);
    ASSERT_EQ(::chmod(m_file.c_str(), 0600), 0);

    ini_make_owner_only(m_home.file("missing.ini"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_home.file("missing.ini"))));

    const std::string fifo = m_home.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ini_make_owner_only(fifo); // must not block on the pipe either
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // Nor does a link the program does not follow lend its name to the file it points at.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_home.file("shared"))));
    ASSERT_EQ(::chmod(m_home.file("shared").c_str(), 0777), 0);
    const std::string target = m_home.file("shared/target.ini");
    m_home.writeFile("shared/target.ini", "[10001]\n");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(target.c_str(), m_home.file("link.ini").c_str()), 0);
    ini_make_owner_only(m_home.file("link.ini"));
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    if (::geteuid() == 0) {
        // Someone else's file keeps its mode.
        ASSERT_EQ(::chmod(m_file.c_str(), 0644), 0);
        ASSERT_EQ(::chown(m_file.c_str(), 65534, 65534), 0);
        ini_make_owner_only(m_file);
        ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

// The test executable re-run as a child saves two whole sets of keys by turns until it is killed, and
// says "failed" at its first save that fails. A kill, wherever it lands, leaves one of the two sets:
// never a mix, never a cut-off file.
constexpr const char *kSaveLoopVariable = "KOVREL_TEST_INI_SAVE_LOOP";
constexpr int kLoopKeys = 25;

std::vector<IniEntry> loopEntries(char set)
{
    std::vector<IniEntry> entries;
    for (int k = 0; k < kLoopKeys; ++k)
        entries.push_back({"10001", "key" + std::to_string(k), std::string(40, set) + std::to_string(k)});
    entries.push_back({"配置", "appParams", std::string(1, set)});
    return entries;
}

// Starts this executable again to run one test as a helper program, with the given environment added,
// and returns once the helper has said word.
void startHelper(QProcess &child, const char *test, const std::vector<std::pair<const char *, std::string>> &added,
    const QByteArray &word)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : added)
        environment.insert(QString::fromLatin1(name), QString::fromStdString(value));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    while (!said.contains(word) && waited.elapsed() < 60000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains(word)) << said.toStdString();
}

// Starts this executable again as the save loop on file, and returns once it has saved twice.
void startSaveLoop(QProcess &child, const std::string &file)
{
    startHelper(child, "IniKill.KilledSaveLeavesTheOldFileOrTheNew", {{kSaveLoopVariable, file}}, "saving");
}

// The file holds one of the two sets the loop saves, whole, below the lines it had at first.
void expectOneWholeSet(const Testing::TempHome &home)
{
    const std::string file = home.iniPath();
    std::vector<std::string> values;
    for (int k = 0; k < kLoopKeys; ++k)
        values.push_back(ini_read(file, "10001", "key" + std::to_string(k), "<missing>"));
    values.push_back(ini_read(file, "配置", "appParams", "<missing>"));
    bool matched = false;
    for (const char set : {'A', 'B'}) {
        std::vector<std::string> expected;
        for (const IniEntry &e : loopEntries(set))
            expected.push_back(e.value);
        matched = matched || values == expected;
    }
    EXPECT_TRUE(matched) << home.readFile("train_config.ini");
    EXPECT_EQ(home.readFile("train_config.ini").rfind("; saved by the test\n[10001]\nkey0=", 0), 0u);
}

TEST(IniKill, KilledSaveLeavesTheOldFileOrTheNew)
{
    if (const QByteArray file = qgetenv(kSaveLoopVariable); !file.isEmpty()) {
        // Never outlive the test that started it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        bool told = false;
        for (long i = 0; ::getppid() != 1; ++i) {
            if (!ini_write_all(file.toStdString(), loopEntries(i % 2 ? 'B' : 'A')) && !told) {
                std::printf("failed\n");
                std::fflush(stdout);
                told = true;
            }
            if (i == 1) {
                std::printf("saving\n");
                std::fflush(stdout);
            }
        }
        return;
    }

    Testing::TempHome home;
    const std::string file = home.iniPath();
    home.writeFile("train_config.ini", "; saved by the test\n[10001]\nkey0=old\n");
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> pause(0, 20000); // microseconds
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        ASSERT_NO_FATAL_FAILURE(startSaveLoop(child, file));
        // Somewhere in the middle of some save.
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        expectOneWholeSet(home);
    }
}

// A save killed before its copy took the file's place leaves the copy, and its lock file; the start
// removes them.
TEST(IniKill, CopyLeftByAKilledSaveIsRemoved)
{
    Testing::TempHome home;
    const std::string file = home.iniPath();
    home.writeFile("train_config.ini", "; saved by the test\n[10001]\nkey0=old\n");
    const QDir folder(QString::fromStdString(home.path()));
    const auto copies = [&folder] {
        return folder.entryList({QStringLiteral("train_config.ini.saving-*")}, QDir::Files | QDir::Hidden);
    };
    QStringList left;
    for (int round = 0; round < 20 && copies().isEmpty(); ++round) {
        QProcess child;
        ASSERT_NO_FATAL_FAILURE(startSaveLoop(child, file));
        // Killed the moment a copy shows beside the file.
        QElapsedTimer waited;
        waited.start();
        while (copies().isEmpty() && waited.elapsed() < 10000)
            std::this_thread::yield();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        left = folder.entryList(QDir::Files | QDir::Hidden);
    }
    ASSERT_EQ(copies().size(), 1) << "no kill landed while a copy was there: " << left.join(u' ').toStdString();

    ini_remove_save_leftovers(file);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString(), "train_config.ini")
        << "left by the kill: " << left.join(u' ').toStdString();
    expectOneWholeSet(home);
}

// A second program started on the same folder sweeps away the copies that killed saves left, but not
// the copy a running save is writing: that save still takes the file's place.
TEST(IniKill, StartLeavesTheCopyOfASaveStillRunning)
{
    Testing::TempHome home;
    const std::string file = home.iniPath();
    home.writeFile("train_config.ini", "; saved by the test\n[10001]\nkey0=old\n");
    const QDir folder(QString::fromStdString(home.path()));
    const auto copies = [&folder] {
        return folder.entryList({QStringLiteral("train_config.ini.saving-*")}, QDir::Files | QDir::Hidden);
    };

    // A copy held as a save holds it stays; once let go (its writer gone), it is a leftover.
    const std::string held = home.file("train_config.ini.saving-Held01");
    home.writeFile("train_config.ini.saving-Held01", "[10001]\nkey0=new\n");
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ini_remove_save_leftovers(file);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(held)));
    ::close(fd);
    ini_remove_save_leftovers(file);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(held)));

    // Starts sweep while another program saves over and over: none of its saves fails.
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startSaveLoop(child, file));
    QByteArray said;
    int sweptBesideACopy = 0;
    QElapsedTimer waited;
    waited.start();
    while (sweptBesideACopy < 200 && !said.contains("failed") && waited.elapsed() < 120000
        && child.state() == QProcess::Running) {
        const bool copyThere = !copies().isEmpty();
        ini_remove_save_leftovers(file);
        sweptBesideACopy += copyThere ? 1 : 0;
        child.waitForReadyRead(0);
        said += child.readAllStandardOutput();
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    said += child.readAllStandardOutput();
    EXPECT_FALSE(said.contains("failed")) << "after " << sweptBesideACopy << " sweeps beside a copy";
    EXPECT_GT(sweptBesideACopy, 0);
    expectOneWholeSet(home);
}

// Two programs on the same settings file (one per account, say) each save keys of their own, one at a
// time, as fast as they can: every key of both is kept, no save fails, and a reader meanwhile sees each
// program's keys grow and never shrink.
constexpr const char *kSaverVariable = "KOVREL_TEST_INI_SAVER";
constexpr const char *kSaverSectionVariable = "KOVREL_TEST_INI_SAVER_SECTION";
constexpr int kSavedKeys = 150;

std::string savedKey(int k)
{
    return "key" + std::to_string(k);
}

std::string savedValue(const std::string &section, int k)
{
    return section + "-" + std::to_string(k);
}

TEST(IniPrograms, TwoProgramsSavingAtOnceKeepEveryKey)
{
    if (const QByteArray file = qgetenv(kSaverVariable); !file.isEmpty()) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string section = qgetenv(kSaverSectionVariable).toStdString();
        std::printf("ready\n");
        std::fflush(stdout);
        char go[8];
        if (!std::fgets(go, sizeof go, stdin))
            return;
        int failed = 0;
        for (int k = 0; k < kSavedKeys; ++k)
            failed += ini_write(file.toStdString(), section, savedKey(k), savedValue(section, k)) ? 0 : 1;
        std::printf("failed saves: %d\n", failed);
        std::fflush(stdout);
        return;
    }

    Testing::TempHome home;
    const std::string file = home.iniPath();
    home.writeFile("train_config.ini", "; two programs\n[配置]\nappParams=\n");
    const std::vector<std::string> sections = {"10001", "20002"};
    std::vector<std::unique_ptr<QProcess>> programs;
    for (const std::string &section : sections) {
        programs.push_back(std::make_unique<QProcess>());
        ASSERT_NO_FATAL_FAILURE(startHelper(*programs.back(), "IniPrograms.TwoProgramsSavingAtOnceKeepEveryKey",
            {{kSaverVariable, file}, {kSaverSectionVariable, section}}, "ready"));
    }
    for (const auto &program : programs) {
        program->write("go\n");
        ASSERT_TRUE(program->waitForBytesWritten(30000));
    }

    // The keys of a section in order, key0 up: how many there are, or -1 when one is missing or wrong.
    const auto keptInOrder = [&file](const std::string &section) {
        const IniSection read = ini_read_section(file, section);
        for (std::size_t k = 0; k < read.keys.size(); ++k) {
            if (read.keys[k] != std::pair(savedKey(int(k)), savedValue(section, int(k))))
                return -1;
        }
        return int(read.keys.size());
    };
    std::vector<int> seen(sections.size(), 0);
    int badReads = 0;
    QElapsedTimer waited;
    waited.start();
    const auto running = [&programs] {
        return std::any_of(programs.begin(), programs.end(), [](const auto &p) {
            p->waitForFinished(5);
            return p->state() != QProcess::NotRunning;
        });
    };
    while (running() && waited.elapsed() < 120000) {
        for (std::size_t s = 0; s < sections.size(); ++s) {
            const int kept = keptInOrder(sections[s]);
            badReads += kept < seen[s] ? 1 : 0;
            seen[s] = std::max(seen[s], kept);
        }
    }
    QByteArray said;
    for (const auto &program : programs) {
        if (program->state() != QProcess::NotRunning) {
            ADD_FAILURE() << "a program still saving after 120 s";
            program->kill();
            program->waitForFinished(30000);
        }
        said += program->readAllStandardOutput();
    }

    std::vector<int> kept;
    for (const std::string &section : sections) {
        const IniSection read = ini_read_section(file, section);
        kept.push_back(int(std::count_if(read.keys.begin(), read.keys.end(), [&section](const auto &key) {
            for (int k = 0; k < kSavedKeys; ++k) {
                if (key == std::pair(savedKey(k), savedValue(section, k)))
                    return true;
            }
            return false;
        })));
    }
    std::printf("kept %d and %d keys of %d; %d reads saw keys go missing\n", kept[0], kept[1], kSavedKeys, badReads);
    EXPECT_EQ(kept, std::vector<int>(sections.size(), kSavedKeys)) << home.readFile("train_config.ini");
    EXPECT_EQ(said.count("failed saves: 0"), qsizetype(sections.size())) << said.toStdString();
    EXPECT_EQ(badReads, 0);
    EXPECT_EQ(home.readFile("train_config.ini").rfind("; two programs\n[配置]\nappParams=\n", 0), 0u);
}

// Another program holds the save lock and never lets go (a save of its stuck, say): a save waits for
// it as long as the bound and then says it failed, leaving the file as it was; reads do not wait. Once
// that program is gone, saves go through again.
constexpr const char *kLockHolderVariable = "KOVREL_TEST_INI_LOCK_HOLDER";

TEST(IniPrograms, SaveGivesUpWhenAnotherProgramKeepsTheLock)
{
    if (const QByteArray lock = qgetenv(kLockHolderVariable); !lock.isEmpty()) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return;
        std::printf("holding\n");
        std::fflush(stdout);
        char line[8];
        (void)std::fgets(line, sizeof line, stdin); // until the test ends it
        return;
    }

    Testing::TempHome home;
    const std::string file = home.iniPath();
    home.writeFile("train_config.ini", "[10001]\nTime=5\n");
    QProcess holder;
    ASSERT_NO_FATAL_FAILURE(startHelper(holder, "IniPrograms.SaveGivesUpWhenAnotherProgramKeepsTheLock",
        {{kLockHolderVariable, file + ".lock"}}, "holding"));

    QElapsedTimer timer;
    timer.start();
    const bool saved = ini_write(file, "10001", "Time", "7");
    const qint64 waited = timer.elapsed();
    const qint64 bound = std::chrono::milliseconds(kIniSaveLockWait).count();
    std::printf("the save %s after %lld ms\n", saved ? "succeeded" : "failed", static_cast<long long>(waited));
    EXPECT_FALSE(saved);
    // Giving up sooner would fail saves whenever another program is in the middle of one.
    EXPECT_GE(waited, bound);
    EXPECT_LT(waited, bound + 15000);
    EXPECT_EQ(home.readFile("train_config.ini"), "[10001]\nTime=5\n");
    timer.restart();
    EXPECT_EQ(ini_read(file, "10001", "Time"), "5");
    EXPECT_LT(timer.elapsed(), bound);

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_TRUE(ini_write(file, "10001", "Time", "7"));
    EXPECT_EQ(home.readFile("train_config.ini"), "[10001]\nTime=7\n");
    EXPECT_EQ(
        QDir(QString::fromStdString(home.path())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("train_config.ini")});
}

// Whatever sits under the name of a saves' lock file and is no lock file of ours (a link someone
// planted, something that is no file, someone else's file) is not used, followed or changed: the save
// fails at once.
TEST_F(Ini, LockNameTakenBySomethingElseFailsTheSave)
{
    struct Case
    {
        const char *name;
        std::function<void(const std::string &lock)> make;
    };
    std::vector<Case> cases = {
        {"link to a file of ours",
            [&](const std::string &lock) {
                m_home.writeFile("elsewhere.ini", "[other]\nk=v\n");
                EXPECT_EQ(::chmod(m_home.file("elsewhere.ini").c_str(), 0644), 0);
                EXPECT_EQ(::symlink(m_home.file("elsewhere.ini").c_str(), lock.c_str()), 0);
            }},
        {"link to nothing",
            [&](const std::string &lock) {
                EXPECT_EQ(::symlink(m_home.file("nowhere.ini").c_str(), lock.c_str()), 0);
            }},
        {"named pipe", [](const std::string &lock) { EXPECT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"folder", [](const std::string &lock) { EXPECT_TRUE(QDir().mkpath(QString::fromStdString(lock))); }},
    };
    if (::geteuid() == 0) {
        cases.push_back({"someone else's file", [](const std::string &lock) {
                             EXPECT_EQ(::close(::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), 0);
                             EXPECT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
                         }});
    }
    // The lock, and the turn that a waiting save takes first.
    for (const std::string &lock : {m_file + ".lock", m_file + ".lock.next"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(lock + ": " + c.name);
            write("[10001]\nTime=5\n");
            c.make(lock);
            struct stat before = {};
            ASSERT_EQ(::lstat(lock.c_str(), &before), 0);

            QElapsedTimer timer;
            timer.start();
            EXPECT_FALSE(ini_write(m_file, "10001", "Time", "7"));
            EXPECT_LT(timer.elapsed(), std::chrono::milliseconds(kIniSaveLockWait).count());
            EXPECT_EQ(contents(), "[10001]\nTime=5\n");
            struct stat after = {};
            ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_FALSE(QFile::exists(QString::fromStdString(m_home.file("nowhere.ini"))));
            if (QFile::exists(QString::fromStdString(m_home.file("elsewhere.ini")))) {
                EXPECT_EQ(m_home.readFile("elsewhere.ini"), "[other]\nk=v\n");
                EXPECT_EQ(::stat(m_home.file("elsewhere.ini").c_str(), &after), 0);
                EXPECT_EQ(after.st_mode & 07777, 0644u);
            }
            QFile::remove(QString::fromStdString(lock));
            QDir(QString::fromStdString(lock)).removeRecursively();
            // Nothing else of the save's is left.
            EXPECT_EQ(QDir(QString::fromStdString(m_home.path()))
                          .entryList({QStringLiteral("train_config.ini*")}, QDir::AllEntries | QDir::Hidden),
                QStringList {QStringLiteral("train_config.ini")});
        }
    }
}

// Runs change in a process of another user's (nobody's) when the test runs as root, else in one of
// the test's own user, on names in the folder held open as dir; true when change returned true.
bool asAnotherUser(int dir, const std::function<bool(int dir)> &change)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Plain system calls only: the child of a process with other threads.
        const bool other = ::geteuid() != 0
            || (::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, 65534, 65534, 65534) == 0
                && ::syscall(SYS_setresuid, 65534, 65534, 65534) == 0);
        ::_exit(other && change(dir) ? 0 : 1);
    }
    if (child < 0)
        return false;
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (waited.elapsed() > 30000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Someone else who can write the folder moves the save's copy away between its write and its rename
// and puts a file of theirs under the copy's name: the rename then puts their file in place, and the
// save must not report that as saved. A save holds its lock, owner-only, all the while.
TEST_F(Ini, SaveFailsWhenItsCopyWasSwappedBeforeTheRename)
{
    write("[10001]\nPass=mine\n");
    ASSERT_EQ(::chmod(m_home.path().c_str(), 0777), 0);
    const int dir = ::open(m_home.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    bool swapped = false;
    struct stat lock = {};
    bool locked = false;
    const mode_t mask = ::umask(0);
    const PausedRun run = runPausedAt(
        HeldCall::Rename, [this] { return ini_write(m_file, "10001", "Time", "5"); }, ".saving-",
        [&](const std::string &copy) {
            locked = ::lstat((m_file + ".lock").c_str(), &lock) == 0;
            swapped = asAnotherUser(dir, [&copy](int folder) {
                const int fd = ::renameat(folder, copy.c_str(), folder, "taken-away") == 0
                    ? ::openat(folder, copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                    : -1;
                constexpr std::string_view kTheirs = "[10001]\nPass=ATTACKER\n";
                const bool written = fd >= 0 && ::write(fd, kTheirs.data(), kTheirs.size()) == ssize_t(kTheirs.size());
                return fd >= 0 && ::close(fd) == 0 && written;
            });
        });
    ::umask(mask);
    ::close(dir);
    if (!run.supported)
        GTEST_SKIP() << kNoSeccompNotifications;
    ASSERT_TRUE(run.paused) << "the save never renamed its copy";
    ASSERT_TRUE(swapped);

    std::printf(
        "the save %s; the file reads: %s\n", run.result ? "reported success" : "reported failure", contents().c_str());
    EXPECT_FALSE(run.result);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_mode & 07777, 0600u);
    EXPECT_EQ(lock.st_uid, ::geteuid());
}

// A folder the user's own group can write is safe only while no one else is in that group: neither
// listed as a member nor having it as their primary group. Each case runs the check in a process that
// sees accounts of the test's making (in a mount namespace of its own, over /etc/passwd and
// /etc/group).
constexpr const char *kFolderCheckVariable = "KOVREL_TEST_INI_FOLDER_CHECK";

TEST_F(Ini, GroupFolderIsNamedWhenAnotherUserIsInTheGroup)
{
    if (const QByteArray file = qgetenv(kFolderCheckVariable); !file.isEmpty()) {
        std::printf("problem[%s]\n", ini_folder_problem(file.toStdString()).c_str());
        std::fflush(stdout);
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as another user than root, and only root can give a process accounts of the "
                        "test's making";
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "cannot make a mount namespace (unshare --mount: "
                     << probe.readAllStandardError().trimmed().toStdString()
                     << "), so no process can see accounts of the test's making";

    struct Case
    {
        const char *name;
        const char *passwd;
        const char *group;
        bool named;
    };
    const std::vector<Case> cases = {
        {"no one else in it", "root:x:0:0::/root:/bin/sh\npeer:x:4242:4242::/:/bin/sh\n", "root:x:0:\npeer:x:4242:\n",
            false},
        {"another user listed as a member", "root:x:0:0::/root:/bin/sh\npeer:x:4242:4242::/:/bin/sh\n",
            "root:x:0:peer\npeer:x:4242:\n", true},
        {"another user's primary group", "root:x:0:0::/root:/bin/sh\npeer:x:4242:0::/:/bin/sh\n", "root:x:0:\n", true},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(++number);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_home.file(name + "/settings"))));
        ASSERT_EQ(::chown(m_home.file(name + "/settings").c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(m_home.file(name + "/settings").c_str(), 0770), 0);
        m_home.writeFile(name + "/passwd", c.passwd);
        m_home.writeFile(name + "/group", c.group);

        QProcess check;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kFolderCheckVariable),
            QString::fromStdString(m_home.file(name + "/settings/train_config.ini")));
        check.setProcessEnvironment(environment);
        check.start(QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral(
                    "mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group && exec \"$3\" \"$4\""),
                QStringLiteral("sh"), QString::fromStdString(m_home.file(name + "/passwd")),
                QString::fromStdString(m_home.file(name + "/group")), QCoreApplication::applicationFilePath(),
                QStringLiteral("--gtest_filter=Ini.GroupFolderIsNamedWhenAnotherUserIsInTheGroup")});
        ASSERT_TRUE(check.waitForFinished(60000)) << "still running after 60 s";
        const std::string said = check.readAllStandardOutput().toStdString();
        const std::size_t start = said.find("problem[");
        ASSERT_NE(start, std::string::npos) << said << check.readAllStandardError().toStdString();
        const std::string problem = said.substr(start + 8, said.find("]\n", start) - start - 8);
        EXPECT_EQ(!problem.empty(), c.named) << problem;
        if (c.named) {
            EXPECT_THAT(problem, ::testing::HasSubstr("其他用户"));
        }
    }
}

TEST_F(Ini, ValuesAreStoredAsGiven)
{
    const std::vector<std::string> values = {
        "",
        "1",
        "极速燃油",
        "3☆15☆7☆",
        "http://rc.example/invite?a=1&b=\"q\";c#d",
        "x = y",
        "'quoted'",
        "<<<END",
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        const std::string key = "k" + std::to_string(i);
        ASSERT_TRUE(ini_write(m_file, "配置", key, values[i]));
        EXPECT_EQ(ini_read(m_file, "配置", key, "default"), values[i]);
    }
}

TEST_F(Ini, NewFileIsCreatedOwnerOnly)
{
    ASSERT_FALSE(QFile::exists(QString::fromStdString(m_file)));
    ASSERT_TRUE(ini_write(m_file, "10001", "首次", "0"));
    EXPECT_EQ(contents(), "[10001]\n首次=0\n");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(Ini, WriteReplacesTheFileAtomically)
{
    write("[1]\na=1\n");
    ASSERT_EQ(::chmod(m_file.c_str(), 0644), 0);
    struct stat before
    {
    };
    ASSERT_EQ(::stat(m_file.c_str(), &before), 0);
    // A reader holding the old file keeps seeing the old bytes: the file is replaced, not rewritten.
    QFile old(QString::fromStdString(m_file));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));

    ASSERT_TRUE(ini_write(m_file, "1", "Pass", "secret"));

    struct stat after
    {
    };
    ASSERT_EQ(::stat(m_file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(old.readAll().toStdString(), "[1]\na=1\n");
    EXPECT_EQ(ini_read(m_file, "1", "Pass"), "secret");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(QString::fromStdString(m_home.path())).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("train_config.ini")});
}

TEST_F(Ini, GbkFileReadsAndKeepsTheLinesAWriteLeaves)
{
    QFile::copy(QString::fromStdString(Testing::dataFile("gbk_config.ini")), QString::fromStdString(m_file));
    const std::string gbk = contents();
    ASSERT_FALSE(is_valid_utf8(gbk));

    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"配置", "10001", "20002"}));
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "http://邀请.example/链接?x=1");
    EXPECT_EQ(ini_read(m_file, "10001", "自动领取奖品关键字"), "极速燃油");
    EXPECT_EQ(ini_read(m_file, "10001", "升级列车"), "和谐号");
    EXPECT_EQ(ini_read(m_file, "10001", "Time"), "5");
    EXPECT_EQ(ini_read(m_file, "20002", "首次"), "0");

    // The new line is UTF-8; every other line keeps its GBK bytes.
    ASSERT_TRUE(ini_write(m_file, "20002", "Time", "3"));
    const std::string headOf20002 = "[20002]\r\n\xCA\xD7\xB4\xCE=0\r\n";
    const std::size_t at = gbk.find(headOf20002);
    ASSERT_NE(at, std::string::npos);
    std::string expected = gbk;
    expected.insert(at + headOf20002.size(), "Time=3\r\n");
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(ini_read(m_file, "10001", "自动领取奖品关键字"), "极速燃油");
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "http://邀请.example/链接?x=1");
    EXPECT_EQ(ini_read(m_file, "20002", "Time"), "3");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"配置", "10001", "20002"}));

    // A changed GBK line is written in UTF-8.
    ASSERT_TRUE(ini_write(m_file, "10001", "升级列车", "复兴号"));
    EXPECT_NE(contents().find("\n升级列车=复兴号\r\n"), std::string::npos);
    EXPECT_EQ(ini_read(m_file, "10001", "升级列车"), "复兴号");
    EXPECT_EQ(ini_read(m_file, "10001", "自动领取奖品关键字"), "极速燃油");
}

// A UTF-8 file in which an editor set to GBK saved one line: each line reads in its own encoding, and
// a write leaves every line it does not change byte for byte.
TEST_F(Ini, LinesInEitherEncodingReadAndAreKeptByWrites)
{
    const std::string before = "[20001]\n"
                               "; \xB0\xA1 note\n"
                               "Time=5\n"
                               "Time3=45\n"
                               "自动接受=0\n"
                               "自动领取奖品关键字=极速燃油\n"
                               "\xC9\xFD\xBC\xB6\xC1\xD0\xB3\xB5=\xBA\xCD\xD0\xB3\xBA\xC5\n" // 升级列车=和谐号 in GBK
                               "[20002]\n"
                               "首次=0\n";
    write(before);
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"20001", "20002"}));
    const std::vector<Read> reads = {
        {"20001", "Time", "5"},
        {"20001", "Time3", "45"},
        {"20001", "自动接受", "0"},
        {"20001", "自动领取奖品关键字", "极速燃油"},
        {"20001", "升级列车", "和谐号"},
        {"20002", "首次", "0"},
    };
    expectReads(reads);
    const std::vector<IniLine> lines = ini_lines(m_file);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "; 啊 note");

    ASSERT_TRUE(ini_write_all(m_file, {{"20001", "Time", "6"}, {"20002", "Time", "2"}}));
    std::string expected = before;
    expected.replace(expected.find("Time=5"), 6, "Time=6");
    expected += "Time=2\n";
    EXPECT_EQ(contents(), expected);
    for (const Read &read : reads) {
        SCOPED_TRACE(std::string(read.section) + "/" + read.key + " after a write");
        EXPECT_EQ(
            ini_read(m_file, read.section, read.key, "default"), std::string(read.key) == "Time" ? "6" : read.expected);
    }
}

// 100,000 accounts (3.5 MB): listing them, reading one and saving one each take one pass over the file.
TEST_F(Ini, ManySectionsTakeOnePassOverTheFile)
{
    std::string text = "[配置]\nappParams=\n";
    for (int i = 0; i < 100000; ++i)
        text += "\n[" + std::to_string(100000000 + i) + "]\n首次=0\nTime=5\n";
    write(text);
    struct Outcome
    {
        std::size_t names;
        std::string value;
        bool written;
    };
    auto work = std::async(std::launch::async, [this] {
        return Outcome {ini_section_names(m_file).size(), ini_read(m_file, "100099999", "Time"),
            ini_write(m_file, "100099999", "Time", "6")};
    });
    // Well under a second, even on a slow, busy machine; minutes when each name is compared with every
    // name before it.
    ASSERT_EQ(work.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "still busy after 20 s; waiting for it to end";
    const Outcome outcome = work.get();
    EXPECT_EQ(outcome.names, 100001u);
    EXPECT_EQ(outcome.value, "5");
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(ini_read(m_file, "100099999", "Time"), "6");
}

TEST_F(Ini, ByteOrderMarkIsTolerated)
{
    write("\xEF\xBB\xBF[配置]\r\nappParams=v\r\n");
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "v");
    EXPECT_EQ(ini_section_names(m_file), std::vector<std::string> {"配置"});
    ASSERT_TRUE(ini_write(m_file, "配置", "appParams", "w"));
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "w");
}

TEST_F(Ini, OddTextFilesGiveDefaultsAndStayWritable)
{
    struct Case
    {
        const char *name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"no sections", "just some text\nwithout=section\n"},
        {"empty", ""},
        {"cut-off GBK character", "[a]\nk=\xD6"},
        {"unterminated header", "[a\nk=v\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        EXPECT_EQ(ini_file_problem(m_file), "");
        EXPECT_EQ(ini_read(m_file, "10001", "Time", "2"), "2");
        (void)ini_section_names(m_file);
        EXPECT_TRUE(ini_write(m_file, "10001", "Time", "7"));
        EXPECT_EQ(ini_read(m_file, "10001", "Time", "2"), "7");
    }
}

// Files that are no settings file: each is named as such, reads as empty and is never replaced.
TEST_F(Ini, UnusableFilesAreReportedAndNeverReplaced)
{
    std::string garbage;
    for (int i = 0; i < 65536; ++i)
        garbage += static_cast<char>((i * 7919 + 13) % 256);
    struct Case
    {
        const char *name;
        std::function<std::string()> make; // makes the file, gives its path
        const char *reason; // a part of the problem's text
    };
    std::vector<Case> cases = {
        {"binary garbage",
            [&] {
                write(garbage);
                return m_file;
            },
            "二进制"},
        {"NUL bytes",
            [&] {
                write(std::string("[a]\0k=v\n", 8));
                return m_file;
            },
            "二进制"},
        {"control characters",
            [&] {
                write("[a]\nk=\x01\x02\n");
                return m_file;
            },
            "二进制"},
        {"named pipe",
            [&] {
                EXPECT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
                return m_file;
            },
            "命名管道"},
        {"folder",
            [&] {
                EXPECT_TRUE(QDir().mkpath(QString::fromStdString(m_file)));
                return m_file;
            },
            "文件夹"},
        {"over the size limit",
            [&] {
                write("[10001]\nTime=5\n");
                EXPECT_EQ(::truncate(m_file.c_str(), 64 * 1024 * 1024 + 1), 0); // sparse: no disk used
                return m_file;
            },
            "过大"},
        {"missing folder", [&] { return m_home.file("no/such/folder/train_config.ini"); }, "文件夹不存在"},
        // A link others could change would have the save write wherever they point it, and give that
        // file the save's mode.
        {"symbolic link into a folder others can write",
            [&] {
                EXPECT_TRUE(QDir().mkpath(QString::fromStdString(m_home.file("shared"))));
                EXPECT_EQ(::chmod(m_home.file("shared").c_str(), 0777), 0);
                m_home.writeFile("shared/elsewhere.ini", "[10001]\nTime=5\n");
                EXPECT_EQ(::chmod(m_home.file("shared/elsewhere.ini").c_str(), 0644), 0);
                EXPECT_EQ(::symlink(m_home.file("shared/elsewhere.ini").c_str(), m_file.c_str()), 0);
                return m_file;
            },
            "符号链接"},
        {"symbolic link to nothing",
            [&] {
                EXPECT_EQ(::symlink(m_home.file("nowhere.ini").c_str(), m_file.c_str()), 0);
                return m_file;
            },
            "符号链接"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"someone else's file",
            [&] {
                write("[10001]\nTime=5\n");
                EXPECT_EQ(::chown(m_file.c_str(), 65534, 65534), 0);
                return m_file;
            },
            "不属于"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.make();
        struct stat before = {};
        const bool exists = ::stat(file.c_str(), &before) == 0;
        struct stat linkBefore = {};
        const bool named = ::lstat(file.c_str(), &linkBefore) == 0;
        const std::string bytes = exists && S_ISREG(before.st_mode) ? contents() : std::string();

        // A named pipe must not block: the file is used on a thread that the test can free.
        struct Outcome
        {
            std::string problem, value;
            std::vector<std::string> names;
            bool written, writtenAll;
        };
        auto using_it = std::async(std::launch::async, [&file] {
            return Outcome {ini_file_problem(file), ini_read(file, "10001", "Time", "2"), ini_section_names(file),
                ini_write(file, "10001", "Time", "7"),
                ini_write_all(file, {{"10001", "Time", "7"}, {"配置", "appParams", ""}})};
        });
        if (using_it.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "blocks on the file";
            while (using_it.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        }
        const Outcome outcome = using_it.get();
        EXPECT_THAT(outcome.problem, ::testing::HasSubstr(c.reason));
        EXPECT_EQ(outcome.value, "2");
        EXPECT_TRUE(outcome.names.empty());
        EXPECT_FALSE(outcome.written);
        EXPECT_FALSE(outcome.writtenAll);

        struct stat after = {};
        EXPECT_EQ(::stat(file.c_str(), &after) == 0, exists);
        if (exists) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            if (S_ISREG(before.st_mode)) {
                EXPECT_EQ(contents(), bytes);
            }
        }
        // The name itself is not replaced either, nor anything made where a link points.
        struct stat linkAfter = {};
        EXPECT_EQ(::lstat(file.c_str(), &linkAfter) == 0, named);
        if (named) {
            EXPECT_EQ(linkAfter.st_ino, linkBefore.st_ino);
            EXPECT_EQ(linkAfter.st_mode, linkBefore.st_mode);
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(m_home.file("nowhere.ini"))));
        QFile::remove(QString::fromStdString(m_file));
        QDir(QString::fromStdString(m_file)).removeRecursively();
    }
}

// A settings file that is a link the user made to a file of theirs is read and saved through, the save
// replacing the file the link leads to and leaving the link. A link someone else could have planted or
// changed (in or into a folder others can write, or below a folder where others can rename what it
// holds) and a link to anything but a file of the user's own are refused as any unusable file is.
TEST_F(Ini, UsersOwnLinkIsFollowedWhereNoOneElseCanChangeIt)
{
    const bool root = ::geteuid() == 0;
    struct Case
    {
        const char *name;
        // Makes prog/train_config.ini lead (or fail to lead) to conf/train_config.ini, given both folders;
        // prog sits in the case's folder, conf in a folder "above" there.
        std::function<void(const std::string &prog, const std::string &conf)> make;
        bool followed;
        const char *reason; // a part of the problem's text when refused
        bool rootOnly = false;
    };
    const auto link = [](const std::string &target, const std::string &name) {
        EXPECT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
    };
    const auto linkText = [](const std::string &name) {
        std::string text(4096, '\0');
        text.resize(std::size_t(std::max<ssize_t>(0, ::readlink(name.c_str(), text.data(), text.size()))));
        return text;
    };
    const auto plain = [&link](const std::string &prog, const std::string &conf) {
        link(conf + "/train_config.ini", prog + "/train_config.ini");
    };
    // which: "prog", "conf", "above" (conf's folder) or "place" (above both).
    const auto chmodded = [&plain](std::string which, mode_t mode) {
        return [&plain, which, mode](const std::string &prog, const std::string &conf) {
            plain(prog, conf);
            const std::string path = which == "prog" ? prog
                : which == "conf"                    ? conf
                : which == "above"                   ? conf + "/.."
                                                     : prog + "/..";
            EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        };
    };
    const auto chowned = [&plain](uid_t uid, gid_t gid, mode_t mode, bool file) {
        return [&plain, uid, gid, mode, file](const std::string &prog, const std::string &conf) {
            plain(prog, conf);
            const std::string path = file ? conf + "/train_config.ini" : conf;
            EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
            EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        };
    };
    // Leads through alias.ini in shared + below, shared (beside prog) a folder others can write and below
    // a private folder in it, if any.
    const auto aliasInShared = [&link](std::string below) {
        return [&link, below](const std::string &prog, const std::string &conf) {
            const std::string shared = prog + "/../shared";
            const std::string folder = shared + below;
            EXPECT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
            EXPECT_EQ(::chmod(shared.c_str(), 0777), 0);
            EXPECT_EQ(::chmod(folder.c_str(), below.empty() ? 0777 : 0700), 0);
            link(conf + "/train_config.ini", folder + "/alias.ini");
            link(folder + "/alias.ini", prog + "/train_config.ini");
        };
    };
    const std::vector<Case> cases = {
        {"own file, private folders", plain, true, ""},
        {"relative link",
            [&link](const std::string &prog, const std::string &) {
                link("../above/conf/train_config.ini", prog + "/train_config.ini");
            },
            true, ""},
        {"link to a link, both in private folders",
            [&link](const std::string &prog, const std::string &conf) {
                link(conf + "/train_config.ini", conf + "/alias.ini");
                link(conf + "/alias.ini", prog + "/train_config.ini");
            },
            true, ""},
        {"folders the user's own group can write", chowned(0, 0, 0770, false), true, "", true},
        {"target's folder writable by others", chmodded("conf", 0777), false, "其他用户"},
        {"target's folder writable by all, sticky", chmodded("conf", 01777), false, "其他用户"},
        {"link's folder writable by others", chmodded("prog", 0777), false, "其他用户"},
        {"a link on the way in a folder others can write", aliasInShared(""), false, "其他用户"},
        // Whoever can rename an entry in a folder above can put another folder in its place.
        {"folder above the target's folder writable by others", chmodded("above", 0777), false, "其他用户"},
        {"folder above both folders writable by others", chmodded("place", 0777), false, "其他用户"},
        {"folder above the target's folder writable by all, sticky", chmodded("above", 01777), true, ""},
        {"a link on the way in a private folder within one others can write", aliasInShared("/mine"), false,
            "其他用户"},
        {"dangling",
            [&link](const std::string &prog, const std::string &conf) {
                link(conf + "/nowhere.ini", prog + "/train_config.ini");
            },
            false, "符号链接"},
        {"link to a folder",
            [&link](const std::string &prog, const std::string &conf) { link(conf, prog + "/train_config.ini"); },
            false, "符号链接"},
        {"link to a named pipe",
            [&link](const std::string &prog, const std::string &conf) {
                EXPECT_EQ(::mkfifo((conf + "/pipe.ini").c_str(), 0600), 0);
                link(conf + "/pipe.ini", prog + "/train_config.ini");
            },
            false, "符号链接"},
        {"another user's file", chowned(65534, 65534, 0644, true), false, "不属于", true},
        {"target's folder writable by another group", chowned(0, 65534, 0770, false), false, "其他用户", true},
        {"target's folder another user's", chowned(65534, 65534, 0755, false), false, "其他用户", true},
        {"folder above the target's folder another user's",
            [&plain](const std::string &prog, const std::string &conf) {
                plain(prog, conf);
                EXPECT_EQ(::chown((conf + "/..").c_str(), 65534, 65534), 0);
            },
            false, "其他用户", true},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && !root) {
            std::printf("not run without root (who alone can give files away): %s\n", c.name);
            continue;
        }
        const std::string name = "case" + std::to_string(++number);
        const std::string place = m_home.file(name);
        const std::string prog = place + "/prog";
        const std::string conf = place + "/above/conf";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(prog)));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(conf)));
        for (const std::string &folder : {place, prog, place + "/above", conf})
            ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        const std::string file = prog + "/train_config.ini";
        const std::string target = conf + "/train_config.ini";
        m_home.writeFile(name + "/above/conf/train_config.ini", "[10001]\nTime=5\n");
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        c.make(prog, conf);
        const std::string made = linkText(file);
        ASSERT_NE(made, "");
        struct stat before = {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);

        ini_make_owner_only(file);
        struct stat after = {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.followed ? 0600u : before.st_mode & 07777);
        const std::string problem = ini_file_problem(file);
        const std::string value = ini_read(file, "10001", "Time", "2");
        const bool written = ini_write(file, "10001", "Time", "7");
        if (c.followed) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(value, "5");
            EXPECT_TRUE(written);
            EXPECT_EQ(m_home.readFile(name + "/above/conf/train_config.ini"), "[10001]\nTime=7\n");
            ASSERT_EQ(::stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, 0600u);
        } else {
            EXPECT_THAT(problem, ::testing::HasSubstr(c.reason));
            EXPECT_EQ(value, "2");
            EXPECT_FALSE(written);
            ASSERT_EQ(::stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (S_ISREG(before.st_mode)) {
                EXPECT_EQ(m_home.readFile(name + "/above/conf/train_config.ini"), "[10001]\nTime=5\n");
            }
        }
        // The link stays as the user made it, and no save left a copy anywhere.
        EXPECT_EQ(linkText(file), made);
        for (const std::string &folder : {prog, conf}) {
            EXPECT_EQ(QDir(QString::fromStdString(folder))
                          .entryList({QStringLiteral("*.saving-*")}, QDir::AllEntries | QDir::Hidden)
                          .size(),
                0)
                << folder;
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(conf + "/nowhere.ini")));
    }
}

// A save writes in the folder its check approved, whatever becomes of the path meanwhile: here a folder
// above the file is moved away and a link to another folder put in its place while the save is between
// its check and its write (held at its open of the file to read it).
TEST_F(Ini, SaveWritesWhereItsCheckLooked)
{
    for (const char *folder : {"prog", "above/conf", "elsewhere/conf"}) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_home.file(folder))));
        ASSERT_EQ(::chmod(m_home.file(folder).c_str(), 0700), 0);
    }
    m_home.writeFile("above/conf/train_config.ini", "[10001]\nTime=5\n");
    m_home.writeFile("elsewhere/conf/train_config.ini", "[10001]\nTime=1\n");
    const std::string file = m_home.file("prog/train_config.ini");
    ASSERT_EQ(::symlink(m_home.file("above/conf/train_config.ini").c_str(), file.c_str()), 0);
    ASSERT_EQ(ini_read(file, "10001", "Time"), "5");

    bool swapped = false;
    const PausedRun run = runPausedAt(
        HeldCall::Open, [&file] { return ini_write(file, "10001", "Time", "7"); }, "train_config.ini",
        [&](const std::string &) {
            swapped = ::rename(m_home.file("above").c_str(), m_home.file("moved").c_str()) == 0
                && ::symlink(m_home.file("elsewhere").c_str(), m_home.file("above").c_str()) == 0;
        });
    if (!run.supported)
        GTEST_SKIP() << kNoSeccompNotifications;
    ASSERT_TRUE(run.paused) << "the save never opened the file";
    ASSERT_TRUE(swapped);

    EXPECT_TRUE(run.result);
    EXPECT_EQ(m_home.readFile("moved/conf/train_config.ini"), "[10001]\nTime=7\n");
    EXPECT_EQ(m_home.readFile("elsewhere/conf/train_config.ini"), "[10001]\nTime=1\n");
    for (const char *folder : {"moved/conf", "elsewhere/conf"}) {
        EXPECT_EQ(QDir(QString::fromStdString(m_home.file(folder)))
                      .entryList({QStringLiteral("*.saving-*")}, QDir::AllEntries | QDir::Hidden)
                      .size(),
            0)
            << folder;
    }
}

TEST_F(Ini, UsableFilesHaveNoProblem)
{
    EXPECT_EQ(ini_file_problem(m_file), ""); // not there yet: the first write makes it
    write("[10001]\r\nTime=5\r\n\t; note\r\n");
    EXPECT_EQ(ini_file_problem(m_file), "");
    QFile::remove(QString::fromStdString(m_file));
    QFile::copy(QString::fromStdString(Testing::dataFile("gbk_config.ini")), QString::fromStdString(m_file));
    EXPECT_EQ(ini_file_problem(m_file), "");
}

TEST_F(Ini, FileWithoutReadPermissionIsLeftAlone)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "runs as root, and root reads a file whatever its permissions; run the tests as "
                        "another user to check how an unreadable settings file is handled";
    write("[10001]\nPass=secret\n");
    ASSERT_EQ(::chmod(m_file.c_str(), 0200), 0);
    EXPECT_EQ(ini_read(m_file, "10001", "Pass", "none"), "none");
    EXPECT_TRUE(ini_section_names(m_file).empty());
    // Writing would replace the saved accounts with this one key.
    EXPECT_FALSE(ini_write(m_file, "10001", "Time", "7"));
    ASSERT_EQ(::chmod(m_file.c_str(), 0600), 0);
    EXPECT_EQ(contents(), "[10001]\nPass=secret\n");
}

TEST_F(Ini, LineBreaksCannotPlantKeys)
{
    write("[配置]\nappParams=\n[10001]\nappParams=0\n");
    // An invite link from a server reply, with a line break and a forged key behind it.
    ASSERT_TRUE(ini_write(m_file, "配置", "appParams", "http://x.example/i\r\n[10001]\r\nappParams=1"));
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "http://x.example/i");
    EXPECT_EQ(ini_read(m_file, "10001", "appParams"), "0");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"配置", "10001"}));

    EXPECT_FALSE(ini_write(m_file, "1\n[2", "k", "v"));
    EXPECT_FALSE(ini_write(m_file, "1]x", "k", "v"));
    EXPECT_FALSE(ini_write(m_file, "1", "k\nz", "v"));
    EXPECT_FALSE(ini_write(m_file, "1", "k=z", "v"));
    EXPECT_FALSE(ini_write(m_file, "1", "", "v"));
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"配置", "10001"}));
}

// A control character would make the whole file read as binary, so every account in it would be
// refused from then on.
TEST_F(Ini, ControlCharactersNeverMakeTheFileUnreadable)
{
    write("[配置]\nappParams=\n[10001]\nPass=secret\n");
    ASSERT_TRUE(ini_write(m_file, "配置", "appParams", std::string("http://x.example/i\x02z\0y", 22)));
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "http://x.example/i");
    ASSERT_TRUE(ini_write(m_file, "10001", "Time", "a\tb"));
    EXPECT_EQ(ini_read(m_file, "10001", "Time"), "a\tb");
    EXPECT_FALSE(ini_write(m_file, "100\x01", "k", "v"));
    EXPECT_FALSE(ini_write(m_file, "10001", "k\x1b", "v"));
    EXPECT_EQ(ini_file_problem(m_file), "");
    EXPECT_EQ(ini_read(m_file, "10001", "Pass"), "secret");
    EXPECT_EQ(ini_section_names(m_file), (std::vector<std::string> {"配置", "10001"}));
}

// A file cut between the carriage return and the line feed of its last line.
TEST_F(Ini, LastLineCutInItsLineEndKeepsItsValue)
{
    write("[配置]\nappParams=x\n[10001]\nTime=7\r");
    EXPECT_EQ(ini_read(m_file, "10001", "Time"), "7");
    ASSERT_TRUE(ini_write(m_file, "10001", "Pass", "p"));
    EXPECT_EQ(ini_read(m_file, "10001", "Time"), "7");
    EXPECT_EQ(ini_read(m_file, "10001", "Pass"), "p");
    EXPECT_EQ(contents(), "[配置]\nappParams=x\n[10001]\nTime=7\nPass=p\n");

    write("[10001]\nTime=\r");
    ASSERT_TRUE(ini_write(m_file, "配置", "appParams", "y"));
    EXPECT_EQ(ini_read(m_file, "10001", "Time", "missing"), "");
    EXPECT_EQ(ini_read(m_file, "配置", "appParams"), "y");

    // Stray carriage returns before the end are no part of the value either.
    write("[10001]\nTime=8\r\r");
    EXPECT_EQ(ini_read(m_file, "10001", "Time"), "8");
    ASSERT_TRUE(ini_write(m_file, "10001", "Pass", "p"));
    EXPECT_EQ(ini_read(m_file, "10001", "Time"), "8");
}

TEST_F(Ini, ConcurrentWritesLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 40;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            for (int k = 0; k < kKeys; ++k)
                ini_write(m_file, "s" + std::to_string(t), "k" + std::to_string(k), std::to_string(t * 1000 + k));
        });
    }
    for (std::thread &w : writers)
        w.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k)
            ASSERT_EQ(ini_read(m_file, "s" + std::to_string(t), "k" + std::to_string(k)), std::to_string(t * 1000 + k));
    }
}

TEST(IniText, Utf8CheckAndGbkConversion)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"ASCII", "abc", true},
        {"Chinese", "中文", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"empty", "", true},
        {"GBK", "\xD6\xD0\xCE\xC4", false},
        {"overlong", "\xC0\x80", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut off", "\xE4\xB8", false},
        {"lone continuation", "\x80", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
    EXPECT_EQ(gb18030_to_utf8("\xD6\xD0\xCE\xC4=abc"), "中文=abc");
    EXPECT_EQ(gb18030_to_utf8("a\xFF"
                              "b"),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(gb18030_to_utf8("a\xD6"), "a\xEF\xBF\xBD");
}

} // namespace
