#pragma once
// The bot has no on/off flag of its own: 时钟_挂机 running is what on means. Everything that starts or
// stops it (the button, the start-up, the close query, the send limit) goes through the timer, so no
// second flag can fall out of step with it. A pass reloads the game data now and then because a long
// run's local counts drift from the server's.
//
// Threads: GUI thread only. A pass waits for requests and delays with window events handled, so
// clicks and ticks run in the middle of it; a pass never starts while another is under way.

#include <string_view>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace Session {
class MainWindow;
}

namespace Automation {

// Captions of the switch and texts of the status bar's statusPart(3).
inline constexpr std::string_view kBotStartCaption = "开始挂机"; // the bot may be started
inline constexpr std::string_view kBotStopCaption = "取消挂机";  // the bot runs
inline constexpr std::string_view kStatusStarted = "开始挂机";
inline constexpr std::string_view kStatusStopped = "已经取消挂机";
inline constexpr std::string_view kStatusIdle = "正在挂机。";
inline constexpr std::string_view kStatusSent = "把火车送走。";
inline constexpr std::string_view kCountdownWaiting = "等待计时";
inline constexpr std::string_view kCountdownSent = "已经发送";
inline constexpr int kCountdownColumn = 4; // 倒计时 of 超级列表框_火车

// True while a pass runs, so that a tick arriving inside one of its waits starts no second pass.
extern bool g_pass_busy;
// Where safe-mode loading goes on, as a 1-based position in g_house_priority (0 before any load), so
// that successive passes take turns over the houses.
extern int g_house_cursor;

// The controls the switch and the pass use; any may be null (a null box reads unticked, a null
// limit 0).
struct BotView
{
    QPointer<QPushButton> 按钮_挂机;
    QPointer<QTimer> 时钟_挂机;
    QPointer<QLineEdit> 编辑框1;    // the send limit
    QPointer<QCheckBox> 选择框2;    // 自动发送火车: without it the bot never starts
    QPointer<QCheckBox> 选择框17;   // safe mode: passengers come from the houses through the server
    QPointer<QLabel> status;        // 状态条1's statusPart(3)
    QPointer<QTableWidget> 超级列表框_火车;
};
void set_bot_view(const BotView &view);
const BotView &bot_view();

// Whether the bot timer runs.
bool bot_running();

// True from the start of a pass until it returns, also after the bot was stopped in one of its waits.
// A pass is work of its session: once that has ended (Common::work_session_ended()) the pass ends at
// its next look; a stop by the switch alone lets the house being loaded finish.
bool pass_under_way();

// The click of 按钮_挂机: starts the bot when it may run and is stopped, stops it otherwise.
void ToggleBot();
// The tick of 时钟_挂机.
void OnBotTimer();
// One pass over the train table.
void RunAutomationPass();

// Binds a main window's bot controls (and those of the dispatch and the passenger loading) and
// connects the switch, the timer and the hidden button 按钮9.
void install_bot_handlers(Session::MainWindow &window);

} // namespace Automation
