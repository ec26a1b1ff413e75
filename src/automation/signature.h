#pragma once
// The signature that signed game requests carry as "signal": MD5 over the signed part of the body, a
// salt and the request sequence number.

#include <string>
#include <string_view>

namespace Automation {

// Algorithm ids callers pass to Md5Hex.
inline constexpr int kAlgorithmMd5 = 0x8003;
inline constexpr int kAlgorithmSha1 = 0x8004;

// The first 11 characters of the salt, made at the first signature of a run.
extern std::string g_signal_salt;

// The digest of data in lower-case hex; raw receives the digest bytes when given. Empty for an
// algorithm we do not know or when the digest cannot be made.
std::string Md5Hex(std::string_view data, int algorithm = kAlgorithmMd5, std::string *raw = nullptr);

// The salt: the setting "signal_salt" when it is 20 printable ASCII characters, else the built-in one.
std::string signal_salt_setting();

// MD5 hex of part + salt + sec.
std::string SignRequest(std::string_view sec, std::string_view part);

} // namespace Automation
