#pragma once
// Two ways to fill a platform, trading care for speed. Safe mode adds only what a house really
// produced, one signed request each, so the platform never holds what the server does not believe;
// fast mode makes it up locally and asks nothing. The look-ups of a kind's power cost and name live
// here because loading is what needs them.
//
// Threads: GUI thread only. Every request and wait handles window events, so the player data, the
// house list and the train table may be rebuilt in the middle of a load.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include "automation/houses.h"

namespace Session {
class MainWindow;
}

namespace Automation {

// Consecutive refusals of a passenger's platform update, across loads; 0 after each acceptance.
extern int g_passenger_retry;

inline constexpr std::string_view kLoadingStatus = "把乘客放进火车...";
inline constexpr std::string_view kRestartMessage = "服务器数据错异 需要重新运行软件! (对此表示十分歉意!)";
inline constexpr std::string_view kNoPowerMessage = "您的幸福指数不足";
inline constexpr std::string_view kUnknownCargoName = "[游戏图谱] - [未知]";

// The controls a load reads and writes; any may be null (a null box reads unticked).
struct PassengerView
{
    QPointer<QCheckBox> 选择框7;  // 优化乘客: favour wanted kinds
    QPointer<QCheckBox> 选择框11; // atlas collection, either box turns it on
    QPointer<QCheckBox> 选择框12;
    QPointer<QLabel> status;     // 状态条1's statusPart(3)
};
void set_passenger_view(const PassengerView &view);
const PassengerView &passenger_view();
// Registers the main window's controls (found by their names).
void install_passenger_view(Session::MainWindow &window);

// How the game data is reloaded after repeated refusals: normally the start-up sequence without the
// game entry. Without a hook, only the player data, houses and trains are loaded again.
using LoginAndStartHook = std::function<void(int enter)>;
void set_login_and_start(LoginAndStartHook hook);

// Starts a new instance of the program (its own executable, no arguments, not waited for); false when
// it could not be started. Replaceable so that tests do not start a second program.
using RestartLauncher = std::function<bool(const std::string &program)>;
void set_restart_launcher(RestartLauncher launcher);
bool launch_program_again();

// The platform entry text of an id and flag: "86|0".
std::string platform_entry(std::int32_t id, std::string_view flag);
// Entries written as the inside of a JSON "pl" array: "\"86|0\",\"3|1\"".
std::string platform_list_text(const std::vector<std::string> &entries);

// Safe-mode loading from one house. False, with nothing done, when the platform is already past its
// limit of sl x 8 entries; otherwise true. The house record is kept alive for the whole load; after a
// reload of the game data (third or fourth refusal in a row) the load of this house ends, since the
// house, the platform and the train table it was working on have been replaced. The fifth refusal
// in a row says so, starts the program again and ends this instance.
bool LoadPassengers(const std::shared_ptr<HouseInfo> &house);

// Fast mode: tops the platform up to capacity with random kinds of random houses, without asking the
// server; with no houses there is nothing to take from.
void FillPlatformRandom(int capacity);

// The power that collecting one passenger of this kind costs; 0 for a kind it does not know.
int CargoPowerCost(std::string_view id);

// "[set] - [kind]" of a cargo id, or "[游戏图谱] - [未知]". For a known kind sets tier (3, 2 or 1) and
// counts one more collected passenger in the session's record of that kind, dropping its group from
// g_collection_text once the target is reached. An unknown kind leaves tier and records alone.
std::string CargoName(std::string_view id, int &tier);

} // namespace Automation
