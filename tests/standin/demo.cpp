#include "standin/demo.h"

#include <filesystem>
#include <fstream>

namespace StandIn {

namespace {

struct DemoAccount
{
    const char *qq;
    const char *password;
    CheckMode check;
    const char *code;
    const char *imageCode;
    const char *description;
};

constexpr DemoAccount kDemoAccounts[] = {
    {"10001", "demo10001", CheckMode::AutoCode, "!QWE", "ABCD", "logs in without a code"},
    {"10002", "demo10002", CheckMode::Code, "K7PQ", "ABCD", "code filled in"},
    {"10003", "demo10003", CheckMode::Image, "!QWE", "XY3Z", "verification image"},
};

} // namespace

void populateDemoWorld(World &world)
{
    for (const DemoAccount &demo : kDemoAccounts) {
        Account account;
        account.password = demo.password;
        account.check = demo.check;
        account.code = demo.code;
        account.imageCode = demo.imageCode;
        world.accounts[demo.qq] = account;
    }
}

void seedDemoConfig(const std::string &path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error) || error)
        return;
    std::ofstream file(path, std::ios::binary);
    file << "[配置]\nappParams=\n";
    for (const DemoAccount &demo : kDemoAccounts)
        file << "[" << demo.qq << "]\n进行线路=1\n";
}

std::string demoAccountsText()
{
    std::string text;
    for (const DemoAccount &demo : kDemoAccounts) {
        if (!text.empty())
            text += "; ";
        text += std::string(demo.qq) + " / " + demo.password + " (" + demo.description + ")";
    }
    return text;
}

} // namespace StandIn
