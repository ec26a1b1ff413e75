#pragma once
// The settings page and the file behind it. The automation reads most switches straight from the
// page, so the page is what is in force and the file only where the next start begins; the waits are
// copied out into the interval globals because the timers need them as numbers, and those change only
// at a save or at the game entry. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ui {
class MainWindow;
}

namespace Session {

// Waits derived from the settings page: [0] after each dispatch, [1] after each passenger, both in
// microseconds (0: no wait); [2] is never set.
extern std::array<std::int64_t, 3> g_intervals;
extern int g_switch_interval; // seconds between switches of the game server
extern int g_force_refresh; // minutes between forced refreshes

// The shared section and its key.
inline constexpr std::string_view kSharedSection = "配置";
inline constexpr std::string_view kAppParamsKey = "appParams";

// train_config.ini in the program folder.
std::string settings_file_path();

// Before the first window: a settings file that cannot be used, and whatever is wrong with servers.ini,
// is told once (a message box, or stderr without a GUI); the program then goes on with the defaults
// and never writes over such a file. A settings file of ours that others could read becomes owner-only.
void CheckSettingsFiles();

// One value of the account's section; the default when the file, section or key is missing.
std::string account_setting(std::string_view key, std::string_view defaultValue);
void write_account_setting(std::string_view key, std::string_view value);
// Keys of the account's section written in one replacement of the file; false when nothing could be
// written.
using AccountSettings = std::vector<std::pair<std::string, std::string>>;
bool write_account_settings(const std::string &qq, const AccountSettings &settings);

// Flags are set only by the exact text "1".
inline bool setting_flag(std::string_view value)
{
    return value == "1";
}
inline std::string flag_text(bool on)
{
    return on ? "1" : "0";
}

// The interval rules: seconds and milliseconds to microseconds (0 unless the number is above 0),
// minutes to seconds, and the forced-refresh minutes as they are. Minutes to seconds beyond the range
// of an int are held at its end.
std::int64_t send_interval_us(std::string_view seconds);
std::int64_t passenger_interval_us(std::string_view milliseconds);
int switch_interval_s(std::string_view minutes);
int force_refresh_min(std::string_view minutes);

// The id of the house at a 1-based position of the house list as decimal text, "" when there is no
// house there. The house list registers it; without one no position names a house.
using HouseIdLookup = std::function<std::string(int position)>;
void set_house_id_lookup(HouseIdLookup lookup);

// The 房屋优先级 value: each position's house id followed by "☆", in order. A position that names no
// house (the house list was rebuilt since the item was added) is left out.
std::string house_priority_value(const std::vector<int> &positions);

// Sets the four interval globals from the page's boxes.
void UpdateIntervals(Ui::MainWindow &ui);

// Reads every key of the page from the account's section into its control (flags tick their box only
// when they read exactly "1").
void ReadSettingsPage(Ui::MainWindow &ui);

// Writes the page to the account's section at once, sets the interval globals, says "保存成功!" (or
// that the file could not be written) and leaves the tag "OK" on 按钮3.
void OnSaveSettingsClick(Ui::MainWindow &ui);
// 选择框17 was clicked: clearing it asks first (No ticks it again); writes 安全模式 by the box.
void OnSafeModeCheckClick(Ui::MainWindow &ui);
// 选择框23 was clicked: the invite link goes to the shared section while it is ticked.
void OnAddOilCheckClick(Ui::MainWindow &ui);

} // namespace Session
