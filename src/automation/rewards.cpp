/*
 * Offers and claims the daily-login gifts and the VIP gift box through the controls held in
 * g_view. CheckDailyLoginReward fetches the offer and stores the number of picks, while
 * DescribeGiftItem puts a caption and an id on each button; ClaimDailyGift reads both back, so the
 * buttons carry the offer between the two. The automatic pick goes through g_auto_gift_button and
 * a queued click, and so ends in the same handler as the user's own click. install_reward_handlers
 * has to run first, as the view is empty until then.
 */
#include "automation/rewards.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

#include <QMetaObject>

#include "common/delay.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamedefs.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Automation {

QPointer<QPushButton> g_auto_gift_button;

namespace {

using Common::child;
using Common::qstr;

RewardView g_view;

constexpr double kTolerance = 0.0000001;

bool auto_pick_on()
{
    return g_view.选择框20 && g_view.选择框20->isChecked();
}

// A member that must be a number; an absent one counts as 0. Anything else cannot be read as one.
bool number_member(const Common::JsonValue &object, std::string_view name, double &out)
{
    const Common::JsonValue member = Common::json_get_member(object, name);
    switch (Common::json_get_type(member)) {
    case Common::JsonType::Null:
        out = 0;
        return true;
    case Common::JsonType::Integer:
        out = double(std::get<std::int64_t>(Common::json_get_value(member)));
        return true;
    case Common::JsonType::Double:
        out = std::get<double>(Common::json_get_value(member));
        // An infinite or NaN value counts as unreadable: CheckDailyLoginReward then gives up, and
        // DescribeGiftItem treats the item as no train.
        return std::isfinite(out);
    default:
        return false;
    }
}

int choices_left()
{
    // The tag is the one store of the count. A claim that runs while the pick loop handles events
    // changes it there, and the loop sees the new value at its next read.
    return Common::to_int(Common::tag_text(g_view.图片框1));
}

void show_choices_left(int count)
{
    const std::string text = Common::to_text(count);
    if (g_view.图片框1)
        Common::set_tag_text(g_view.图片框1, text);
    if (g_view.标签9)
        g_view.标签9->setText(qstr("可以选择获得数量:" + text));
}

// Adds the amount a caption names between "x" and the unit to a counter label.
void add_to_counter(QLabel *counter, const std::string &caption, std::string_view unit)
{
    // With the unit " 金币", the caption "x500 金币" gives 500, and a counter showing 1200 becomes
    // 1700. ClaimDailyGift tries both units on every caption, so an amount of 0 or less has to
    // leave the counter alone.
    const int amount = Common::to_int(Common::TextBetween(caption, "x", unit));
    if (amount <= 0 || !counter)
        return;
    const std::int64_t sum = Common::to_int64(counter->text().toStdString()) + amount;
    counter->setText(qstr(Common::to_text(sum)));
}

void claim_gift_number(int n)
{
    // n has to be 1 to kGiftButtonCount, as in the button names; the index n - 1 is used
    // unchecked.
    ClaimDailyGift(g_view.gifts[std::size_t(n - 1)]);
}

} // namespace

void set_reward_view(const RewardView &view)
{
    g_view = view;
}

const RewardView &reward_view()
{
    return g_view;
}

std::string daily_login_data_body()
{
    return Session::JsonBody().fbtok().openkey().text("tok", Session::g_player.tok).openid().str();
}

std::string daily_login_gift_body(std::string_view id)
{
    return Session::JsonBody().text("tok", Session::g_player.tok).text("id", id).openkey().fbtok().openid().str();
}

std::string vip_gift_body()
{
    return Session::JsonBody().text("tok", Session::g_player.tok).openkey().openid().text("vipgift", "qq").fbtok().str();
}

void CheckDailyLoginReward()
{
    using namespace Common;

    const std::string reply = Session::PostGame(kDailyLoginDataOperation, daily_login_data_body());
    JsonValue root = json_init();
    json_parse(root, reply);

    double res = 0;
    // An unreadable or non-zero res ends here, before the page, the count or the buttons of an
    // earlier offer are touched.
    if (!number_member(root, "res", res) || std::fabs(res) >= kTolerance)
        return;
    const int canGetNum = to_int(json_text_unquoted(json_get_member(root, "canGetNum")));
    if (canGetNum < 1)
        return;

    if (g_view.选择夹1)
        g_view.选择夹1->setCurrentIndex(kRewardPage);
    if (g_view.标签8) {
        g_view.标签8->setText(qstr("你已经连续登录了 【 " + json_text_unquoted(json_get_member(root, "conLoginDay"))
                                   + " 】 天\r\n7天后可以额外获得:"));
    }
    show_choices_left(canGetNum);

    // A new offer: a pick left from an earlier one must not claim a gift that no longer matches the
    // keyword. Only the buttons this offer fills take choices: the others still show an earlier gift.
    g_auto_gift_button = nullptr;
    const JsonValue items = json_get_member(root, "giveItems");
    // With 4 items, buttons 1 to 4 are filled and 5 to 9 disabled; with 12, only the first nine
    // are offered. A missing button is skipped without shifting the others, so item i stays with
    // button i.
    const int filled = std::min(json_array_length(items), kGiftButtonCount);
    for (int i = 1; i <= kGiftButtonCount; ++i) {
        QPushButton *button = g_view.gifts[std::size_t(i - 1)];
        if (!button)
            continue;
        button->setEnabled(i <= filled);
        if (i <= filled)
            DescribeGiftItem(json_to_text(json_array_get_item(items, i - 1)), button);
    }

    if (!auto_pick_on())
        return;
    // Posted, the click claims just as the user's own would, and the count is read afresh after each.
    // With no button matching, this waits for the user's clicks to use the choices up; a closed window
    // reads as none left.
    while (choices_left() > 0 && !work_session_ended()) {
        if (QPushButton *button = g_auto_gift_button) {
            // The lambda holds a QPointer because the button may be destroyed between posting the
            // click and its delivery.
            QMetaObject::invokeMethod(
                    button, [button = QPointer<QPushButton>(button)] {
                        if (button)
                            button->click();
                    },
                    Qt::QueuedConnection);
        }
        // Gives the posted click its turn, so that ClaimDailyGift can lower the count the loop
        // condition reads.
        do_events();
        DelayMicroseconds(1000000);
    }
}

void DescribeGiftItem(std::string_view element, QPushButton *button)
{
    using namespace Common;

    JsonValue entry = json_init();
    json_parse(entry, element);
    std::string caption;
    bool described = false;

    // The four checks run in order and a later one replaces the caption: an entry with both an
    // item and cash 200 ends as "x200 金币".
    const JsonValue item = json_get_member(entry, "item");
    if (json_to_text(item) != "null") {
        double pt = 0;
        // pt decides which table pid is looked up in: 1 means the car definitions; 0, absent or
        // unreadable means the industry definitions.
        const bool train = number_member(item, "pt", pt) && std::fabs(pt - 1) < kTolerance;
        const int pid = to_int(json_text_unquoted(json_get_member(item, "pid")));
        caption = train ? Session::CarDefNameById(pid) : Session::IndustryDefNameById(pid);
        described = true;
    }
    if (const JsonValue cash = json_get_member(entry, "cash"); json_to_text(cash) != "null") {
        // ClaimDailyGift reads the amount back out of this caption, here and for XP below. The "x"
        // and the unit with its leading space must match what it passes to add_to_counter, or the
        // counters stop following the claims.
        caption = "x" + json_text_unquoted(cash) + " 金币";
        described = true;
    }
    if (const JsonValue exp = json_get_member(entry, "exp"); json_to_text(exp) != "null") {
        caption = "x" + json_text_unquoted(exp) + " XP";
        described = true;
    }
    if (json_to_text(json_get_member(entry, "wc")) != "null") {
        caption = "x1 极速燃油";
        described = true;
    }
    if (!button)
        return;
    if (described)
        button->setText(qstr(caption));
    // ClaimDailyGift sends this tag as the gift's id. It is set even when the entry had none of
    // the four members and the caption stayed as it was.
    set_tag_text(button, json_text_unquoted(json_get_member(entry, "id")));

    const std::string shown = button->text().toStdString();
    const std::string keyword = g_view.编辑框_连续登陆的关键字 ? g_view.编辑框_连续登陆的关键字->text().toStdString() : std::string();
    // Each match replaces the one before, so with several matching gifts the last button is
    // picked.
    if (auto_pick_on() && !shown.empty() && text_find(shown, keyword) > 0)
        g_auto_gift_button = button;
}

void ClaimDailyGift(QPushButton *button)
{
    using namespace Common;

    // The count goes down before the request, because PostGame handles events while it waits and
    // another click may run then; that click must see the pick as used. A refused claim does not
    // give it back.
    const int left = choices_left() - 1;
    show_choices_left(left);
    if (left == 0) {
        if (g_view.选择夹1)
            g_view.选择夹1->setCurrentIndex(0);
        // click() does nothing on a disabled button, so an automatic click still queued after the
        // last pick claims nothing.
        for (const auto &gift : g_view.gifts) {
            if (gift)
                gift->setEnabled(false);
        }
    }

    const QPointer<QPushButton> guard(button);
    const std::string id = tag_text(button);
    const std::string reply = Session::PostGame(kDailyLoginGiftOperation, daily_login_gift_body(id));
    if (!text_contains(reply, "\"res\":0"))
        return;
    // The window may have gone while the request waited.
    if (!guard)
        return;
    const std::string caption = guard->text().toStdString();
    add_to_counter(g_view.标签_金币, caption, " 金币");
    add_to_counter(g_view.标签_EXP, caption, " XP");
    AppendLog("连续登录获得:" + caption);
}

// The handlers take no argument, so each button needs its own function to pass its number on.
void OnDailyGift1Click() { claim_gift_number(1); }
void OnDailyGift2Click() { claim_gift_number(2); }
void OnDailyGift3Click() { claim_gift_number(3); }
void OnDailyGift4Click() { claim_gift_number(4); }
void OnDailyGift5Click() { claim_gift_number(5); }
void OnDailyGift6Click() { claim_gift_number(6); }
void OnDailyGift7Click() { claim_gift_number(7); }
void OnDailyGift8Click() { claim_gift_number(8); }
void OnDailyGift9Click() { claim_gift_number(9); }

bool vip_icon_shown()
{
    // isVisible would also be false while a parent page is hidden; isHidden looks at the widget's
    // own state alone.
    return g_view.qz_vip_icon_xl && !g_view.qz_vip_icon_xl->isHidden();
}

void ClaimVipGift()
{
    using namespace Common;

    const std::string reply = Utf8ToLocal(Session::PostGame(kVipGiftOperation, vip_gift_body()));
    JsonValue root = json_init();
    json_parse(root, reply);
    // Compared as text, so a missing res stops here, unlike in CheckDailyLoginReward, where it
    // counts as 0.
    if (json_to_text(json_get_member(root, "res")) != "0")
        return;
    const JsonValue gifts = json_get_member(root, "gifts");
    struct Line
    {
        const char *member;
        const char *before;
        const char *after;
    };
    // The amount goes between the two texts: a wc of 2 is logged as "领取特权:x2 极速燃油". Amounts of 0
    // or less are not logged.
    static constexpr Line kLines[] = {
        {"exp", "领取特权:获得经验+", "EXP"},
        {"cash", "领取特权:获得金币+", ""},
        {"lc", "领取特权:未知东西 +", ""},
        {"wc", "领取特权:x", " 极速燃油"},
    };
    for (const Line &line : kLines) {
        const std::string value = json_to_text(json_get_member(gifts, line.member));
        if (to_int(value) > 0)
            AppendLog(std::string(line.before) + value + line.after);
    }
}

void install_reward_handlers(Session::MainWindow &window)
{
    RewardView view;
    KOVREL_FIND_CHILD(window, view, 选择夹1);
    for (int i = 0; i < kGiftButtonCount; ++i)
        view.gifts[std::size_t(i)] = child<QPushButton>(window, ("按钮_奖励_" + std::to_string(i + 1)).c_str());
    KOVREL_FIND_CHILD(window, view, 标签8);
    KOVREL_FIND_CHILD(window, view, 标签9);
    KOVREL_FIND_CHILD(window, view, 图片框1);
    KOVREL_FIND_CHILD(window, view, 选择框20);
    KOVREL_FIND_CHILD(window, view, 编辑框_连续登陆的关键字);
    KOVREL_FIND_CHILD(window, view, 标签_金币);
    KOVREL_FIND_CHILD(window, view, 标签_EXP);
    KOVREL_FIND_CHILD(window, view, qz_vip_icon_xl);
    set_reward_view(view);

    // The order must follow view.gifts: entry i handles the button numbered i + 1.
    static void (*const kHandlers[kGiftButtonCount])() = {
        OnDailyGift1Click, OnDailyGift2Click, OnDailyGift3Click, OnDailyGift4Click, OnDailyGift5Click,
        OnDailyGift6Click, OnDailyGift7Click, OnDailyGift8Click, OnDailyGift9Click,
    };
    for (int i = 0; i < kGiftButtonCount; ++i) {
        // The button is also the connection's context object, so the connection ends with it.
        if (QPushButton *button = view.gifts[std::size_t(i)])
            QObject::connect(button, &QPushButton::clicked, button, Common::session_handler(kHandlers[i]));
    }
}

} // namespace Automation
