#include "common/servers.h"

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>

#include <QCoreApplication>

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

std::string cached(std::string_view section, std::string_view key, std::string_view builtinDefault)
{
    std::string cacheKey = std::string(section) + '\n' + std::string(key);
    std::lock_guard lock(g_cacheMutex);
    if (auto it = g_cache.find(cacheKey); it != g_cache.end())
        return it->second;
    std::string value = ini_read(servers_file(), std::string(section), std::string(key));
    value = text_trim(value);
    if (value.empty())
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
    return cached("hosts", e.key, e.host);
}

std::string server_base(Role role)
{
    return "http://" + server_host(role);
}

std::string program_setting(std::string_view key, std::string_view builtinDefault)
{
    return cached("settings", key, builtinDefault);
}

void reload_server_settings()
{
    std::lock_guard lock(g_cacheMutex);
    g_cache.clear();
}

} // namespace Common
