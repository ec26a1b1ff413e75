/*
 * Runs the riddle page: it fetches the questions, shows one, sends the chosen answer and exchanges
 * points for prizes. LoadRiddles keeps the reply in g_riddle, and AnswerRiddle shows the next
 * riddle from that copy at the index its own reply names, so only a refused answer causes a new
 * fetch. The points total lives in the text of 标签36, which both answering and exchanging read
 * back. install_riddle_handlers has to register the controls before the rest can show anything.
 */
#include "automation/riddles.h"

#include <QByteArray>
#include <QUrl>
#include <QVariant>

#include "common/delay.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/servers.h"
#include "common/sessionlife.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/openurl.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Automation {

std::string g_riddle;

namespace {

using Common::ButtonBusy;
using Common::child;
using Common::json_member_unquoted;
using Common::qstr;
using Common::set_enabled;
using Common::set_text;
using Common::text_of;

RiddleView g_view;

constexpr std::string_view kNoPoints = "You have no enough point";

void set_options_enabled(bool enabled)
{
    for (const auto &button : g_view.options)
        set_enabled(button, enabled);
}

std::string riddle_text()
{
    return g_view.编辑框6 ? g_view.编辑框6->toPlainText().toStdString() : std::string();
}

Common::JsonValue parsed(const std::string &reply)
{
    Common::JsonValue root = Common::json_init();
    Common::json_parse(root, reply);
    return root;
}

bool res_is_zero(const Common::JsonValue &root)
{
    // A reply without res does not read as "0" and so counts as a failure.
    return Common::json_to_text(Common::json_get_member(root, "res")) == "0";
}

} // namespace

void set_riddle_view(const RiddleView &view)
{
    g_view = view;
}

const RiddleView &riddle_view()
{
    return g_view;
}

void fill_riddle_prizes(QComboBox &combo)
{
    combo.clear();
    // The prize's value travels as item data, so the exchange does not depend on the item's
    // position in the list.
    for (const RiddlePrize &prize : kRiddlePrizes)
        combo.addItem(qstr(prize.item), prize.value);
}

std::string riddle_questions_body()
{
    return Session::JsonBody().text("tok", Session::g_player.tok).openkey().openid().fbtok().str();
}

std::string riddle_answer_body(std::string_view answerId)
{
    // The answer id goes in bare, as the number 2 and not the string "2".
    return Session::JsonBody()
            .bare("answerid", answerId)
            .openkey()
            .text("tok", Session::g_player.tok)
            .openid()
            .fbtok()
            .str();
}

std::string riddle_exchange_body(std::string_view index)
{
    return Session::JsonBody().text("tok", Session::g_player.tok).bare("index", index).openkey().fbtok().openid().str();
}

std::string riddle_search_url(std::string_view text)
{
    // The riddle comes from the server: encoded, it stays the one value of "wd" whatever it holds.
    const QByteArray encoded = QUrl::toPercentEncoding(qstr(text));
    // For example, "a&b" becomes "a%26b", so the "&" cannot start another parameter.
    return Common::server_base(Common::Role::Search) + "/s?wd=" + std::string(encoded.constData(), std::size_t(encoded.size()));
}

void LoadRiddles()
{
    const std::string reply = Session::PostGameClientText(kRiddleQuestionsOperation, riddle_questions_body());
    g_riddle = reply;
    ShowRiddle(reply, std::string());
}

void ShowRiddle(const std::string &reply, const std::string &indexText)
{
    using namespace Common;
    const JsonValue root = parsed(reply);
    // A refused reply leaves the page as it is. When AnswerRiddle led here, the options stay
    // disabled until a later load succeeds.
    if (!res_is_zero(root))
        return;
    const int index = to_int(indexText.empty() ? json_member_unquoted(root, "topicIndex") : indexText);
    Session::g_player.topic_id = index;
    // AnswerRiddle passes the stored questions reply, whose total dates from the load; writing it
    // here would undo the newer total AnswerRiddle has just set.
    if (indexText.empty())
        set_text(g_view.标签36, json_member_unquoted(root, "totalPoint"));
    // The index counts from 0: 0 to 4 name the day's riddles, and 5, as after the fifth answer,
    // means the limit is reached.
    if (index >= kRiddlesPerDay) {
        for (const auto &button : g_view.options) {
            if (button) {
                button->setEnabled(false);
                button->setText(QString());
            }
        }
        if (g_view.编辑框6)
            g_view.编辑框6->setPlainText(qstr(kRiddleLimitText));
        do_events();
        return;
    }
    const JsonValue riddle = json_array_get_item(json_get_member(root, "Quesses"), index);
    if (g_view.编辑框6)
        g_view.编辑框6->setPlainText(qstr(json_member_unquoted(riddle, "topic")));
    const JsonValue options = json_get_member(riddle, "options");
    // Option k goes to button k, whose handler sends the id k + 1; the three orders have to stay
    // in step.
    for (int k = 0; k < int(g_view.options.size()); ++k) {
        if (QPushButton *button = g_view.options[std::size_t(k)])
            button->setText(qstr(json_member_unquoted(json_array_get_item(options, k), "msg")));
    }
    set_options_enabled(true);
}

void AnswerRiddle(std::string_view answerId)
{
    using namespace Common;
    // Disabled before the request, so that a second click during the wait cannot send another
    // answer. ShowRiddle enables the options again once a riddle is up.
    set_options_enabled(false);
    const std::string reply = Session::PostGameClientText(kRiddleAnswerOperation, riddle_answer_body(answerId));
    const JsonValue root = parsed(reply);
    if (!res_is_zero(root)) {
        LoadRiddles();
        return;
    }
    const std::string answer = json_member_unquoted(root, "answer");
    // "1" and "2" give slots 0 and 1; every other text falls to slot 2.
    const std::size_t slot = answer == "1" ? 0 : answer == "2" ? 1 : 2;
    std::string correct = text_of(g_view.options[slot]);
    const std::string points = json_member_unquoted(root, "totalPoint");
    // A right answer is recognised by the total going up: with 9 on the label and 10 in the reply,
    // the entry is marked as correct. An equal total leaves the label alone.
    if (to_int(points) > to_int(text_of(g_view.标签36))) {
        correct += " 恭喜你答对了! +1";
        set_text(g_view.标签36, points);
    }
    if (g_view.编辑框7) {
        // Built before ShowRiddle below replaces the riddle and the option texts that this entry
        // quotes.
        const std::string entry = "---------------------------------------------\r\n题目：" + riddle_text()
                                  + "\r\n\r\n正确答案: " + correct + "\r\n";
        g_view.编辑框7->setPlainText(qstr(entry) + g_view.编辑框7->toPlainText());
    }
    const int index = to_int(json_member_unquoted(root, "topicIndex"));
    Session::g_player.topic_id = index;
    ShowRiddle(g_riddle, to_text(index));
}

void OnRiddleAnswer1Click() { AnswerRiddle("1"); }
void OnRiddleAnswer2Click() { AnswerRiddle("2"); }
void OnRiddleAnswer3Click() { AnswerRiddle("3"); }

void OnLoadRiddlesClick()
{
    const ButtonBusy busy(g_view.按钮23);
    LoadRiddles();
}

void OnSearchRiddleClick()
{
    // The options are switched together, so the first speaks for all three: no search starts while
    // an answer is being sent or after the daily limit.
    if (!g_view.options[0] || !g_view.options[0]->isEnabled())
        return;
    const ButtonBusy busy(g_view.按钮24);
    Common::OpenUrl(riddle_search_url(riddle_text()));
}

void OnExchangeRiddlePointsClick()
{
    using namespace Common;
    if (!g_view.组合框2 || g_view.组合框2->currentIndex() < 0 || text_of(g_view.标签36) == "0")
        return;
    const ButtonBusy busy(g_view.按钮26);
    // Read before the request, so a changed selection during the wait cannot alter which prize is
    // logged and credited.
    const std::string index = to_text(g_view.组合框2->currentData().toInt());
    const std::string reply = Session::PostGameClientText(kRiddleExchangeOperation, riddle_exchange_body(index));
    const JsonValue root = parsed(reply);
    if (res_is_zero(root)) {
        set_text(g_view.标签36, json_member_unquoted(root, "totalPoint"));
        for (const RiddlePrize &prize : kRiddlePrizes) {
            if (to_text(prize.value) == index)
                AppendLog(prize.logLine);
        }
        // Prize 1 is the cash one, and 5000 must agree with its entry in kRiddlePrizes: a shown
        // 12000 becomes 17000. The sum is made in 64 bits, so it cannot overflow an int.
        if (index == "1" && g_view.编辑框_金钱)
            g_view.编辑框_金钱->setText(
                qstr(to_text(std::int64_t(to_int(g_view.编辑框_金钱->text().toStdString())) + 5000)));
    } else if (!text_contains(reply, kNoPoints)) {
        // Too few points is an ordinary refusal; any other failure is passed to EnsureSession with
        // the reply.
        Session::EnsureSession(reply);
    }
}

void install_riddle_handlers(Session::MainWindow &window)
{
    RiddleView view;
    KOVREL_FIND_CHILD(window, view, 编辑框6);
    view.options = {child<QPushButton>(window, "按钮13"), child<QPushButton>(window, "按钮14"),
                    child<QPushButton>(window, "按钮15")};
    KOVREL_FIND_CHILD(window, view, 编辑框7);
    KOVREL_FIND_CHILD(window, view, 标签36);
    KOVREL_FIND_CHILD(window, view, 组合框2);
    KOVREL_FIND_CHILD(window, view, 按钮26);
    KOVREL_FIND_CHILD(window, view, 按钮23);
    KOVREL_FIND_CHILD(window, view, 按钮24);
    KOVREL_FIND_CHILD(window, view, 编辑框_金钱);
    set_riddle_view(view);
    if (view.组合框2)
        fill_riddle_prizes(*view.组合框2);

    const auto connect = [](QPushButton *button, void (*handler)()) {
        if (button)
            QObject::connect(button, &QPushButton::clicked, button, Common::session_handler(handler));
    };
    connect(view.options[0], OnRiddleAnswer1Click);
    connect(view.options[1], OnRiddleAnswer2Click);
    connect(view.options[2], OnRiddleAnswer3Click);
    connect(view.按钮23, OnLoadRiddlesClick);
    connect(view.按钮24, OnSearchRiddleClick);
    connect(view.按钮26, OnExchangeRiddlePointsClick);
}

} // namespace Automation
