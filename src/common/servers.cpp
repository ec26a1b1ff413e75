#include "common/servers.h"

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>

#include <QCoreApplication>
#include <QFile>

#include "common/ini.h"
#include "common/runtime.h"

namespace Common {

namespace {

struct RoleEntry
{
    Role role;
    std::string_view key;
    std::string_view host;
};

constexpr std::array kRoles = {
    RoleEntry{Role::QqCheck, "qq_check", "check.ptlogin2.qq.com"},
    RoleEntry{Role::QqCaptcha, "qq_captcha", "captcha.qq.com"},
    RoleEntry{Role::QqLogin, "qq_login", "ptlogin2.qq.com"},
    RoleEntry{Role::QqQuickLogin, "qq_quicklogin", "xui.ptlogin2.qq.com"},
    RoleEntry{Role::QqFriends, "qq_friends", "friend.qq.com"},
    RoleEntry{Role::QzonePhp, "qzone_php", "php.qzone.qq.com"},
    RoleEntry{Role::QzoneMain, "qzone_main", "qzone.qq.com"},
    RoleEntry{Role::QzoneUser, "qzone_user", "user.qzone.qq.com"},
    RoleEntry{Role::QzoneImgcache, "qzone_imgcache", "imgcache.qq.com"},
    RoleEntry{Role::QzoneAppframe, "qzone_appframe", "rc.qzone.qq.com"},
    RoleEntry{Role::QqAppsupport, "qq_appsupport", "appsupport.qq.com"},
    RoleEntry{Role::QzoneHome, "qzone_home", "rc.qzone.qq.com"},
    RoleEntry{Role::Game1, "game_1", "game1.kovrel.invalid"},
    RoleEntry{Role::Game2, "game_2", "game2.kovrel.invalid"},
    RoleEntry{Role::GameStatic, "game_static", "static.kovrel.invalid"},
    RoleEntry{Role::Maker, "maker", "www.kovrel.invalid"},
    RoleEntry{Role::Search, "search", "www.baidu.com"},
};

// The keys of [settings]; each module that reads one keeps its built-in default.
constexpr std::array<std::string_view, 10> kSettingKeys = {
    "cipher_alphabet",
    "password_key_head",
    "password_key_label",
    "password_key_tail",
    "login_key_piece",
    "login_key_letters",
    "login_key_head",
    "login_key_second",
    "signal_salt",
    "contact_mail",
};

constexpr std::string_view kHostsSection = "hosts";
constexpr std::string_view kSettingsSection = "settings";

const RoleEntry &entry(Role role)
{
    for (const RoleEntry &e : kRoles) {
        if (e.role == role)
            return e;
    }
    return kRoles.front();
}

// Reading servers.ini for every request would be wasteful: values are read once and kept.
std::mutex g_cacheMutex;
std::map<std::string, std::string, std::less<>> g_cache;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_label_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// A host name or IPv4 address: dot-separated labels of letters, digits, "-" and "_".
bool valid_host_name(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label) {
            if (!is_label_char(c))
                return false;
        }
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

bool valid_port(std::string_view port)
{
    if (port.empty() || port.size() > 5)
        return false;
    int number = 0;
    for (const char c : port) {
        if (!is_digit(c))
            return false;
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= 65535;
}

std::string problem_at(int line, const std::string &why)
{
    return "第 " + std::to_string(line) + " 行：" + why;
}

std::string cached(std::string_view section, std::string_view key, std::string_view builtinDefault)
{
    std::string cacheKey = std::string(section) + '\n' + std::string(key);
    std::lock_guard lock(g_cacheMutex);
    if (auto it = g_cache.find(cacheKey); it != g_cache.end())
        return it->second;
    std::string value = ini_read(servers_file(), std::string(section), std::string(key), {}, IniUse::ReadOnly);
    value = text_trim(value);
    // A host that is no host would make every address of its role something else.
    if (value.empty() || (section == kHostsSection && !valid_server_host(value)))
        value = std::string(builtinDefault);
    g_cache.emplace(std::move(cacheKey), value);
    return value;
}

} // namespace

std::string program_folder()
{
    if (const char *home = std::getenv("KOVREL_HOME"); home && *home) {
        std::string folder(home);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
    return ".";
}

std::string servers_file()
{
    if (const char *file = std::getenv("KOVREL_SERVERS"); file && *file)
        return file;
    return program_folder() + "/servers.ini";
}

std::string_view role_key(Role role)
{
    return entry(role).key;
}

std::string_view role_default_host(Role role)
{
    return entry(role).host;
}

std::string server_host(Role role)
{
    const RoleEntry &e = entry(role);
    return cached(kHostsSection, e.key, e.host);
}

std::string server_base(Role role)
{
    return "http://" + server_host(role);
}

std::vector<std::string> all_server_hosts()
{
    std::vector<std::string> hosts;
    for (const RoleEntry &e : kRoles)
        hosts.push_back(server_host(e.role));
    return hosts;
}

std::string program_setting(std::string_view key, std::string_view builtinDefault)
{
    return cached(kSettingsSection, key, builtinDefault);
}

bool valid_server_host(std::string_view value)
{
    std::string_view host = value;
    std::string_view port;
    if (value.starts_with('[')) {
        // An IPv6 address in brackets.
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        for (const char c : value.substr(1, close - 1)) {
            if (!is_digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' && c != '.')
                return false;
        }
        const std::string_view rest = value.substr(close + 1);
        if (rest.empty())
            return true;
        return rest.front() == ':' && valid_port(rest.substr(1));
    }
    if (const std::size_t colon = value.find(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
        if (!valid_port(port))
            return false;
    }
    return valid_host_name(host);
}

std::vector<std::string> server_settings_problems()
{
    const std::string file = servers_file();
    std::string problem;
    const std::vector<IniLine> lines = ini_lines(file, &problem, IniUse::ReadOnly);
    if (!problem.empty())
        return {problem};
    if (!QFile::exists(QFile::decodeName(QByteArray::fromStdString(file))))
        return {};

    std::vector<std::string> problems;
    bool hasHosts = false;
    for (const IniLine &line : lines) {
        switch (line.kind) {
        case IniLine::Kind::Section:
            if (text_to_lower(line.section) == kHostsSection)
                hasHosts = true;
            else if (text_to_lower(line.section) != kSettingsSection)
                problems.push_back(problem_at(line.number, "未知的段 [" + line.section + "]"));
            break;
        case IniLine::Kind::BrokenSection:
            problems.push_back(problem_at(line.number, "段头缺少 \"]\""));
            break;
        case IniLine::Kind::Other: {
            const std::string text = text_trim(line.text);
            if (!text.empty() && text.front() != ';' && text.front() != '#')
                problems.push_back(problem_at(line.number, "既不是段头，也不是 键=值"));
            break;
        }
        case IniLine::Kind::Key: {
            const std::string section = text_to_lower(line.section);
            const std::string key = text_to_lower(line.key);
            if (!line.inSection) {
                problems.push_back(problem_at(line.number, "键 \"" + line.key + "\" 不在 [hosts] 或 [settings] 段中"));
            } else if (section == kHostsSection) {
                bool known = false;
                for (const RoleEntry &e : kRoles)
                    known = known || e.key == key;
                if (!known)
                    problems.push_back(problem_at(line.number, "[hosts] 中没有键 \"" + line.key + "\""));
                else if (!line.value.empty() && !valid_server_host(line.value))
                    problems.push_back(problem_at(
                        line.number, "\"" + line.value + "\" 不是 主机 或 主机:端口（端口 1 到 65535），改用默认值"));
            } else if (section == kSettingsSection) {
                bool known = false;
                for (const std::string_view k : kSettingKeys)
                    known = known || k == key;
                if (!known)
                    problems.push_back(problem_at(line.number, "[settings] 中没有键 \"" + line.key + "\""));
            }
            break;
        }
        }
    }
    if (!hasHosts)
        problems.insert(problems.begin(), "没有 [hosts] 段，所有主机用默认值");
    return problems;
}

void reload_server_settings()
{
    std::lock_guard lock(g_cacheMutex);
    g_cache.clear();
}

} // namespace Common
