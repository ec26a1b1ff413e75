#pragma once
// The stand-in's world: accounts of the QQ login service and, later, the game world. Guarded by
// Servers::worldMutex().

#include <map>
#include <string>

#include "standin/playerworld.h"

namespace StandIn {

enum class CheckMode {
    Code,      // the check answers a four-character code the user types
    AutoCode,  // the check answers a code holding "!": login without asking
    Image,     // the check answers no usable code: a verification image must be read
};

struct Account
{
    std::string password;
    CheckMode check = CheckMode::AutoCode;
    std::string code = "!QWE";   // the code the check answers (Code and AutoCode)
    std::string imageCode = "ABCD"; // the code shown in the verification image (Image)
    std::string skey = "@AbCdEf12"; // the session key a login sets; the login makes gtk its g_tk

    // The game application's session of the account. The application frame and the open-info
    // service answer only for gtk; the game servers accept only the current openid, openkey and token.
    std::string gtk;
    std::string openid;
    std::string openkey;
    std::string pfkey;
    std::string uid;   // "my_fbuid" of the canvas page
    std::string token; // the access token as the canvas page writes it ("%7C" for "|")
    std::string inviteTime;
    std::string inviteKey;
    int repairs = 0;          // open-info answers so far; each issues a new openid, openkey and token
    bool sessionLost = false; // game operations report a lost session until the next canvas page
    // A login (by form or on the quick-login page) holds the session: the login check names the account
    // for its uin and skey cookies until a logout that carries them ends it.
    bool loginSession = false;
    std::string wrongPasswordMessage = "您输入的帐号或密码不正确，请重新输入。"; // a refused login's message
};

struct World
{
    std::map<std::string, Account> accounts; // by QQ number
    PlayerWorld players; // game state and definition files
    std::string makerVersion = "6.9"; // the maker's version page
    // Pages of the maker's site served in place of the stand-in's own, by path (a test's hostile page),
    // and paths that answer with a redirect to the address given.
    std::map<std::string, std::string> makerPages;
    std::map<std::string, std::string> makerRedirects;
};

} // namespace StandIn
