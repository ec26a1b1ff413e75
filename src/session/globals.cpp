/*
 * Holds the session's process-wide strings and builds the remembered-password key: pieces are
 * found by enumerator in one table, read from the program settings with a built-in fallback, and
 * joined around a middle piece.
 */
#include "session/globals.h"

#include <string_view>

#include "common/servers.h"
#include "common/textutil.h"

namespace Session {

std::string g_ini_path;
// These three start empty; OnLoginWindowCreated fills g_key_text1 before g_key_text2, which ends
// with it.
std::string g_key_piece;
std::string g_key_text1;
std::string g_key_text2;
int g_version_thread = 0;

namespace {

struct KeyEntry
{
    KeySetting which;
    std::string_view name;
    std::string_view builtinDefault;
};

// A changed password key makes the remembered passwords unreadable: change the three pieces together,
// and only along with the saved "Pass" values.
constexpr KeyEntry kKeys[] = {
    {KeySetting::KeyPiece, "login_key_piece", "xgQA6TCv"},
    {KeySetting::Letters, "login_key_letters", "mHwrk"},
    {KeySetting::Text2Head, "login_key_head", "Vq"},
    {KeySetting::Text2Second, "login_key_second", "Ez"},
    {KeySetting::PasswordHead, "password_key_head", "4CqmuQgTJs7mHmkCoJIC"},
    {KeySetting::PasswordLabel, "password_key_label", "KYJ1pKsAO5Tarf1TnyS4i"},
    {KeySetting::PasswordTail, "password_key_tail", "Ads9rVCea31ETjfFgcK7S"},
};

} // namespace

std::string key_setting(KeySetting which)
{
    for (const KeyEntry &entry : kKeys) {
        if (entry.which == which)
            return Common::program_setting(entry.name, entry.builtinDefault);
    }
    // Reached only by an enumerator without a row in kKeys; its empty text would silently shorten
    // a joined key.
    return {};
}

std::string remembered_password_key(const std::string &middle)
{
    return key_setting(KeySetting::PasswordHead) + middle + key_setting(KeySetting::PasswordTail);
}

std::string remembered_password(const std::string &password)
{
    // Key and final flag must match the DecipherText call in LoginWindow::OnLoginClick, which
    // reads "Pass" back.
    return Common::EncipherText(password, remembered_password_key(key_setting(KeySetting::PasswordLabel)), true);
}

} // namespace Session
