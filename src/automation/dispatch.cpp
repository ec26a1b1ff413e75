#include "automation/dispatch.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "common/json.h"
#include "common/runtime.h"
#include "common/textutil.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Automation {

namespace {

using Common::qstr;

DispatchView g_view; // GUI thread only

std::string twoDigits(int value)
{
    return value < 10 ? "0" + Common::to_text(value) : Common::to_text(value);
}

// A caption that holds a running total, raised by a number text from a reply.
void addToCaption(QLabel *label, std::string_view amount)
{
    if (!label)
        return;
    const std::int64_t total = Common::to_int64(label->text().toStdString()) + Common::to_int(amount);
    label->setText(qstr(Common::to_text(total)));
}

void countDownWaiting()
{
    QLineEdit *box = g_view.编辑框_待发;
    if (!box)
        return;
    const std::string tag = Common::tag_text(box);
    // Until the train list has been filled once there is no count to lower.
    if (tag == "0" || tag.empty())
        return;
    const std::string lowered = Common::to_text(Common::to_int(tag) - 1);
    Common::set_tag_text(box, lowered);
    box->setText(qstr(lowered + "列"));
}

int sendLimit()
{
    return g_view.编辑框1 ? Common::to_int(g_view.编辑框1->text().toStdString()) : 0;
}

// A refresh during the request may have replaced the table the row belongs to, with rows read before
// the train left; those rows, and the player data the next rebuild is made from, learn where it went.
void recordDeparture(const TrainRow &row)
{
    for (const std::shared_ptr<TrainRow> &current : g_train_table) {
        if (current.get() != &row && current->id == row.id && current->oid == row.oid) {
            current->arr_here = row.arr_here;
            current->arr_or = row.arr_or;
        }
    }
    const auto update = [&row](auto &entries, auto matches) {
        for (auto &entry : entries) {
            if (matches(entry)) {
                entry.arr_here = row.arr_here;
                entry.arr_or = row.arr_or;
            }
        }
    };
    if (row.oid < 1)
        update(Session::g_player.routes,
            [&row](const Session::PlayerRoute &route) { return Common::to_int(route.id) == row.id; });
    else
        update(Session::g_player.trains, [&row](const Session::PlayerTrain &train) {
            return Common::to_int(train.id) == row.id && Common::to_int(train.oid) == row.oid;
        });
}

} // namespace

void set_dispatch_view(const DispatchView &view)
{
    g_view = view;
}

const DispatchView &dispatch_view()
{
    return g_view;
}

std::int64_t platform_limit(const Session::PlayerData &player)
{
    return std::int64_t(Common::to_int(player.sl)) * 8;
}

Boarding board_train(Session::PlayerData &player, int capacity)
{
    Boarding boarding;
    auto &ids = player.platform_ids;
    auto &flags = player.platform_flags;
    const int count = int(ids.size());
    const bool full = count == platform_limit(player);
    if (count < capacity && !full)
        return boarding;
    const int n = std::clamp(full ? count : capacity, 0, count);

    // Counted by id, so ct lists the kinds in ascending order whatever order they boarded in.
    std::map<std::int32_t, int> counts;
    for (int i = 0; i < n; ++i) {
        // Ids index the game's count list from 1; anything else is not a passenger kind.
        if (ids[std::size_t(i)] >= 1)
            ++counts[ids[std::size_t(i)]];
    }
    for (const auto &[id, number] : counts)
        boarding.ct.number(Common::to_text(id), number);
    boarding.boarded = n;

    ids.erase(ids.begin(), ids.begin() + n);
    flags.erase(flags.begin(), flags.begin() + std::min<std::ptrdiff_t>(n, std::ptrdiff_t(flags.size())));
    for (std::size_t i = 0; i < ids.size(); ++i)
        boarding.pl.push_back(Common::to_text(ids[i]) + "|" + (i < flags.size() ? flags[i] : std::string("0")));
    return boarding;
}

std::string train_dispatch_body(const TrainRow &row, const Boarding &boarding)
{
    const Session::PlayerData &player = Session::g_player;
    return Session::JsonBody()
        .array("pl", boarding.pl)
        .fbtok()
        .number("sid", row.id)
        .text("tok", player.tok)
        .object("ct", boarding.ct)
        .number("oid", row.oid)
        .openkey()
        .openid()
        .number("lts", player.sync)
        .str();
}

std::string route_dispatch_body(const TrainRow &row, const Boarding &boarding)
{
    return Session::JsonBody()
        .fbtok()
        .object("ct", boarding.ct)
        .openid()
        .text("tok", Session::g_player.tok)
        .number("ltid", row.id)
        .openkey()
        .array("pl", boarding.pl)
        .str();
}

void DispatchTrain(TrainRow &row)
{
    const int count = int(Session::g_player.platform_ids.size());
    if (count < row.capacity && count != platform_limit(Session::g_player))
        return;
    const Boarding boarding = board_train(Session::g_player, row.capacity);
    // What stays on the platform: once the server has taken the train it holds just this.
    const std::vector<std::int32_t> leftIds = Session::g_player.platform_ids;
    const std::vector<std::string> leftFlags = Session::g_player.platform_flags;
    const std::uint64_t generation = Session::player_data_generation();

    const bool route = row.oid < 1;
    const std::string body = route ? route_dispatch_body(row, boarding) : train_dispatch_body(row, boarding);
    const std::string reply = Session::PostGameClientText(route ? "LocTrainDispatch" : "TrainDispatch", body);

    // A reply cut short is a failed dispatch, and nothing in it is taken.
    const bool whole = Session::reply_is_whole(reply);
    const int las = whole ? Common::to_int(Common::TextBetween(reply, "\"las\":", ",")) : 0;
    if (las != 0)
        Session::g_player.las = las;
    if (!whole || !Session::reply_has_res0(reply)) {
        Session::EnsureSession(reply);
        return;
    }

    countDownWaiting();
    int sent = 0;
    {
        std::lock_guard lock(Session::session_mutex());
        sent = ++Session::g_session.sent_count;
    }
    const std::string exp = Common::TextBetween(reply, "\"exp\":", ",");
    const std::string cash = Common::TextBetween(reply, "\"cash\":", ",");
    addToCaption(g_view.标签_EXP, exp);
    addToCaption(g_view.标签_金币, cash);

    const std::string head = "发送一列火车[" + row.name + "]成功! EXP+" + exp + " 金币+" + cash;
    if (Common::text_contains(reply, "\"arr_here\"")) {
        row.arr_here = Common::TextBetween(reply, "\"arr_here\":", ",");
        const double away
            = Common::to_double(row.arr_here) - Common::to_double(Common::TextBetween(reply, "\"las\":", ","));
        Common::AppendLog(head + " 约在" + FormatDuration(int(std::clamp(away, -2147483648.0, 2147483647.0)))
            + "后返回。");
    } else {
        const std::string owner = TrainOwnerName(row.oid);
        Common::AppendLog(head + " 列车归回好友[" + owner + "]。");
        row.arr_here = "null";
        row.arr_or = "0";
    }
    recordDeparture(row);
    // A refresh during the request may have read the platform before the passengers left; they must
    // not board again.
    if (Session::player_data_generation() != generation) {
        Session::g_player.platform_ids = leftIds;
        Session::g_player.platform_flags = leftFlags;
    }

    const int limit = sendLimit();
    if (limit >= 1 && sent >= limit && g_view.时钟_挂机)
        g_view.时钟_挂机->stop();
}

std::string FormatDuration(int seconds)
{
    int s = seconds;
    int d = 0;
    if (s >= 86400) {
        d = s / 86400;
        s %= 86400;
    }
    int h = 0;
    if (s >= 3600) {
        h = s / 3600;
        s %= 3600;
    }
    int m = 0;
    if (s >= 60) {
        m = s / 60;
        s %= 60;
    }
    std::string text;
    if (d > 0)
        text += Common::to_text(d) + "天";
    if (h > 0)
        text += Common::to_text(h) + "小时";
    if (m > 0)
        text += Common::to_text(m) + "分钟";
    if (s > 0)
        text += Common::to_text(s) + "秒";
    return text;
}

std::string FormatCountdown(int seconds)
{
    int s = seconds;
    int h = 0;
    if (s >= 3600) {
        h = s / 3600;
        s %= 3600;
    }
    int m = 0;
    if (s >= 60) {
        m = s / 60;
        s %= 60;
    }
    return twoDigits(h) + ":" + twoDigits(m) + ":" + twoDigits(s);
}

std::string TrainOwnerName(std::int32_t oid)
{
    if (oid <= 0)
        return {};
    const std::string details = Session::PostGame("TrainDetailsList",
        Session::JsonBody()
            .fbtok()
            .openkey()
            .openid()
            .text("tok", Session::g_player.tok)
            .array("oids", {Common::to_text(oid)})
            .str());
    const std::string uid = Common::json_string_after(details, "\"fbuids\":[\"");
    // The uid goes as a JSON string even when it is all digits.
    const std::string profiles = Session::PostGame("ProfilesList",
        "{\"ids\":[\"" + Common::json_escape(uid) + "\"],\"fbtok\":\""
            + Common::json_escape(Session::g_session.access_token) + "\"}");
    return Common::TextBetween(Common::UnescapeUnicode(profiles), "\"name\":\"", "\"");
}

} // namespace Automation
