#pragma once
// The passenger loading's requests carry a "signal" so that the server can tell them from forged
// ones; the sequence number in it makes each signature good for one request. The salt is a program
// setting because the server must be given the same one, and a test server its own.

#include <string>
#include <string_view>

namespace Automation {

// Algorithm ids callers pass to Md5Hex.
inline constexpr int kAlgorithmMd5 = 0x8003;
inline constexpr int kAlgorithmSha1 = 0x8004;

// The salt's first 11 characters, kept once made so that later signatures reuse them.
extern std::string g_signal_salt;

// Hex digits of data's digest, as the server compares them (lower case); raw receives the digest
// bytes when given. Empty for an algorithm we do not know or when the digest cannot be made.
std::string Md5Hex(std::string_view data, int algorithm = kAlgorithmMd5, std::string *raw = nullptr);

// The salt: the setting "signal_salt" when it is 20 printable ASCII characters, else the built-in one.
std::string signal_salt_setting();

// MD5 hex of part + salt + sec.
std::string SignRequest(std::string_view sec, std::string_view part);

} // namespace Automation
