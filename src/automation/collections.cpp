/*
 * Turns the server's collection report into what the rest of the program uses: power values in the
 * player record, progress lines in four lists, a text of wanted cargo ids and one record per
 * character. CheckCollection does all of this in one go, walking the constant table of sets, whose
 * order also fixes the order of the view's arrays and of the records. The view has to be set
 * first, because a set whose check box is missing counts as unticked and adds nothing to the
 * wanted text. The lists and the wanted text belong to the GUI thread, while the session's records
 * are replaced under its mutex.
 */
#include "automation/collections.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/ui/controls.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Automation {

using namespace std::string_view_literals;

// Each id keeps a comma on both sides so that groups can be strung together and still be searched
// exactly: ",3," is not found inside ",30,,31,". An id written without its own pair of commas
// would break that search.
const std::array<CollectionSet, kCollectionSetCount> kCollectionSets = {{
    {"1"sv, "城市之家"sv, {30, 10, 5}, {{
        {"经济型乘客"sv, ",3,,4,"sv},
        {"标准型乘客"sv, ",30,,31,"sv},
        {"豪华型乘客"sv, ",27,,28,"sv},
        {"上流社会"sv, ",5,,6,"sv},
        {"劳动模范"sv, ",80,"sv},
        {"疯狂购物者"sv, ",81,"sv},
        {"小丑"sv, ",37,"sv},
        {"驯兽师"sv, ",35,"sv},
        {"节日儿童"sv, ",83,"sv},
    }}},
    {"2"sv, "动物乐园"sv, {30, 10, 5}, {{
        {"熊猫"sv, ",85,"sv},
        {"大象"sv, ",87,"sv},
        {"海豚"sv, ",38,"sv},
        {"企鹅"sv, ",44,"sv},
        {"猴子"sv, ",89,"sv},
        {"猪"sv, ",91,"sv},
        {"狗"sv, ",88,"sv},
        {"鹦鹉"sv, ",86,"sv},
        {"马"sv, ",90,"sv},
    }}},
    {"3"sv, "中国风"sv, {50, 20, 10}, {{
        {"老年人"sv, ",24,"sv},
        {"运动健将"sv, ",36,"sv},
        {"龙舟队长"sv, ",84,"sv},
        {"提灯笼的小孩"sv, ",43,"sv},
        {"拉面老板"sv, ",97,"sv},
        {"店小二"sv, ",96,"sv},
        {"采茶女"sv, ",94,"sv},
        {"春丽"sv, ",95,"sv},
        {"上海滩女"sv, ",93,"sv},
    }}},
    {"4"sv, "动画总动员"sv, {55, 25, 15}, {{
        {"小龙人"sv, ",103,"sv},
        {"阿凡提"sv, ",104,"sv},
        {"黑猫警长"sv, ",105,"sv},
        {"三毛"sv, ",108,"sv},
        {"海尔兄弟"sv, ",102,"sv},
        {"邋遢大王"sv, ",107,"sv},
        {"葫芦娃"sv, ",106,"sv},
        {"神笔马良"sv, ",109,"sv},
        {"孙悟空"sv, ",110,"sv},
    }}},
}};

std::string g_collection_text;

namespace {

using Common::child;
using Common::qstr;
using Common::ticked;

CollectionView g_view;

// The positions a character rests on in the pyramid (none for tier A).
std::vector<int> resting_on(int position)
{
    // Position 5 rests on 1 and 2, position 7 on 3 and 4. Position 8 rests on 5 and 6 and also on
    // 1, 2 and 3 beneath them; position 9 on 6, 7, 2, 3 and 4. Tier A has to be named for tier C
    // because a tier B character that is held back is not in the wanted text, so looking at tier B
    // alone would let tier C through too early.
    switch (collection_tier(position)) {
    case 1:
        return {position - 4, position - 3};
    case 2:
        return {position - 3, position - 2, position - 7, position - 6, position - 5};
    default:
        return {};
    }
}

// Reply numbers can be anything; conversions clamp instead of overflowing.
std::int64_t truncate_to_int64(double value)
{
    if (!std::isfinite(value))
        return 0;
    // As a double this bound is rounded up to 2^63, one more than the largest int64, so the test
    // needs >= to keep that value away from the cast, where it would be undefined.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(value);
}

std::int32_t clamp_to_int32(std::int64_t value)
{
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}

} // namespace

int collection_tier(int position)
{
    return position <= 4 ? 0 : position <= 7 ? 1 : 2;
}

std::string collection_items_key(int set, int position)
{
    // Set 2, position 3 gives "13"; set 4, position 9 gives "39".
    return Common::to_text(10 * (set - 1) + position);
}

void set_collection_view(const CollectionView &view)
{
    g_view = view;
}

const CollectionView &collection_view()
{
    return g_view;
}

std::string has_collect_body()
{
    return Session::JsonBody().fbtok().openkey().openid().text("tok", Session::g_player.tok).str();
}

void CheckCollection(std::int32_t flag)
{
    using namespace Common;

    const std::string reply = Utf8ToLocal(Session::PostGame(kHasCollectOperation, has_collect_body()));
    JsonValue root = json_init();
    json_parse(root, reply);
    // Nothing has been written up to here, so a reply that stops at this test leaves the player
    // data, lists and records alone.
    if (json_to_text(json_get_member(root, "res")) != "0")
        return;

    Session::PlayerData &player = Session::g_player;
    player.maxPower = to_int(json_text_unquoted(json_get_member(root, "maxPower")));
    player.powerTime = truncate_to_int64(to_double(json_text_unquoted(json_get_member(root, "powerTime"))));
    const std::int32_t resumeMinutes = to_int(json_text_unquoted(json_get_member(root, "resumePowerTime")));
    // The minutes are widened before the multiplication: 40000000 minutes make 2400000000 seconds,
    // which overflows 32 bits and is then clamped to 2147483647.
    player.resumePowerTime = clamp_to_int32(std::int64_t(resumeMinutes) * 60);
    if (flag == 0)
        return;

    for (const auto &list : g_view.lists) {
        if (list)
            list->clear();
    }

    const JsonValue col = json_get_member(root, "col");
    std::array<std::string, kCollectionSetCount> has;
    // The counts of all sets are read first because the loop below opens set k by the count of set
    // k - 1.
    for (int k = 0; k < kCollectionSetCount; ++k)
        has[std::size_t(k)] = json_to_text(json_get_member(json_get_member(col, kCollectionSets[std::size_t(k)].member), "has"));

    // Built aside and put in place at the end; nothing below waits, so no handler sees it half made.
    std::string wanted;
    std::vector<Session::CollectionRecord> records;
    records.reserve(std::size_t(kCollectionSetCount * kCollectionCharacterCount));
    for (int k = 0; k < kCollectionSetCount; ++k) {
        const CollectionSet &set = kCollectionSets[std::size_t(k)];
        QListWidget *list = g_view.lists[std::size_t(k)];
        const JsonValue items = json_get_member(json_get_member(col, set.member), "items");
        const bool checked = ticked(g_view.checks[std::size_t(k)]);
        // A set opens once the one before it has been completed at least once.
        const bool open = k == 0 ? checked : to_int(has[std::size_t(k - 1)]) > 0 && checked;
        // Until the set has been completed, a character is only worth collecting when the ones it
        // rests on are done.
        const bool pyramid = has[std::size_t(k)] == "0";

        for (int p = 1; p <= kCollectionCharacterCount; ++p) {
            const CollectionCharacter &character = set.characters[std::size_t(p - 1)];
            // An empty row goes in front of positions 1, 5 and 8, so each tier starts a new block;
            // row numbers in the list are therefore not character positions.
            if (list && (p == 1 || p == 5 || p == 8))
                list->addItem(QString());
            const std::string countText = json_to_text(json_get_member(items, collection_items_key(k + 1, p)));
            const std::int32_t count = to_int(countText);
            const std::int32_t target = set.targets[std::size_t(collection_tier(p))];
            if (list) {
                list->addItem(qstr(std::string(character.name) + "：" + countText + "/" + to_text(target)));
            }

            // With the set never completed, position 1 at 12/30 is wanted, and position 5 at 0/10
            // is left out since it rests on 1. Once position 1 reaches 30 and position 2 its
            // target too, 5 is wanted.
            if (open && count < target) {
                bool clear = true;
                if (pyramid) {
                    for (const int below : resting_on(p)) {
                        // This works because positions rise: what a character rests on has a lower
                        // number, so its group is already in the text if it is wanted.
                        if (text_find(wanted, set.characters[std::size_t(below - 1)].group) != -1)
                            clear = false;
                    }
                }
                if (clear)
                    wanted += character.group;
            }
            // Closed and finished characters get a record as well, so the record of position p in
            // set index k is at 9 * k + p - 1.
            records.push_back({std::string(character.group), count, target});
        }
    }

    g_collection_text = std::move(wanted);
    std::lock_guard lock(Session::session_mutex());
    Session::g_session.collections = std::move(records);
}

void OnRefreshCollectionClick()
{
    const Common::ButtonBusy busy(g_view.refreshButton);
    CheckCollection(1);
}

void install_collection_handlers(Session::MainWindow &window)
{
    CollectionView view;
    // Both arrays must follow the table's set order; the numbers in the check box names do not
    // show it.
    view.lists = {child<QListWidget>(window, "列表框_城市之家"), child<QListWidget>(window, "列表框_动物乐园"),
                  child<QListWidget>(window, "列表框_中国风"), child<QListWidget>(window, "列表框_动画总动员")};
    view.checks = {child<QCheckBox>(window, "选择框11"), child<QCheckBox>(window, "选择框12"),
                   child<QCheckBox>(window, "选择框6"), child<QCheckBox>(window, "选择框21")};
    view.refreshButton = child<QPushButton>(window, "按钮8");
    set_collection_view(view);
    if (view.refreshButton)
        QObject::connect(view.refreshButton, &QPushButton::clicked, view.refreshButton, Common::session_handler(OnRefreshCollectionClick));
}

} // namespace Automation
