#pragma once
// Where the program lives and which servers it talks to. The program folder is the folder of the
// executable, or the folder named by KOVREL_HOME. Host names come from servers.ini in the program
// folder (or the file named by KOVREL_SERVERS), section [hosts], one key per role, value "host" or
// "host:port"; a missing, empty or malformed value falls back to its built-in default. The section
// [settings] of the same file holds the program's keys and salts that have built-in defaults of their
// own.

#include <string>
#include <string_view>
#include <vector>

namespace Common {

enum class Role {
    QqCheck,       // QQ login service: account check
    QqCaptcha,     // QQ verification-image server
    QqLogin,       // QQ login server
    QqQuickLogin,  // QQ quick-login server
    QqFriends,     // QQ friends site (logout page)
    QzonePhp,      // Qzone PHP server (login check)
    QzoneMain,     // Qzone main server
    QzoneUser,     // Qzone user-page server
    QzoneImgcache, // Qzone image-cache server
    QzoneAppframe, // Qzone application-frame server
    QqAppsupport,  // QQ application-support server
    QzoneHome,     // Qzone home-page server
    Game1,         // the first game server
    Game2,         // the second game server
    GameStatic,    // the game's static asset server
    Maker,         // the maker's site
    Search,        // the web search engine
};

// The program folder, without a trailing "/".
std::string program_folder();
// The file that host names and settings are read from.
std::string servers_file();

// The settings key and built-in default of a role.
std::string_view role_key(Role role);
std::string_view role_default_host(Role role);

// "host" or "host:port" of a role; "http://" followed by it.
std::string server_host(Role role);
std::string server_base(Role role);
// server_host of every role.
std::vector<std::string> all_server_hosts();

// A value of the [settings] section, or the given built-in default.
std::string program_setting(std::string_view key, std::string_view builtinDefault);

// True when the value is "host" or "host:port" with a port from 1 to 65535 (an IPv6 address in
// brackets); a [hosts] value that is not is left for the role's default.
bool valid_server_host(std::string_view value);
// What is wrong with the servers file, one sentence each with its line number, in file order: no
// [hosts] section, an unknown section or key, a host that is none, a line that means nothing. Empty
// when the file is fine or missing.
std::vector<std::string> server_settings_problems();

// Forget what was read, so that a changed environment or file is read again (tests).
void reload_server_settings();

} // namespace Common
