#include "common/ini.h"
#include "common/runtime.h"
#include "common/textutil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Common {

namespace {

constexpr std::size_t kMaxValueBytes = 10240;
// A settings file is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A save writes the file's name followed by this and six letters or digits, then renames it into place.
constexpr std::string_view kCopyInfix = ".saving-";
constexpr std::size_t kCopySuffixLength = 6;
// Saves lock files named as the settings file followed by these (see SaveLock).
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kTurnSuffix = ".lock.next";
// How often a save waiting for another program's save looks again.
constexpr std::chrono::milliseconds kLockRetry {1};

// Reads and writes of every settings file go one at a time: a write loads, changes and replaces the
// file, and two threads doing that together would lose one of the changes.
std::mutex g_iniMutex;

enum class FileState { Missing, Unusable, Read };

// A descriptor closed with its holder.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd &operator=(Fd &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

struct Loaded
{
    FileState state = FileState::Missing;
    std::string problem; // why the file cannot be used; also set for a missing folder
    // Where the file was read, and where a save goes: a link's target, or the name itself. The save
    // goes into the folder held open here, whatever has become of the path since.
    Fd folder;
    std::string name; // the file's name in that folder
    std::string bytes; // as in the file, without the byte-order mark
    bool byteOrderMark = false;
};

std::string kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "是文件夹";
    if (S_ISFIFO(mode))
        return "是命名管道";
    if (S_ISSOCK(mode))
        return "是套接字";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "是设备";
    if (S_ISLNK(mode))
        return "是符号链接";
    return "类型未知";
}

std::string not_regular(mode_t mode)
{
    return "不是普通文件（" + kind_of(mode) + "）";
}

std::string not_ours()
{
    return "不属于当前用户";
}

std::string too_large()
{
    return "文件过大（超过 " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MB）";
}

std::string system_error(int error)
{
    if (error == EACCES || error == EPERM)
        return "没有读取权限";
    return std::string("无法读取（") + std::strerror(error) + "）";
}

std::string folder_of(const std::string &file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

std::string name_of(const std::string &file)
{
    return file.substr(file.rfind('/') + 1);
}

// A missing file is fine where its folder exists: the first write makes it.
Loaded missing(const std::string &file)
{
    Loaded loaded;
    const std::string folder = folder_of(file);
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        loaded.problem = "所在的文件夹不存在";
    return loaded;
}

Loaded unusable(std::string problem)
{
    Loaded loaded;
    loaded.state = FileState::Unusable;
    loaded.problem = std::move(problem);
    return loaded;
}

// Text holds no control characters but tabs and line ends; GBK and GB18030 never use such bytes inside
// a character.
bool looks_binary(const std::string &bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            return true;
    }
    return false;
}

// A file the program writes must be its user's own and no link: a save through a link would replace
// whatever it points at, and a file of someone else's is theirs to change.
bool usable_kind(const struct stat &info, IniUse use)
{
    return S_ISREG(info.st_mode) && (use == IniUse::ReadOnly || info.st_uid == ::geteuid());
}

// Reads name in folder dir (AT_FDCWD for a path); file is the path, for a missing file's folder.
Loaded load_from(int dir, const std::string &name, const std::string &file, IniUse use)
{
    // Looked at before it is opened: opening a named pipe or a device could block or do something.
    struct stat info = {};
    const bool written = use == IniUse::Written;
    if (::fstatat(dir, name.c_str(), &info, written ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return missing(file);
        return unusable(system_error(errno));
    }
    if (!S_ISREG(info.st_mode))
        return unusable(not_regular(info.st_mode));
    if (!usable_kind(info, use))
        return unusable(not_ours());
    if (info.st_size > kMaxFileBytes)
        return unusable(too_large());

    const int fd
        = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (written ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ELOOP)
            return unusable(not_regular(S_IFLNK));
        return errno == ENOENT ? missing(file) : unusable(system_error(errno));
    }
    // The name may have been replaced in between.
    if (::fstat(fd, &info) != 0 || !usable_kind(info, use)) {
        ::close(fd);
        return unusable(S_ISREG(info.st_mode) ? not_ours() : not_regular(info.st_mode));
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return unusable(system_error(error));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(kMaxFileBytes)) {
            ::close(fd);
            return unusable(too_large());
        }
    }
    ::close(fd);
    if (looks_binary(bytes))
        return unusable("不是文本文件（含有二进制数据）");

    Loaded loaded;
    loaded.state = FileState::Read;
    if (bytes.starts_with(kByteOrderMark)) {
        loaded.byteOrderMark = true;
        bytes.erase(0, kByteOrderMark.size());
    }
    loaded.bytes = std::move(bytes);
    return loaded;
}

// Whether some other user has gid for their primary group: such a user is in the group without being
// named in its member list. A list that cannot be read to its end counts as naming one.
bool primary_group_of_another(gid_t gid, uid_t me)
{
    // The position in the list is one for the whole process.
    static std::mutex listing;
    std::lock_guard lock(listing);
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    bool another = false;
    ::setpwent();
    for (;;) {
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found) {
            another = error != ENOENT;
            break;
        }
        if (found->pw_gid == gid && found->pw_uid != me) {
            another = true;
            break;
        }
    }
    ::endpwent();
    return another;
}

// A group of the user's alone, as many systems give each user one: the user's primary group, named
// after the user, with no one else in it (neither named as a member nor having it as theirs).
bool users_own_group(gid_t gid)
{
    std::vector<char> userBuffer(16384);
    std::vector<char> groupBuffer(65536);
    passwd userEntry = {};
    passwd *user = nullptr;
    group groupEntry = {};
    group *found = nullptr;
    if (::getpwuid_r(::geteuid(), &userEntry, userBuffer.data(), userBuffer.size(), &user) != 0 || !user
        || user->pw_gid != gid || ::getgrgid_r(gid, &groupEntry, groupBuffer.data(), groupBuffer.size(), &found) != 0
        || !found || std::strcmp(found->gr_name, user->pw_name) != 0)
        return false;
    for (char **member = found->gr_mem; *member; ++member) {
        if (std::strcmp(*member, user->pw_name) != 0)
            return false;
    }
    return !primary_group_of_another(gid, user->pw_uid);
}

// Who besides the user and root could change what the folder holds, in words, or "" when no one:
// others, or a group with someone else in it, may write to it (a sticky folder too: others can add
// names there), or it is someone else's, who can give themselves that right.
std::string who_else_writes(const struct stat &folder)
{
    if ((folder.st_mode & S_IWOTH) != 0)
        return "其他用户也可以写入";
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0)
        return "属于其他用户";
    if ((folder.st_mode & S_IWGRP) != 0 && !users_own_group(folder.st_gid))
        return "其他用户（同组的用户）也可以写入";
    return std::string();
}

bool others_can_write(const struct stat &info)
{
    return !S_ISDIR(info.st_mode) || !who_else_writes(info).empty();
}

// Whether someone besides the user and root could rename or remove an entry of the folder, and so put
// something else in its place: where others can write, only a sticky folder of the user's or root's
// keeps them off an entry of the user's or root's.
bool others_can_move(const struct stat &folder, const struct stat &entry)
{
    const auto mine = [](uid_t uid) { return uid == ::geteuid() || uid == 0; };
    return others_can_write(folder) && ((folder.st_mode & S_ISVTX) == 0 || !mine(folder.st_uid) || !mine(entry.st_uid));
}

// The parts of a path between its slashes, pushed onto a stack so that the first is on top.
void push_parts(std::vector<std::string> &stack, std::string_view path)
{
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > start)
            stack.emplace_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
}

// The path with every link on it followed, as opening it would follow them (a folder's ".." is the
// folder above where a link led); nothing when a link leads nowhere or links go round. unsafe names the
// first folder on the way where someone else could have put something in place of what the path
// passes through: a folder where others can rename entries, or one holding a link that others can
// write, who could have planted or changed it.
std::optional<std::string> resolve_links(const std::string &file, std::string &unsafe)
{
    std::string done; // the part followed so far, "" for the root
    std::vector<std::string> rest;
    push_parts(rest, file);
    if (!file.starts_with('/')) {
        // From the root, so the folders above the working folder count too.
        char *here = ::getcwd(nullptr, 0);
        if (!here)
            return std::nullopt;
        push_parts(rest, here);
        std::free(here);
    }
    const auto distrust = [&unsafe](const std::string &folder) {
        if (unsafe.empty())
            unsafe = folder.empty() ? "/" : folder;
    };
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.back());
        rest.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            done.erase(std::min(done.size(), done.rfind('/')));
            continue;
        }
        std::string next = done + "/" + part;
        struct stat info = {};
        struct stat folder = {};
        if (::lstat(next.c_str(), &info) != 0)
            return std::nullopt;
        if (::stat(done.empty() ? "/" : done.c_str(), &folder) != 0 || others_can_move(folder, info))
            distrust(done);
        if (!S_ISLNK(info.st_mode)) {
            done = std::move(next);
            continue;
        }
        // As many as the kernel follows.
        if (++links > 40)
            return std::nullopt;
        if (others_can_write(folder))
            distrust(done);
        std::string text(4096, '\0');
        const ssize_t length = ::readlink(next.c_str(), text.data(), text.size());
        if (length <= 0 || std::size_t(length) == text.size())
            return std::nullopt;
        text.resize(std::size_t(length));
        if (text.starts_with('/'))
            done.clear();
        push_parts(rest, text);
    }
    return done.empty() ? std::string("/") : done;
}

// The folder at a path that has no links on it, opened one folder at a time from the root so that a
// link put anywhere on the way since is never followed.
Fd open_without_links(const std::string &folder)
{
    Fd opened(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> parts;
    push_parts(parts, folder);
    for (; opened.get() >= 0 && !parts.empty(); parts.pop_back())
        opened = Fd(::openat(opened.get(), parts.back().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return opened;
}

struct Place
{
    std::string path;
    std::string problem;
    Fd folder; // the file's folder, held open; for a link followed, the target's folder as checked
    std::string name; // the file's name in it
    int error = 0; // why the folder could not be opened
};

// Where the settings named file are read and saved: the name itself, or the file a link the user made
// leads to. A save replaces what the link leads to, so a link is followed only where no one else can
// have made or changed it, to a file of the user's own in a folder no one else can write, on a path no
// one else can change.
Place settings_place(const std::string &file)
{
    const int opened = ::open(folder_of(file).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int error = opened < 0 ? errno : 0;
    Place place {file, "", Fd(opened), name_of(file), error};
    const auto refused = [&place](std::string problem) {
        place.problem = std::move(problem);
        return std::move(place);
    };
    struct stat info = {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return place;
    const std::string othersCanWrite = "是符号链接，而它经过或指向的文件夹其他用户也可以写入";
    std::string unsafe;
    const std::optional<std::string> target = resolve_links(file, unsafe);
    if (!target || ::lstat(target->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return refused(not_regular(S_IFLNK));
    if (info.st_uid != ::geteuid())
        return refused("是符号链接，指向的文件" + not_ours());
    if (!unsafe.empty())
        return refused(othersCanWrite);
    // The folder the save goes to, held from here on, must be the one that holds the file checked.
    Fd folder = open_without_links(folder_of(*target));
    struct stat folderInfo = {};
    struct stat held = {};
    if (folder.get() < 0 || ::fstat(folder.get(), &folderInfo) != 0
        || ::fstatat(folder.get(), name_of(*target).c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0
        || held.st_dev != info.st_dev || held.st_ino != info.st_ino)
        return refused(not_regular(S_IFLNK));
    if (others_can_write(folderInfo))
        return refused(othersCanWrite);
    return {*target, "", std::move(folder), name_of(*target)};
}

// A settings file is read where settings_place says; a file only read is opened as its name leads.
Loaded load(const std::string &file, IniUse use)
{
    if (use == IniUse::ReadOnly)
        return load_from(AT_FDCWD, file, file, use);
    Place place = settings_place(file);
    if (!place.problem.empty())
        return unusable(place.problem);
    if (place.folder.get() < 0)
        return place.error == ENOENT || place.error == ENOTDIR ? missing(file) : unusable(system_error(place.error));
    Loaded loaded = load_from(place.folder.get(), place.name, place.path, use);
    loaded.folder = std::move(place.folder);
    loaded.name = std::move(place.name);
    return loaded;
}

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y)))
            return false;
    }
    return true;
}

// Names compared as same_name compares them.
std::string folded_name(std::string_view name)
{
    std::string folded(name);
    for (char &c : folded) {
        if (static_cast<unsigned char>(c) < 0x80)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

struct Document
{
    std::vector<IniLine> lines;
    std::vector<std::string> raw; // each line's bytes as the file has them (or as a write made them)
    std::vector<std::string> endings; // each line's own line end: "\n", "\r\n", or "" for a last line without
    bool byteOrderMark = false;
};

// One converter for all the lines of a file: opening one costs more than converting a line.
class Gb18030Decoder
{
public:
    Gb18030Decoder() = default;
    Gb18030Decoder(const Gb18030Decoder &) = delete;
    Gb18030Decoder &operator=(const Gb18030Decoder &) = delete;
    ~Gb18030Decoder()
    {
        if (m_cd != kNone)
            iconv_close(m_cd);
    }

    std::string utf8(std::string_view bytes)
    {
        if (m_cd == kNone)
            m_cd = iconv_open("UTF-8", "GB18030");
        if (m_cd == kNone)
            return std::string(bytes);
        std::string out;
        out.reserve(bytes.size() * 3 / 2 + 16);
        char buffer[4096];
        char *in = const_cast<char *>(bytes.data());
        std::size_t inLeft = bytes.size();
        while (inLeft > 0) {
            char *outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, sizeof buffer - outLeft);
            if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
                continue;
            // A byte that is not GB18030 (or a sequence cut off at the end) becomes U+FFFD.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return out;
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t m_cd = kNone;
};

// A line in GBK becomes UTF-8; a line valid as UTF-8 is taken as it is. GBK and GB18030 never use a
// line feed or carriage return inside a character, so a file can be cut into lines before either.
std::string line_text(std::string_view raw, Gb18030Decoder &decoder)
{
    return is_valid_utf8(raw) ? std::string(raw) : decoder.utf8(raw);
}

// Blanks and stray carriage returns around a name or value: a carriage return at the end of a line
// is part of its line end whichever way the file was cut or joined, never part of the value.
std::string trim_item(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return std::string();
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// Classifies one line; section is the header above it, when that header is well formed.
IniLine classify(std::string text, int number, const std::string &section, bool inSection)
{
    IniLine line;
    line.number = number;
    const std::string trimmed = trim_item(text);
    line.text = std::move(text);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
        return line;
    if (trimmed.front() == '[') {
        // A header ends at its line: without its closing bracket it is no header at all.
        const std::size_t close = trimmed.find(']');
        line.kind = close == std::string::npos ? IniLine::Kind::BrokenSection : IniLine::Kind::Section;
        if (close != std::string::npos)
            line.section = trim_item(std::string_view(trimmed).substr(1, close - 1));
        return line;
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos || equals == 0)
        return line;
    line.kind = IniLine::Kind::Key;
    line.key = trim_item(std::string_view(trimmed).substr(0, equals));
    line.value = trim_item(std::string_view(trimmed).substr(equals + 1));
    line.section = section;
    line.inSection = inSection;
    return line;
}

// Hands each line to visit(line, raw bytes, line end) in file order, until visit returns false. A
// reader keeps only what it looks for, so a large file costs one pass and no copy of its lines.
template <typename Visit> void scan(const Loaded &loaded, Visit &&visit)
{
    const std::string_view bytes = loaded.bytes;
    std::string section;
    bool inSection = false;
    int number = 0;
    Gb18030Decoder decoder;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        std::string ending = "\n";
        if (end == std::string_view::npos) {
            end = bytes.size();
            ending.clear();
        }
        std::size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r') {
            // A file cut between the two characters of a line end still ends its last line there.
            --stop;
            ending = ending.empty() ? "\r" : "\r\n";
        }
        const std::string_view raw = bytes.substr(start, stop - start);
        IniLine line = classify(line_text(raw, decoder), ++number, section, inSection);
        if (line.kind == IniLine::Kind::Section || line.kind == IniLine::Kind::BrokenSection) {
            section = line.section;
            inSection = line.kind == IniLine::Kind::Section;
        }
        if (!visit(std::move(line), raw, std::move(ending)))
            return;
        start = end + 1;
    }
}

Document parse(const Loaded &loaded)
{
    Document doc;
    doc.byteOrderMark = loaded.byteOrderMark;
    const std::size_t lines = std::size_t(std::count(loaded.bytes.begin(), loaded.bytes.end(), '\n')) + 1;
    doc.lines.reserve(lines);
    doc.raw.reserve(lines);
    doc.endings.reserve(lines);
    scan(loaded, [&doc](IniLine &&line, std::string_view raw, std::string &&ending) {
        doc.lines.push_back(std::move(line));
        doc.raw.emplace_back(raw);
        doc.endings.push_back(std::move(ending));
        return true;
    });
    return doc;
}

bool is_key_of(const IniLine &line, std::string_view section, std::string_view key)
{
    return line.kind == IniLine::Kind::Key && line.inSection && same_name(line.section, section)
        && same_name(line.key, key);
}

std::string serialise(const Document &doc)
{
    std::string out = doc.byteOrderMark ? std::string(kByteOrderMark) : std::string();
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        out += doc.raw[i];
        out += doc.endings[i];
    }
    return out;
}

// The key line that a read of section and key finds: the first one.
std::ptrdiff_t find_key(const Document &doc, std::string_view section, std::string_view key)
{
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        if (is_key_of(doc.lines[i], section, key))
            return std::ptrdiff_t(i);
    }
    return -1;
}

// Where text stops being storable: a line break would start a new line of the file, and any other
// control character (tab aside) would make the reader refuse the whole file as binary.
std::size_t first_control(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != '\t')
            return i;
    }
    return std::string_view::npos;
}

// A name is stored trimmed, and only when it reads back as itself: a bracket or "=" would end it
// early, a leading "[" or comment mark would make its line something else.
bool storable_section(std::string_view name)
{
    return !name.empty() && first_control(name) == std::string_view::npos && name.find(']') == std::string_view::npos;
}

bool storable_key(std::string_view name)
{
    return !name.empty() && first_control(name) == std::string_view::npos && name.find('=') == std::string_view::npos
        && name.front() != '[' && name.front() != ';' && name.front() != '#';
}

void insert_line(Document &doc, std::size_t at, IniLine line, const std::string &newline)
{
    // The line above gets the line end it lacked (or had only half of) at the end of the file.
    if (at > 0 && (doc.endings[at - 1].empty() || doc.endings[at - 1] == "\r"))
        doc.endings[at - 1] = newline;
    doc.raw.insert(doc.raw.begin() + std::ptrdiff_t(at), line.text);
    doc.lines.insert(doc.lines.begin() + std::ptrdiff_t(at), std::move(line));
    doc.endings.insert(doc.endings.begin() + std::ptrdiff_t(at), newline);
}

void set_value(Document &doc, const std::string &section, const std::string &key, const std::string &value)
{
    if (const std::ptrdiff_t found = find_key(doc, section, key); found >= 0) {
        // The line keeps everything up to its value: the key as spelt there, blanks, indentation. A
        // value written again as it was leaves the line's bytes alone.
        IniLine &line = doc.lines[std::size_t(found)];
        if (line.value == value)
            return;
        std::size_t keep = line.text.find('=') + 1;
        while (keep < line.text.size() && (line.text[keep] == ' ' || line.text[keep] == '\t'))
            ++keep;
        line.text = line.text.substr(0, keep) + value;
        line.value = value;
        doc.raw[std::size_t(found)] = line.text;
        return;
    }

    std::string newline = "\n";
    for (const std::string &ending : doc.endings) {
        if (!ending.empty() && ending != "\r") {
            newline = ending;
            break;
        }
    }
    IniLine keyLine;
    keyLine.kind = IniLine::Kind::Key;
    keyLine.section = section;
    keyLine.inSection = true;
    keyLine.key = key;
    keyLine.value = value;
    keyLine.text = key + "=" + value;

    // A new key goes below the last key of the section's first block.
    for (std::size_t h = 0; h < doc.lines.size(); ++h) {
        const IniLine &header = doc.lines[h];
        if (header.kind != IniLine::Kind::Section || !same_name(header.section, section))
            continue;
        std::size_t at = h + 1;
        for (std::size_t i = h + 1; i < doc.lines.size(); ++i) {
            const IniLine::Kind kind = doc.lines[i].kind;
            if (kind == IniLine::Kind::Section || kind == IniLine::Kind::BrokenSection)
                break;
            if (kind == IniLine::Kind::Key)
                at = i + 1;
        }
        insert_line(doc, at, std::move(keyLine), newline);
        return;
    }

    // A new section goes to the end, a blank line apart from what is above it.
    if (!doc.lines.empty() && !trim_item(doc.lines.back().text).empty())
        insert_line(doc, doc.lines.size(), IniLine {}, newline);
    IniLine headerLine;
    headerLine.kind = IniLine::Kind::Section;
    headerLine.section = section;
    headerLine.text = "[" + section + "]";
    insert_line(doc, doc.lines.size(), std::move(headerLine), newline);
    insert_line(doc, doc.lines.size(), std::move(keyLine), newline);
}

bool write_whole(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A save's copy is locked from before it is used until it has taken the file's place, and a start
// removes only the copies it can lock: never one that a running program is writing. A copy is locked
// just after its creation, so a start may take it for a leftover in between; the save then finds it
// locked by the start or gone from its name, and makes another. Where the file system has no locks, a
// save goes on without one, as a start then removes copies without one.
// Takes the lock on a file opened as fd (a copy, or the lock file of saves) and checks that name in
// folder dir still leads to that file. False when another holds the lock or the name has gone elsewhere;
// a file system without locks counts as locked. opened is the file's own status.
bool lock_named_file(int fd, int dir, const char *name, struct stat &opened)
{
    struct stat named = {};
    return (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) && ::fstat(fd, &opened) == 0
        && ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

// Letters and digits, as many as a copy's name ends in.
std::string copy_suffix()
{
    static constexpr std::string_view kSymbols = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kCopySuffixLength] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // Without the kernel's random bytes the clock's will do: a name already taken costs another try.
        auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (unsigned char &b : bytes) {
            b = static_cast<unsigned char>(now);
            now /= static_cast<decltype(now)>(kSymbols.size());
        }
    }
    std::string suffix;
    for (const unsigned char b : bytes)
        suffix += kSymbols[b % kSymbols.size()];
    return suffix;
}

// A new copy of the file name in folder dir, made there alone whatever its path has become.
int create_locked_copy(int dir, const std::string &name, std::string &copy)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        copy = name + std::string(kCopyInfix) + copy_suffix();
        const int fd
            = ::openat(dir, copy.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        struct stat mine = {};
        if (lock_named_file(fd, dir, copy.c_str(), mine))
            return fd;
        ::close(fd);
    }
    return -1;
}

// The new file is written whole beside the old one, in the folder held open as dir, and renamed over
// it. The rename replaces the name itself: whatever the name was, nothing it pointed at is written.
bool replace_file(int dir, const std::string &name, const std::string &data)
{
    std::string copy;
    // Created owner-only: saved passwords live here, whatever the umask or the old file's mode.
    const int fd = create_locked_copy(dir, name, copy);
    if (fd < 0)
        return false;
    // Closed (and so unlocked) only once renamed: an unlocked copy is a leftover to a start.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write_whole(fd, data) && ::fsync(fd) == 0
        && ::renameat(dir, copy.c_str(), dir, name.c_str()) == 0) {
        // Whoever else can write the folder could have put a file of theirs under the copy's name since
        // it was made, and the rename would have put that in place: only our own copy there is a save.
        struct stat written = {};
        struct stat named = {};
        const bool ours = ::fstat(fd, &written) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && written.st_dev == named.st_dev && written.st_ino == named.st_ino;
        ::close(fd);
        return ours;
    }
    ::unlinkat(dir, copy.c_str(), 0);
    ::close(fd);
    return false;
}

bool is_save_copy(std::string_view name, std::string_view base)
{
    if (name.size() != base.size() + kCopyInfix.size() + kCopySuffixLength || !name.starts_with(base)
        || name.substr(base.size(), kCopyInfix.size()) != kCopyInfix)
        return false;
    for (const char c : name.substr(base.size() + kCopyInfix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// A lock file of saves, named name in folder dir. Whoever takes it makes it, owner-only, and removes it
// before letting go, so one that was waiting on it finds the name gone and tries again; the lock is
// only ever held on the file the name leads to. Anything else under the name (a link, someone else's
// file) is never used, followed or changed.
class LockFile
{
public:
    LockFile() = default;
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;
    ~LockFile()
    {
        if (held())
            ::unlinkat(m_dir, m_name.c_str(), 0);
    }

    // Waits until deadline at the most.
    bool take(int dir, const std::string &name, std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            // Looked at before it is opened, as opening a device could do something.
            struct stat info = {};
            if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !usable_kind(info, IniUse::Written))
                return false;
            Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                S_IRUSR | S_IWUSR));
            if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !usable_kind(info, IniUse::Written))
                return false;
            if (lock_named_file(fd.get(), dir, name.c_str(), info)) {
                m_dir = dir;
                m_name = name;
                m_fd = std::move(fd);
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(kLockRetry);
        }
    }
    bool held() const { return m_fd.get() >= 0; }

private:
    int m_dir = -1;
    std::string m_name;
    Fd m_fd;
};

// Saves of one settings file go one at a time, also in different programs. A save replaces the file, so
// a lock on the file itself would hold nothing for the next save: saves lock a file beside it. A save
// that waits first takes its turn, a second lock file held until it has the lock: a save that has just
// let go and comes again then waits behind it, and cannot take the lock time after time while another
// program waits (on a busy machine, past the bound).
class SaveLock
{
public:
    // Waits at most kIniSaveLockWait for other programs' saves.
    SaveLock(int dir, const std::string &name)
    {
        const auto deadline = std::chrono::steady_clock::now() + kIniSaveLockWait;
        LockFile turn;
        if (turn.take(dir, name + std::string(kTurnSuffix), deadline))
            m_lock.take(dir, name + std::string(kLockSuffix), deadline);
    }
    bool held() const { return m_lock.held(); }

private:
    LockFile m_lock;
};

// What a save killed before its end can leave in the folder: its copy, or a lock file.
bool is_save_leftover(std::string_view name, std::string_view base)
{
    return is_save_copy(name, base)
        || (name.starts_with(base)
            && (name.substr(base.size()) == kLockSuffix || name.substr(base.size()) == kTurnSuffix));
}

Loaded load_locked(const std::string &file, IniUse use = IniUse::Written)
{
    std::lock_guard lock(g_iniMutex);
    return load(file, use);
}

// The value as a read gives it: at most the limit, not split inside a UTF-8 character.
std::string cut_value(std::string value)
{
    if (value.size() > kMaxValueBytes) {
        std::size_t end = kMaxValueBytes;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
            --end;
        value.resize(end);
    }
    return value;
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    const std::string_view rest(bytes);
    for (std::size_t i = 0; i < rest.size();) {
        std::size_t skip = 0;
        const std::size_t length = utf8_sequence(rest.substr(i), &skip);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string gb18030_to_utf8(std::string_view bytes)
{
    return Gb18030Decoder().utf8(bytes);
}

std::string ini_read(const std::string &file, const std::string &section, const std::string &key,
    const std::string &defaultValue, IniUse use)
{
    const Loaded loaded = load_locked(file, use);
    if (loaded.state != FileState::Read)
        return defaultValue;
    const std::string wantedSection = text_trim(section);
    const std::string wantedKey = text_trim(key);
    std::optional<std::string> found;
    scan(loaded, [&](IniLine &&line, std::string_view, std::string &&) {
        if (is_key_of(line, wantedSection, wantedKey))
            found = std::move(line.value);
        return !found;
    });
    return found ? cut_value(std::move(*found)) : defaultValue;
}

std::string IniSection::value(std::string_view key, std::string_view defaultValue) const
{
    const std::string wanted = text_trim(std::string(key));
    for (const auto &[name, value] : keys) {
        if (same_name(name, wanted))
            return value;
    }
    return std::string(defaultValue);
}

IniSection ini_read_section(const std::string &file, const std::string &section)
{
    IniSection found;
    const Loaded loaded = load_locked(file);
    if (loaded.state != FileState::Read)
        return found;
    const std::string wanted = text_trim(section);
    std::unordered_set<std::string> seen;
    scan(loaded, [&](IniLine &&line, std::string_view, std::string &&) {
        if (line.kind == IniLine::Kind::Key && line.inSection && same_name(line.section, wanted)
            && seen.insert(folded_name(line.key)).second)
            found.keys.emplace_back(std::move(line.key), cut_value(std::move(line.value)));
        return true;
    });
    return found;
}

bool ini_write(const std::string &file, const std::string &section, const std::string &key, const std::string &value)
{
    return ini_write_all(file, {{section, key, value}});
}

bool ini_write_all(const std::string &file, const std::vector<IniEntry> &entries)
{
    // A line break in a name or value would start a new line of the file: a value could then plant
    // other keys or sections. A value keeps what comes before its first control character, which
    // is all a reader would see of it.
    std::vector<IniEntry> stored;
    stored.reserve(entries.size());
    for (const IniEntry &entry : entries) {
        IniEntry e {text_trim(entry.section), text_trim(entry.key), entry.value.substr(0, first_control(entry.value))};
        if (!storable_section(e.section) || !storable_key(e.key))
            return false;
        stored.push_back(std::move(e));
    }
    if (stored.empty())
        return true;

    const Place place = settings_place(file);
    if (!place.problem.empty() || place.folder.get() < 0)
        return false;
    // Taken before this program's own lock, so that reads here need not wait for another program.
    const SaveLock saving(place.folder.get(), place.name);
    if (!saving.held())
        return false;
    std::lock_guard lock(g_iniMutex);
    // A file that exists but cannot be used is left alone rather than replaced by these keys.
    const Loaded loaded = load_from(place.folder.get(), place.name, place.path, IniUse::Written);
    if (loaded.state == FileState::Unusable || !loaded.problem.empty())
        return false;
    Document doc = parse(loaded);
    for (const IniEntry &e : stored)
        set_value(doc, e.section, e.key, e.value);
    return replace_file(place.folder.get(), place.name, serialise(doc));
}

std::vector<std::string> ini_section_names(const std::string &file)
{
    const Loaded loaded = load_locked(file);
    if (loaded.state != FileState::Read)
        return {};
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    scan(loaded, [&](IniLine &&line, std::string_view, std::string &&) {
        if (line.kind == IniLine::Kind::Section && !line.section.empty()
            && seen.insert(folded_name(line.section)).second)
            names.push_back(std::move(line.section));
        return true;
    });
    return names;
}

std::string ini_file_problem(const std::string &file)
{
    return load_locked(file).problem;
}

std::string ini_folder_problem(const std::string &file)
{
    const std::string folder = folder_of(file);
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::string();
    std::string problem;
    if (const std::string who = who_else_writes(info); !who.empty())
        problem = who + "，别人可以换掉其中的设置文件";
    std::string unsafe;
    if (resolve_links(folder, unsafe) && !unsafe.empty()) {
        problem += (problem.empty() ? "" : "；") + ("上层的文件夹 " + unsafe)
            + " 其他用户也可以改动，别人可以连同其中的设置文件换掉这个文件夹";
    }
    return problem;
}

void ini_make_owner_only(const std::string &file)
{
    std::lock_guard lock(g_iniMutex);
    const Place place = settings_place(file);
    if (!place.problem.empty() || place.folder.get() < 0)
        return;
    const int dir = place.folder.get();
    struct stat info = {};
    if (::fstatat(dir, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return;
    const int fd = ::openat(dir, place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // A file with a second name may be something else of the user's that was linked in here (by someone
    // who can write the folder): narrowing it would narrow that file too.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1
        && (info.st_mode & 077) != 0)
        (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

void ini_remove_save_leftovers(const std::string &file)
{
    std::lock_guard lock(g_iniMutex);
    // Saves through a link the program follows put their copies beside the file it leads to.
    const Place place = settings_place(file);
    const std::string &base = place.name;
    const int listed = place.folder.get() < 0
        ? -1
        : ::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    DIR *folder = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    const int dir = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        struct stat info = {};
        // Looked at before it is opened, as opening a device could do something.
        if (!is_save_leftover(entry->d_name, base) || ::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A copy (or the lock file) locked by a running save is left to it; one we lock stays ours until it
        // is gone, so the name is the file's while no save can take it.
        struct stat opened = {};
        if (lock_named_file(fd, dir, entry->d_name, opened) && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid())
            (void)::unlinkat(dir, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(folder);
}

std::vector<IniLine> ini_lines(const std::string &file, std::string *problem, IniUse use)
{
    const Loaded loaded = load_locked(file, use);
    if (problem)
        *problem = loaded.problem;
    if (loaded.state != FileState::Read)
        return {};
    return parse(loaded).lines;
}

} // namespace Common
