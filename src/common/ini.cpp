#include "common/ini.h"
#include "common/textutil.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>

// Only the char version is used: no wide-character converter is needed.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace Common {

namespace {

constexpr std::size_t kMaxValueBytes = 10240;
// A settings file is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;

// Reads and writes of every settings file go one at a time: a write loads, changes and replaces the
// file, and two threads doing that together would lose one of the changes.
std::mutex g_iniMutex;

enum class FileState { Missing, Unreadable, Read };

FileState read_file(const std::string &file, std::string &bytes)
{
    bytes.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes) {
        ::close(fd);
        return FileState::Unreadable;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size())
            bytes.resize(bytes.size() + 4096); // the file grew since fstat
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            bytes.clear();
            return FileState::Unreadable;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return FileState::Read;
}

// Files of the old Windows program are GBK; they are read as UTF-8 after conversion.
std::string to_utf8_text(const std::string &bytes)
{
    return is_valid_utf8(bytes) ? bytes : gb18030_to_utf8(bytes);
}

FileState load(const std::string &file, CSimpleIniA &ini)
{
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false);
    std::string bytes;
    const FileState state = read_file(file, bytes);
    if (state != FileState::Read)
        return state;
    if (ini.LoadData(to_utf8_text(bytes)) < 0) {
        ini.Reset();
        return FileState::Unreadable;
    }
    return FileState::Read;
}

// Cuts at most max bytes without splitting a UTF-8 character.
std::string cut_at_character(const char *text, std::size_t max)
{
    std::string value(text);
    if (value.size() <= max)
        return value;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    value.resize(end);
    return value;
}

bool has_line_break(const std::string &text)
{
    return text.find_first_of("\r\n") != std::string::npos;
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

std::string ini_read(const std::string &file, const std::string &section, const std::string &key,
                     const std::string &defaultValue)
{
    CSimpleIniA ini;
    {
        std::lock_guard lock(g_iniMutex);
        if (load(file, ini) != FileState::Read)
            return defaultValue;
    }
    const char *value = ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!value)
        return defaultValue;
    return cut_at_character(value, kMaxValueBytes);
}

bool ini_write(const std::string &file, const std::string &section, const std::string &key,
               const std::string &value)
{
    // A line break in a name or value would start a new line of the file: a value could then plant
    // other keys or sections. A value keeps its first line, which is all a reader would see of it.
    if (key.empty() || key.find('=') != std::string::npos || has_line_break(key) || has_line_break(section)
        || section.find(']') != std::string::npos)
        return false;
    const std::string stored = value.substr(0, value.find_first_of("\r\n"));

    std::lock_guard lock(g_iniMutex);
    CSimpleIniA ini;
    // A file that exists but cannot be read is left alone rather than replaced by this one key.
    if (load(file, ini) == FileState::Unreadable)
        return false;
    if (ini.SetValue(section.c_str(), key.c_str(), stored.c_str()) < 0)
        return false;
    std::string data;
    if (ini.Save(data, false) < 0)
        return false;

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

std::vector<std::string> ini_section_names(const std::string &file)
{
    CSimpleIniA ini;
    {
        std::lock_guard lock(g_iniMutex);
        if (load(file, ini) != FileState::Read)
            return {};
    }
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> names;
    names.reserve(sections.size());
    for (const CSimpleIniA::Entry &entry : sections) {
        // Keys above the first section header sit in an unnamed section that is no section.
        if (entry.pItem && *entry.pItem)
            names.emplace_back(entry.pItem);
    }
    return names;
}

} // namespace Common
