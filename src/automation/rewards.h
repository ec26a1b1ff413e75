#pragma once
// Daily-login and VIP rewards. The daily gifts sit on the nine buttons of the "连续登录" page; the
// number of picks left is kept in 图片框1's tag, and a keyword lets the program pick for the user. The
// VIP gift box is claimed at start-up. GUI thread only; requests handle events while they wait, so a
// click may run inside another handler's wait.

#include <array>
#include <string>
#include <string_view>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

namespace Session {
class MainWindow;
}

namespace Automation {

inline constexpr int kGiftButtonCount = 9;
inline constexpr int kRewardPage = 4; // "连续登录" of 选择夹1

// The controls this module reads and writes; the main window registers its own. Any may be null: a
// missing check box reads unticked, a missing label reads and keeps nothing.
struct RewardView
{
    QPointer<QTabWidget> 选择夹1;
    std::array<QPointer<QPushButton>, kGiftButtonCount> gifts; // 按钮_奖励_1 .. 按钮_奖励_9
    QPointer<QLabel> 标签8;   // days of consecutive login
    QPointer<QLabel> 标签9;   // choices left
    QPointer<QLabel> 图片框1; // its tag: the choices left as decimal text
    QPointer<QCheckBox> 选择框20;
    QPointer<QLineEdit> 编辑框_连续登陆的关键字;
    QPointer<QLabel> 标签_金币;
    QPointer<QLabel> 标签_EXP;
    QPointer<QWidget> qz_vip_icon_xl;
};
void set_reward_view(const RewardView &view);
const RewardView &reward_view();

// The gift button the automatic pick clicks; null when no caption held the keyword.
extern QPointer<QPushButton> g_auto_gift_button;

inline constexpr std::string_view kDailyLoginDataOperation = "getDailyConLoginData";
inline constexpr std::string_view kDailyLoginGiftOperation = "getDailyConLoginGift";
inline constexpr std::string_view kVipGiftOperation = "GiftBoxSend";

std::string daily_login_data_body();
std::string daily_login_gift_body(std::string_view id);
std::string vip_gift_body();

// Asks whether daily-login gifts can be chosen; when so, opens the reward page, fills the gift buttons
// and, with the automatic pick on, clicks the keyword's gift once a second until no choice is left.
void CheckDailyLoginReward();

// Caption and tag of a gift button from one "giveItems" element (JSON text); marks the button for the
// automatic pick when its caption holds the keyword.
void DescribeGiftItem(std::string_view element, QPushButton *button);

// Uses up one choice and claims the button's gift; on success adds its cash and experience to the
// counters of page 0 and logs it. The last choice closes the page and disables the nine buttons.
void ClaimDailyGift(QPushButton *button);

void OnDailyGift1Click();
void OnDailyGift2Click();
void OnDailyGift3Click();
void OnDailyGift4Click();
void OnDailyGift5Click();
void OnDailyGift6Click();
void OnDailyGift7Click();
void OnDailyGift8Click();
void OnDailyGift9Click();

// Whether the VIP picture of the main window is shown (it may sit on a page that is not current).
bool vip_icon_shown();

// Claims the VIP gift box and logs what it held.
void ClaimVipGift();

// Registers the reward page's controls and connects the nine gift buttons. Once per main window.
void install_reward_handlers(Session::MainWindow &window);

} // namespace Automation
