/*
 * Signs request data with a digest over part, salt and sec, in that order. SignRequest gets the
 * salt from signal_salt_setting, joins it from two pieces and hashes the result with Md5Hex. The
 * first piece is made at the first signature and kept in g_signal_salt.
 */
#include "automation/signature.h"

#include <openssl/evp.h>

#include <memory>

#include "common/servers.h"

namespace Automation {

std::string g_signal_salt;

namespace {

// The built-in salt; the server side must be configured with the same value.
constexpr std::string_view kBuiltinSalt = "Kv7rL#t2Qm9x$Ws4Pd8n";

bool isSalt(std::string_view text)
{
    // SignRequest cuts the salt at position 11, and substr would throw on a shorter text; the
    // fixed length rules that out.
    if (text.size() != kBuiltinSalt.size())
        return false;
    for (const char c : text) {
        // A space is refused too. Where char is signed, bytes from 0x80 up are negative and fail
        // the first test.
        if (c < 0x21 || c > 0x7E)
            return false;
    }
    return true;
}

} // namespace

std::string signal_salt_setting()
{
    const std::string configured = Common::program_setting("signal_salt", kBuiltinSalt);
    return isSalt(configured) ? configured : std::string(kBuiltinSalt);
}

std::string Md5Hex(std::string_view data, int algorithm, std::string *raw)
{
    const EVP_MD *md = algorithm == kAlgorithmMd5 ? EVP_md5() : algorithm == kAlgorithmSha1 ? EVP_sha1() : nullptr;
    if (!md)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &size) != 1)
        return {};
    // Reached only on success; a failed digest leaves raw untouched.
    if (raw)
        raw->assign(reinterpret_cast<const char *>(digest), size);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xAF gives "a", then "f".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

std::string SignRequest(std::string_view sec, std::string_view part)
{
    const std::string salt = signal_salt_setting();
    // The first part of the salt is made once per run; the rest is added at every signature.
    if (g_signal_salt.empty())
        g_signal_salt = salt.substr(0, 11);
    std::string text;
    text.reserve(part.size() + salt.size() + sec.size());
    text.append(part).append(g_signal_salt).append(salt.substr(11)).append(sec);
    return Md5Hex(text);
}

} // namespace Automation
