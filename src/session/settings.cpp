/*
 * Carries settings between three places: the page's controls, the account's section of the ini
 * file, and the interval globals. Loading fills the controls from the file, and saving gathers
 * them into one list, writes it and then recomputes the globals. Loading alone leaves the globals
 * as they were, so UpdateIntervals has to follow it before the timers see the loaded values. The
 * section is named by g_session.qq, which must therefore be set before a page is read or saved.
 * House ids come from a lookup registered from outside, so this code needs no knowledge of the
 * house list.
 */
#include "session/settings.h"

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/ini.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/ui/controls.h"
#include "common/ui/messagebox.h"
#include "common/ui/tag.h"
#include "session/globals.h"
#include "session/session.h"
#include "ui_mainwindow.h"

namespace Session {

// All of these stay 0 until UpdateIntervals first runs.
std::array<std::int64_t, 3> g_intervals {};
int g_switch_interval = 0;
int g_force_refresh = 0;

namespace {

using Common::set_text;
using Common::text_of;

HouseIdLookup g_houseIdLookup;

// The default passes through the same "1" test as a saved value, so "0" as default leaves the box
// clear when the key is missing.
void read_flag(QCheckBox *box, const Common::IniSection &saved, std::string_view key, std::string_view defaultValue)
{
    box->setChecked(setting_flag(saved.value(key, defaultValue)));
}

void add_flag(AccountSettings &settings, std::string_view key, const QCheckBox *box)
{
    settings.emplace_back(key, flag_text(box->isChecked()));
}

// A user sees a message box where there is a GUI; without one, the terminal is all there is.
void tell_user(const std::string &text)
{
    // The cast gives null both when no application object exists and when it is a plain
    // QCoreApplication; either way the text goes to stderr.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        Common::message_box(text, Common::MessageBoxKind::Ok);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

std::string settings_file_path()
{
    return Common::program_folder() + "/train_config.ini";
}

void CheckSettingsFiles()
{
    const std::string settings = settings_file_path();
    Common::ini_remove_save_leftovers(settings);
    // Permissions are tightened only on a file that passed the check; one with a problem is
    // reported and otherwise left alone here. The folder is checked separately, so both messages
    // can appear in one start.
    if (const std::string problem = Common::ini_file_problem(settings); !problem.empty())
        tell_user("设置文件无法使用：" + settings + "\n" + problem + "\n本次使用默认设置，也不会保存到这个文件。");
    else
        Common::ini_make_owner_only(settings);
    if (const std::string problem = Common::ini_folder_problem(settings); !problem.empty())
        tell_user("设置文件所在的文件夹不安全：" + Common::program_folder() + "\n" + problem + "。");

    const std::vector<std::string> problems = Common::server_settings_problems();
    if (problems.empty())
        return;
    // Every problem goes into one text, so the user answers a single box however many entries are
    // wrong.
    std::string text = "服务器设置文件有误：" + Common::servers_file();
    for (const std::string &problem : problems)
        text += "\n" + problem;
    tell_user(text + "\n有误的设置改用默认值。");
}

std::string account_setting(std::string_view key, std::string_view defaultValue)
{
    return Common::ini_read(g_ini_path, g_session.qq, std::string(key), std::string(defaultValue));
}

void write_account_setting(std::string_view key, std::string_view value)
{
    // Gives the caller no result; where a failed write must be noticed, write_account_settings
    // returns one.
    Common::ini_write(g_ini_path, g_session.qq, std::string(key), std::string(value));
}

// The section comes from the qq argument, not from g_session, and all entries share it.
bool write_account_settings(const std::string &qq, const AccountSettings &settings)
{
    std::vector<Common::IniEntry> entries;
    entries.reserve(settings.size());
    for (const auto &[key, value] : settings)
        entries.push_back({qq, key, value});
    return Common::ini_write_all(g_ini_path, entries);
}

// Any int count of seconds is a whole number of microseconds in 64 bits.
std::int64_t send_interval_us(std::string_view seconds)
{
    const int n = Common::to_int(seconds);
    // n is widened before the multiplication: 3000 seconds make 3000000000 microseconds, which a
    // 32-bit int could not hold. The usual "2" gives 2000000.
    return n > 0 ? std::int64_t(n) * 1000000 : 0;
}

std::int64_t passenger_interval_us(std::string_view milliseconds)
{
    const int n = Common::to_int(milliseconds);
    return n > 0 ? std::int64_t(n) * 1000 : 0;
}

// "30" gives 1800. Unlike the two microsecond rules, this one does not turn a negative number into
// 0.
int switch_interval_s(std::string_view minutes)
{
    // Worked out in a double and held in range: a product beyond an int would wrap into a nonsense wait.
    return Common::truncate_to_int32(double(Common::to_int(minutes)) * 60.0);
}

int force_refresh_min(std::string_view minutes)
{
    return Common::to_int(minutes);
}

void set_house_id_lookup(HouseIdLookup lookup)
{
    g_houseIdLookup = std::move(lookup);
}

std::string house_priority_value(const std::vector<int> &positions)
{
    std::string value;
    for (const int position : positions) {
        // The lookup is tested first because calling an empty std::function throws. With ids "12"
        // and "7" for two positions the value is "12☆7☆"; a position without an id adds nothing,
        // not even a lone "☆".
        const std::string id = g_houseIdLookup ? g_houseIdLookup(position) : std::string();
        if (id.empty())
            continue;
        value += id;
        value += "☆";
    }
    return value;
}

// Takes the text now in the boxes, saved or not. With the page's defaults of 2, 0, 30 and 10 the
// results are 2000000 and 0 microseconds, 1800 seconds and 10 minutes.
void UpdateIntervals(Ui::MainWindow &ui)
{
    g_force_refresh = force_refresh_min(text_of(ui.编辑框_强制刷新));
    g_intervals[0] = send_interval_us(text_of(ui.编辑框_发送间隔));
    g_intervals[1] = passenger_interval_us(text_of(ui.编辑框_旅客间隔));
    g_switch_interval = switch_interval_s(text_of(ui.编辑框_切换间隔));
}

void ReadSettingsPage(Ui::MainWindow &ui)
{
    // One pass over the file for the whole page, however many accounts it holds.
    const Common::IniSection saved = Common::ini_read_section(g_ini_path, g_session.qq);
    // Defaults apply key by key, so a section holding only some of the keys still fills the whole
    // page. The keys and boxes here must match those in OnSaveSettingsClick, or a saved value
    // comes back in the wrong control.
    set_text(ui.编辑框_发送间隔, saved.value("Time", "2"));
    set_text(ui.编辑框_旅客间隔, saved.value("Time2", "0"));
    set_text(ui.编辑框_切换间隔, saved.value("Time3", "30"));
    set_text(ui.编辑框_强制刷新, saved.value("Time4", "10"));
    read_flag(ui.选择框1, saved, "自动接受", "1");
    read_flag(ui.选择框2, saved, "自动发送", "1");
    read_flag(ui.选择框3, saved, "空间校友", "1");
    read_flag(ui.选择框5, saved, "自动升级房屋", "1");
    read_flag(ui.选择框9, saved, "自动创建", "1");
    read_flag(ui.选择框10, saved, "自动好友", "1");
    read_flag(ui.选择框8, saved, "自动升级", "0");
    read_flag(ui.选择框11, saved, "城市之家", "1");
    read_flag(ui.选择框12, saved, "动物乐园", "1");
    read_flag(ui.选择框16, saved, "包括好友", "0");
    read_flag(ui.选择框6, saved, "中国风", "1");
    read_flag(ui.选择框17, saved, "安全模式", "1");
    set_text(ui.编辑框1, saved.value("自动发送_Time", "0"));
    read_flag(ui.选择框20, saved, "自动领取奖品", "1");
    set_text(ui.编辑框_连续登陆的关键字, saved.value("自动领取奖品关键字", "极速燃油"));
    read_flag(ui.选择框21, saved, "动画总动员", "1");
    read_flag(ui.选择框22, saved, "升级新", "1");
    // This is the account's own flag. The shared section uses the same key name for the invite
    // link itself.
    read_flag(ui.选择框23, saved, "appParams", "0");
}

void OnSaveSettingsClick(Ui::MainWindow &ui)
{
    // The whole page goes in at once: a save cut short leaves the old settings, never half of them.
    AccountSettings page;
    // 安全模式 and appParams are left out of this list because their check boxes write them as soon as
    // they are clicked.
    page.emplace_back("Time", text_of(ui.编辑框_发送间隔));
    page.emplace_back("Time2", text_of(ui.编辑框_旅客间隔));
    page.emplace_back("Time3", text_of(ui.编辑框_切换间隔));
    page.emplace_back("Time4", text_of(ui.编辑框_强制刷新));
    page.emplace_back("自动发送_Time", text_of(ui.编辑框1));
    add_flag(page, "自动接受", ui.选择框1);
    add_flag(page, "自动发送", ui.选择框2);
    add_flag(page, "空间校友", ui.选择框3);
    add_flag(page, "自动创建", ui.选择框9);
    add_flag(page, "自动好友", ui.选择框10);
    add_flag(page, "自动升级", ui.选择框8);
    add_flag(page, "城市之家", ui.选择框11);
    add_flag(page, "动物乐园", ui.选择框12);
    add_flag(page, "包括好友", ui.选择框16);
    add_flag(page, "中国风", ui.选择框6);
    add_flag(page, "动画总动员", ui.选择框21);

    // Each list item keeps its house position under Qt::UserRole. The rows are read top to bottom,
    // so their order on screen becomes the order of the saved priority.
    std::vector<int> positions;
    for (int i = 0; i < ui.列表框_房屋->count(); ++i)
        positions.push_back(ui.列表框_房屋->item(i)->data(Qt::UserRole).toInt());
    page.emplace_back("房屋优先级", house_priority_value(positions));
    // The index is -1 when no train is selected, and an empty value is stored then.
    const int car = ui.组合框_列车->currentIndex();
    page.emplace_back("升级列车", car >= 0 ? ui.组合框_列车->itemText(car).toStdString() : std::string());

    add_flag(page, "自动升级房屋", ui.选择框5);
    add_flag(page, "自动领取奖品", ui.选择框20);
    page.emplace_back("自动领取奖品关键字", text_of(ui.编辑框_连续登陆的关键字));
    add_flag(page, "升级新", ui.选择框22);
    const bool saved = write_account_settings(g_session.qq, page);

    // Runs even when the write failed: the page is what is in force, so the new waits count for
    // this run regardless of the file.
    UpdateIntervals(ui);

    Common::message_box(
        saved ? std::string("保存成功!") : "保存失败! 设置文件无法写入：" + g_ini_path, Common::MessageBoxKind::Ok);
    // OnToolbarClick looks at this tag: with any other text it asks whether to drop the changes
    // before leaving the settings page.
    Common::set_tag_text(ui.按钮3, "OK");
}

void OnSafeModeCheckClick(Ui::MainWindow &ui)
{
    // The question comes up only when the box has just been cleared; ticking it goes straight to
    // the write.
    if (!ui.选择框17->isChecked()
        && !Common::message_box_yes(
            "你取消了安全模式 发送列车速度快 自动取消收集图谱功能 但是 有可能被封号的危险!\r\n是否启动?"))
        ui.选择框17->setChecked(true);
    // Reads the box again after the question, so a refused clearing is stored as "1".
    write_account_setting("安全模式", flag_text(ui.选择框17->isChecked()));
}

void OnAddOilCheckClick(Ui::MainWindow &ui)
{
    const bool on = ui.选择框23->isChecked();
    // Link and flag go into one write, so they change together. Clearing the box empties the
    // shared link, whichever account stored it, and ticking it replaces the link with the text now
    // in 编辑框9.
    Common::ini_write_all(g_ini_path,
        {{std::string(kSharedSection), std::string(kAppParamsKey), on ? text_of(ui.编辑框9) : std::string()},
            {g_session.qq, std::string(kAppParamsKey), flag_text(on)}});
}

} // namespace Session
