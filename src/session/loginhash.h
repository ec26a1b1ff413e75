#pragma once
// The login page's password-hashing script (our own JavaScript, shipped as a resource). Loaded into a
// Common::ScriptEngine, it defines md5_3(text) and md5(text).

#include <string>

namespace Session {

// The resource path of the script, for loading it some other way.
inline constexpr const char *kLoginHashScriptPath = ":/session/login_hash.js";

// The script's text (UTF-8); empty only if the resource is missing from the build.
std::string login_hash_script();

} // namespace Session
