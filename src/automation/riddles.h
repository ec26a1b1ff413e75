#pragma once
// The lantern-riddle page ("猜灯谜"), played by hand only: the day's riddles one at a time, an answer
// per click, the history and the points, the prize exchange, and a web search as a hint. GUI thread.

#include <array>
#include <string>
#include <string_view>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace Session {
class MainWindow;
}

namespace Automation {

// The controls this module reads and writes; any may be null.
struct RiddleView
{
    QPointer<QPlainTextEdit> 编辑框6; // the riddle
    std::array<QPointer<QPushButton>, 3> options; // 按钮13, 按钮14, 按钮15
    QPointer<QPlainTextEdit> 编辑框7; // history, newest first
    QPointer<QLabel> 标签36;          // points
    QPointer<QComboBox> 组合框2;      // prizes; item data is the prize's value
    QPointer<QPushButton> 按钮26;     // exchange
    QPointer<QPushButton> 按钮23;     // load
    QPointer<QPushButton> 按钮24;     // search
    QPointer<QLineEdit> 编辑框_金钱;  // cash shown in the main window
};
void set_riddle_view(const RiddleView &view);
const RiddleView &riddle_view();

// The last questions reply (local code page); answering shows the next riddle from it.
extern std::string g_riddle;

inline constexpr int kRiddlesPerDay = 5;
inline constexpr std::string_view kRiddleLimitText = "每天限制只能猜5次灯谜!";

inline constexpr std::string_view kRiddleQuestionsOperation = "quessGameGetQuestions";
inline constexpr std::string_view kRiddleAnswerOperation = "quessGameGetAnswer";
inline constexpr std::string_view kRiddleExchangeOperation = "quessGameExchange";

struct RiddlePrize
{
    int value;
    std::string_view item;
    std::string_view logLine;
};
inline constexpr std::array<RiddlePrize, 5> kRiddlePrizes = {{
        {1, "01积分:   5000金币", "元宵猜灯谜积分兑换 获得  金币+5000"},
        {2, "05积分:   加速燃料x1", "元宵猜灯谜积分兑换 获得  加速燃料x1"},
        {3, "10积分:   瞬间产乘客x1", "元宵猜灯谜积分兑换 获得  瞬间产乘客x1"},
        {4, "20积分:   花灯", "元宵猜灯谜积分兑换 获得  花灯x1"},
        {5, "25积分:   舞狮", "元宵猜灯谜积分兑换 获得  舞狮x1"},
}};
// Fills the prize list with the items above.
void fill_riddle_prizes(QComboBox &combo);

std::string riddle_questions_body();
std::string riddle_answer_body(std::string_view answerId);
std::string riddle_exchange_body(std::string_view index);
// The search engine's result page for a text; the text is percent-encoded into "wd".
std::string riddle_search_url(std::string_view text);

void LoadRiddles();
// Shows a riddle of a questions reply: with an empty index text the index and points come from the
// reply, else the given index is used and the points are left alone.
void ShowRiddle(const std::string &reply, const std::string &indexText);
void AnswerRiddle(std::string_view answerId); // "1", "2" or "3"

void OnRiddleAnswer1Click();
void OnRiddleAnswer2Click();
void OnRiddleAnswer3Click();
void OnLoadRiddlesClick();
void OnSearchRiddleClick();
void OnExchangeRiddlePointsClick();

// Registers the page's controls, fills the prize list and connects the buttons. Once per main window.
void install_riddle_handlers(Session::MainWindow &window);

} // namespace Automation
