/*
 * Loads the friends, keeps them in the session's list and shows them in two places: a list view
 * that is told only the number of items, and a checkable list widget that a worker thread fills in
 * batches. RefreshFriends empties both but renews only the first, so the widget stays empty until
 * FillFriendsListAsync is called. The two are tied by a generation number that a refresh raises
 * and a fill takes along; batches with an old number are dropped. The search works on the widget's
 * rows alone and keeps its place in the tag of its button.
 */
#include "automation/friends.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include <QListWidgetItem>

#include "common/delay.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/threads.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/guicall.h"
#include "session/mainwindow.h"

namespace Automation {

namespace {

using Common::json_member_unquoted;

FriendsView g_view;
int g_fillGeneration = 0;

constexpr int kFillBatch = 100;

// The type is checked before the number, so that a missing or null res is a refusal whatever its
// text would convert to. Both 0 and "0" are accepted.
bool resIsZero(const Common::JsonValue &reply)
{
    const Common::JsonValue res = Common::json_get_member(reply, "res");
    switch (Common::json_get_type(res)) {
    case Common::JsonType::Integer:
    case Common::JsonType::Double:
    case Common::JsonType::String:
        return std::fabs(Common::to_double(Common::json_text_unquoted(res))) < 0.0000001;
    default:
        return false; // absent, null, or not a value at all
    }
}

// The reply text up to its first zero byte, as the text conversion of the bytes gives it.
std::string_view beforeZero(std::string_view bytes)
{
    const std::size_t zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

// Holds plain values only, so the worker can prepare them while the widget items themselves are
// made on the GUI thread.
struct FillItem
{
    QString text;
    int value = 0;
};

// Adds one batch on the GUI thread; false once the list was emptied by a reload (or is gone).
bool addBatch(std::vector<FillItem> batch, int generation)
{
    // The flag is shared with the closure, which therefore never refers to the worker's stack.
    auto added = std::make_shared<bool>(false);
    const bool ran = Session::call_on_gui_thread([batch = std::move(batch), generation, added] {
        QListWidget *list = g_view.选择列表框_好友1;
        // The generation is compared here rather than on the worker, so no refresh can come
        // between the check and the adding of the batch.
        if (!list || generation != g_fillGeneration)
            return;
        for (const FillItem &entry : batch) {
            auto *item = new QListWidgetItem(entry.text);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            item->setData(Qt::UserRole, entry.value);
            // The list takes ownership of the item.
            list->addItem(item);
        }
        *added = true;
    });
    return ran && *added;
}

} // namespace

void set_friends_view(const FriendsView &view)
{
    g_view = view;
}

const FriendsView &friends_view()
{
    return g_view;
}

std::string friends_request_body(const Session::SessionInfo &session)
{
    return Session::JsonBody()
        .fbtok(session)
        .openkey(session)
        .openid(session)
        .number("offset", 0)
        .number("count", kFriendsPageSize)
        .str();
}

Session::FriendInfo read_friend(const Common::JsonValue &row)
{
    Session::FriendInfo info;
    info.uid = json_member_unquoted(row, "uid");
    info.exp = json_member_unquoted(row, "exp");
    info.cash = json_member_unquoted(row, "cash");
    info.is_vip = json_member_unquoted(row, "is_vip");
    info.qzonename = json_member_unquoted(row, "qzonename");
    info.vip_level = json_member_unquoted(row, "vip_level");
    info.first_name = json_member_unquoted(row, "first_name");
    // The fallback replaces only the text "null"; an empty qzonename stays empty. first_name must
    // have been read before this.
    if (info.qzonename == "null")
        info.qzonename = info.first_name;
    info.pic_square = json_member_unquoted(row, "pic_square");
    info.is_year_vip = json_member_unquoted(row, "is_year_vip");
    return info;
}

// A result of 0 has two meanings: a broken or refused reply leaves friends untouched, while an
// accepted reply without rows empties it.
int read_friends_reply(std::string_view reply, std::vector<Session::FriendInfo> &friends)
{
    Common::JsonValue value;
    if (!Common::json_parse(value, reply) || !resIsZero(value))
        return 0;
    const Common::JsonValue rows = Common::json_get_member(Common::json_get_member(value, "dataset"), "rows");
    std::vector<Session::FriendInfo> loaded;
    // The rows may come as an array or as an object with one member per friend; without array
    // items the member names are walked instead.
    if (const int length = Common::json_array_length(rows); length > 0) {
        loaded.reserve(static_cast<std::size_t>(length));
        for (int k = 0; k < length; ++k)
            loaded.push_back(read_friend(Common::json_array_get_item(rows, k)));
    } else {
        const std::vector<std::string> names = Common::json_get_member_names(rows);
        loaded.reserve(names.size());
        for (const std::string &name : names)
            loaded.push_back(read_friend(Common::json_get_member(rows, name)));
    }
    friends = std::move(loaded);
    return static_cast<int>(friends.size());
}

int friend_item_value(const Session::FriendInfo &friendInfo)
{
    // A uid above 2147483647 does not fit this value, so the uid text of the record, not the
    // item's data, identifies a friend.
    return Common::truncate_to_int32(Common::to_double(friendInfo.uid));
}

void RefreshFriends()
{
    std::string reply;
    const Session::AskOutcome outcome = Session::AskUntilAccepted(
        [] {
            // The body is built anew on each call, so a repeated ask carries the session values of
            // that moment.
            return std::string(
                beforeZero(Session::PostGameClient(kFriendsOperation, friends_request_body(Session::g_session))));
        },
        reply);
    if (outcome == Session::AskOutcome::Refused)
        Common::AppendLog(kFriendsRefusedLog);
    if (outcome != Session::AskOutcome::Accepted)
        return;

    // The view is cleared before g_friends is replaced and gets its new count only afterwards, so
    // that it does not count on rows of the old list.
    Session::g_friend_list_view.ClearItems();
    // A fill still running must not add the old friends to the emptied list.
    ++g_fillGeneration;
    if (g_view.选择列表框_好友1)
        g_view.选择列表框_好友1->clear();

    const int count = read_friends_reply(reply, Session::g_friends);

    if (g_view.标签1)
        g_view.标签1->setText(QString::fromStdString("好友数量:" + Common::to_text(count)));
    Session::g_friend_list_view.SetItemCount(count);
}

int fill_generation()
{
    return g_fillGeneration;
}

void FillFriendsList(const std::vector<Session::FriendInfo> &friends, int generation)
{
    std::vector<FillItem> batch;
    batch.reserve(kFillBatch);
    for (std::size_t k = 1; k <= friends.size(); ++k) {
        const Session::FriendInfo &friendInfo = friends[k - 1];
        batch.push_back({QString::fromStdString(friendInfo.qzonename), friend_item_value(friendInfo)});
        // k counts from 1, so this holds after each full batch: 250 friends go out as 100, 100 and
        // a last 50 after the loop, 200 as two batches with nothing left over.
        if (k % kFillBatch == 0) {
            // The exchange leaves a truly empty vector to go on with, which a plain move does not
            // promise. A refused batch ends the whole fill, since later ones would carry the same
            // old generation.
            if (!addBatch(std::exchange(batch, {}), generation) || Common::stop_requested())
                return;
            Common::sleep_ms(1);
            Common::do_events();
        }
    }
    if (!batch.empty())
        addBatch(std::move(batch), generation);
    Common::do_events();
}

void FillFriendsListAsync()
{
    // The worker reads its own copy, so a reload may replace g_friends while the fill runs.
    auto friends = std::make_shared<const std::vector<Session::FriendInfo>>(Session::g_friends);
    // Taken together with the copy and before the worker starts; read later on the worker, it
    // could pair old friends with a new number and let them into the emptied list.
    const int generation = g_fillGeneration;
    int handle = 0;
    const bool started = Common::thread_start(
        [friends, generation](int) {
            FillFriendsList(*friends, generation);
            return 0;
        },
        0, &handle);
    if (!started || handle == 0)
        return;
    // The caller does not return right after the start but stays in this wait for the worker.
    Common::WaitForThread(handle);
}

void OnFindFriendClick()
{
    QListWidget *list = g_view.选择列表框_好友1;
    QPushButton *button = g_view.按钮11;
    if (!list || !button)
        return;
    const std::string what = g_view.编辑框2 ? g_view.编辑框2->text().toStdString() : std::string();
    const int count = list->count();
    // A tag at or past the end finds nothing and starts the next search at the top again.
    const double start = Common::to_double(Common::tag_text(button));
    // The range is checked on the double, before the cast: with 10 rows a tag of 3 starts at row
    // 3, -2 at row 0 and 12 at 10, which skips the search.
    int i = start >= count ? count : start > 0 ? static_cast<int>(start) : 0;
    while (i < count && Common::text_find(list->item(i)->text().toStdString(), what) < 1)
        ++i;
    if (i < count) {
        list->setCurrentRow(i);
        // The tag names the row after the hit, so repeated clicks step through the matches: a hit
        // in row 4 of 10 stores 5, one in the last row stores 0.
        Common::set_tag_text(button, i + 1 < count ? Common::to_text(i + 1) : std::string("0"));
    } else {
        Common::set_tag_text(button, "0");
    }
}

void OnRefreshFriendsClick()
{
    const Common::ButtonBusy busy(g_view.按钮_刷新好友);
    RefreshFriends();
}

void install_friends_handlers(Session::MainWindow &window)
{
    FriendsView view;
    KOVREL_FIND_CHILD(window, view, 选择列表框_好友1);
    KOVREL_FIND_CHILD(window, view, 编辑框2);
    KOVREL_FIND_CHILD(window, view, 按钮11);
    KOVREL_FIND_CHILD(window, view, 标签1);
    KOVREL_FIND_CHILD(window, view, 按钮_刷新好友);
    set_friends_view(view);

    // Each call adds further connections, so installing twice on one window would run a handler
    // twice per click.
    if (view.按钮11)
        QObject::connect(view.按钮11, &QPushButton::clicked, &window, Common::session_handler(OnFindFriendClick));
    if (view.按钮_刷新好友)
        QObject::connect(view.按钮_刷新好友, &QPushButton::clicked, &window, Common::session_handler(OnRefreshFriendsClick));
}

} // namespace Automation
