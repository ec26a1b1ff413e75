#pragma once
// Process-wide state of the session: the settings file's path and the keys built when the login
// window opens.

#include <string>

namespace Session {

extern std::string g_ini_path; // the program folder followed by "/train_config.ini"
extern std::string g_key_piece; // a piece of the key of the main window's page addresses
extern std::string g_key_text1; // a drawn digit followed by five letters
extern std::string g_key_text2; // two pieces, the hidden label's caption of the login window, g_key_text1

// The handle of the version-check thread (Common::StartThread); 0 while none was started.
extern int g_version_thread;

// The pieces of the run-time keys. Keys are settings ([settings] of servers.ini) with built-in defaults,
// so a build never has to carry its only copy of one.
enum class KeySetting {
    KeyPiece, // g_key_piece
    Letters, // the five letters of g_key_text1
    Text2Head, // the first piece of g_key_text2
    Text2Second, // the second piece of g_key_text2
    PasswordHead, // the remembered-password key is PasswordHead + PasswordLabel + PasswordTail:
    PasswordLabel, // 62 distinct letters and digits; PasswordLabel rides on the code label's tag text
    PasswordTail,
};
std::string key_setting(KeySetting which);

// The remembered-password key with the given middle piece (the login window reads it off its code
// label), and "Pass" for a password as a login remembers it, under the configured middle piece.
std::string remembered_password_key(const std::string &middle);
std::string remembered_password(const std::string &password);

} // namespace Session
