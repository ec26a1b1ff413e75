#include "common/ini.h"
#include "common/runtime.h"
#include "common/textutil.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>

namespace Common {

namespace {

constexpr std::size_t kMaxValueBytes = 10240;
// A settings file is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads and writes of every settings file go one at a time: a write loads, changes and replaces the
// file, and two threads doing that together would lose one of the changes.
std::mutex g_iniMutex;

enum class FileState { Missing, Unusable, Read };

struct Loaded
{
    FileState state = FileState::Missing;
    std::string problem; // why the file cannot be used; also set for a missing folder
    std::string text; // UTF-8, without the byte-order mark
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
    return "类型未知";
}

std::string not_regular(mode_t mode)
{
    return "不是普通文件（" + kind_of(mode) + "）";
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

// A missing file is fine where its folder exists: the first write makes it.
Loaded missing(const std::string &file)
{
    Loaded loaded;
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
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

Loaded load(const std::string &file)
{
    // Looked at before it is opened: opening a named pipe or a device could block or do something.
    struct stat info = {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return missing(file);
        return unusable(system_error(errno));
    }
    if (!S_ISREG(info.st_mode))
        return unusable(not_regular(info.st_mode));
    if (info.st_size > kMaxFileBytes)
        return unusable(too_large());

    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? missing(file) : unusable(system_error(errno));
    // The name may have been replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return unusable(not_regular(info.st_mode));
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
    // Files of the old Windows program are GBK; they are read as UTF-8 after conversion.
    loaded.text = is_valid_utf8(bytes) ? std::move(bytes) : gb18030_to_utf8(bytes);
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

struct Document
{
    std::vector<IniLine> lines;
    std::vector<std::string> endings; // each line's own line end: "\n", "\r\n", or "" for a last line without
    bool byteOrderMark = false;
};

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

Document parse(const Loaded &loaded)
{
    Document doc;
    doc.byteOrderMark = loaded.byteOrderMark;
    const std::string &text = loaded.text;
    std::string section;
    bool inSection = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string ending = "\n";
        if (end == std::string::npos) {
            end = text.size();
            ending.clear();
        }
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') {
            // A file cut between the two characters of a line end still ends its last line there.
            --stop;
            ending = ending.empty() ? "\r" : "\r\n";
        }
        IniLine line = classify(text.substr(start, stop - start), int(doc.lines.size()) + 1, section, inSection);
        if (line.kind == IniLine::Kind::Section || line.kind == IniLine::Kind::BrokenSection) {
            section = line.section;
            inSection = line.kind == IniLine::Kind::Section;
        }
        doc.lines.push_back(std::move(line));
        doc.endings.push_back(std::move(ending));
        start = end + 1;
    }
    return doc;
}

std::string serialise(const Document &doc)
{
    std::string out = doc.byteOrderMark ? std::string(kByteOrderMark) : std::string();
    for (std::size_t i = 0; i < doc.lines.size(); ++i)
        out += doc.lines[i].text + doc.endings[i];
    return out;
}

// The key line that a read of section and key finds: the first one.
std::ptrdiff_t find_key(const Document &doc, std::string_view section, std::string_view key)
{
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const IniLine &line = doc.lines[i];
        if (line.kind == IniLine::Kind::Key && line.inSection && same_name(line.section, section)
            && same_name(line.key, key))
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
    doc.lines.insert(doc.lines.begin() + std::ptrdiff_t(at), std::move(line));
    doc.endings.insert(doc.endings.begin() + std::ptrdiff_t(at), newline);
}

void set_value(Document &doc, const std::string &section, const std::string &key, const std::string &value)
{
    if (const std::ptrdiff_t found = find_key(doc, section, key); found >= 0) {
        // The line keeps everything up to its value: the key as spelt there, blanks, indentation.
        IniLine &line = doc.lines[std::size_t(found)];
        std::size_t keep = line.text.find('=') + 1;
        while (keep < line.text.size() && (line.text[keep] == ' ' || line.text[keep] == '\t'))
            ++keep;
        line.text = line.text.substr(0, keep) + value;
        line.value = value;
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

bool replace_file(const std::string &file, const std::string &data)
{
    QSaveFile out(QFile::decodeName(QByteArray::fromStdString(file)));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Saved passwords live here: owner only, whatever the umask or the old file's mode.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

Loaded load_locked(const std::string &file)
{
    std::lock_guard lock(g_iniMutex);
    return load(file);
}

} // namespace

bool is_valid_utf8(const std::string &bytes)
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

std::string gb18030_to_utf8(const std::string &bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return bytes;
    std::string out;
    out.reserve(bytes.size() * 3 / 2 + 16);
    std::string buffer(4096, '\0');
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char *outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // A byte that is not GB18030 (or a sequence cut off at the end) becomes U+FFFD.
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

std::string ini_read(
    const std::string &file, const std::string &section, const std::string &key, const std::string &defaultValue)
{
    const Loaded loaded = load_locked(file);
    if (loaded.state != FileState::Read)
        return defaultValue;
    const Document doc = parse(loaded);
    const std::ptrdiff_t found = find_key(doc, text_trim(section), text_trim(key));
    if (found < 0)
        return defaultValue;
    // Cut at most the limit without splitting a UTF-8 character.
    std::string value = doc.lines[std::size_t(found)].value;
    if (value.size() > kMaxValueBytes) {
        std::size_t end = kMaxValueBytes;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
            --end;
        value.resize(end);
    }
    return value;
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

    std::lock_guard lock(g_iniMutex);
    // A file that exists but cannot be used is left alone rather than replaced by these keys.
    const Loaded loaded = load(file);
    if (loaded.state == FileState::Unusable || !loaded.problem.empty())
        return false;
    Document doc = parse(loaded);
    for (const IniEntry &e : stored)
        set_value(doc, e.section, e.key, e.value);
    return replace_file(file, serialise(doc));
}

std::vector<std::string> ini_section_names(const std::string &file)
{
    const Loaded loaded = load_locked(file);
    if (loaded.state != FileState::Read)
        return {};
    std::vector<std::string> names;
    for (const IniLine &line : parse(loaded).lines) {
        if (line.kind != IniLine::Kind::Section || line.section.empty())
            continue;
        bool seen = false;
        for (const std::string &name : names)
            seen = seen || same_name(name, line.section);
        if (!seen)
            names.push_back(line.section);
    }
    return names;
}

std::string ini_file_problem(const std::string &file)
{
    return load_locked(file).problem;
}

void ini_make_owner_only(const std::string &file)
{
    std::lock_guard lock(g_iniMutex);
    struct stat info = {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

std::vector<IniLine> ini_lines(const std::string &file, std::string *problem)
{
    const Loaded loaded = load_locked(file);
    if (problem)
        *problem = loaded.problem;
    if (loaded.state != FileState::Read)
        return {};
    return parse(loaded).lines;
}

} // namespace Common
