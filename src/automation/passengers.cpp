#include "automation/passengers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include "automation/bot.h"
#include "automation/collections.h"
#include "automation/dispatch.h"
#include "automation/signature.h"
#include "automation/traintable.h"
#include "common/backoff.h"
#include "common/clock.h"
#include "common/delay.h"
#include "common/http.h"
#include "common/httpclient.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/sessionlife.h"
#include "common/textutil.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/messagebox.h"
#include "session/gamerequest.h"
#include "session/mainwindow.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Automation {

int g_passenger_retry = 0;

namespace {

using Common::ticked;

PassengerView g_view;
LoginAndStartHook g_loginAndStart;
RestartLauncher g_restartLauncher;

struct CargoCost
{
    std::int32_t id;
    int cost;
};

constexpr std::array<CargoCost, 31> kCargoCosts = {{
    {35, 3}, {83, 3}, {80, 2}, {81, 2}, {37, 2}, {3, 1},  {4, 1},  {30, 1}, {31, 1}, {27, 1}, {28, 1},
    {5, 1},  {6, 1},  {90, 3}, {86, 3}, {91, 2}, {89, 2}, {88, 2}, {85, 1}, {87, 1}, {38, 1}, {44, 1},
    {95, 3}, {93, 3}, {97, 2}, {96, 2}, {94, 2}, {24, 1}, {36, 1}, {84, 1}, {43, 1},
}};

struct CargoKind
{
    std::string_view group;
    std::string_view kind;
};

constexpr std::array<std::string_view, 4> kKindSets = {"城市之家", "动物乐园", "中国风", "动画总动员"};

// Nine kinds per set, taken from the set's pyramid in the order 8, 9, 5, 6, 7, 1, 2, 3, 4.
constexpr std::array<CargoKind, 36> kCargoKinds = {{
    {",35,", "驯兽师"},       {",83,", "节日儿童"},     {",80,", "劳动模范"},   {",81,", "疯狂购物者"},
    {",37,", "小丑"},         {",3,,4,", "经济型乘客"}, {",30,,31,", "标准型乘客"}, {",27,,28,", "豪华型乘客"},
    {",5,,6,", "上流社会"},   {",90,", "马"},           {",86,", "鹦鹉"},       {",91,", "猪"},
    {",89,", "猴子"},         {",88,", "狗"},           {",85,", "熊猫"},       {",87,", "大象"},
    {",38,", "海豚"},         {",44,", "企鹅"},         {",95,", "春丽"},       {",93,", "上海滩女"},
    {",97,", "拉面老板"},     {",96,", "店小二"},       {",94,", "采茶女"},     {",24,", "老年人"},
    {",36,", "运动健将"},     {",84,", "龙舟队长"},     {",43,", "提灯笼的小孩"}, {",109,", "神笔马良"},
    {",110,", "孙悟空"},      {",102,", "海尔兄弟"},    {",107,", "邋遢大王"},  {",106,", "葫芦娃"},
    {",103,", "小龙人"},      {",104,", "阿凡提"},      {",105,", "黑猫警长"},  {",108,", "三毛"},
}};

// Rows 1-2 of a set are tier 3, rows 3-5 tier 2, rows 6-9 tier 1.
int kindTier(std::size_t row)
{
    const std::size_t inSet = row % 9;
    return inSet < 2 ? 3 : inSet < 5 ? 2 : 1;
}

std::string group(std::string_view id)
{
    return "," + std::string(id) + ",";
}

bool wanted(std::string_view id)
{
    return Common::text_contains(g_collection_text, group(id));
}

void setStatus(std::string_view text)
{
    Common::set_text(g_view.status, text);
}

// The game operation through the load's own client.
class GamePoster
{
public:
    std::string post(std::string_view operation, std::string_view body)
    {
        return m_client.Request(Session::game_url(operation), "POST", Session::game_header_text(), body);
    }

private:
    Common::HttpClient m_client;
};

std::string platformUpdateBody(const std::vector<std::string> &entries, std::int32_t sec)
{
    const std::string signal = SignRequest(Common::to_text(sec), "[" + platform_list_text(entries) + "]");
    return Session::JsonBody()
        .array("pl", entries)
        .text("signal", signal)
        .text("tok", Session::g_player.tok)
        .openkey()
        .fbtok()
        .openid()
        .str();
}

std::string industriesUpdateBody(std::int32_t houseId, std::int32_t hc)
{
    Session::JsonBody harvest;
    harvest.number("str", hc);
    Session::JsonBody ins;
    ins.object(Common::to_text(houseId), harvest);
    return Session::JsonBody().fbtok().openkey().openid().text("tok", Session::g_player.tok).object("ins", ins).str();
}

std::string cargoMapBody(std::string_view id, std::int32_t sec)
{
    const std::string signal = SignRequest(Common::to_text(sec), "{\"cargoID\":" + std::string(id) + "}");
    return Session::JsonBody()
        .fbtok()
        .openkey()
        .text("signal", signal)
        .openid()
        .bare("cargoID", id)
        .text("tok", Session::g_player.tok)
        .str();
}

// The sequence number after the server accepted a request signed with sec. Set from the number signed,
// not raised on the record: a refresh during the request may already have read the server's new one.
void acceptedSignedWith(std::int32_t sec)
{
    Session::g_player.sec = sec < std::numeric_limits<std::int32_t>::max() ? sec + 1 : sec;
}

// A harvest count the load reported, written to the house and item of that id in the lists in use: a
// refresh during the report may have rebuilt them from a count read before it.
void recordHarvest(const HouseInfo &house)
{
    for (const std::shared_ptr<HouseInfo> &current : g_houses) {
        if (current && current->id == house.id)
            current->hc = house.hc;
    }
    for (Session::PlayerItem &item : Session::g_player.items) {
        if (Common::to_int(item.id) == house.id)
            item.hc = house.hc;
    }
}

// A refusal may mean a stale sequence number: fetch MyDataList (repairing the session if it has to)
// and take the number it carries.
void RepairSessionAndSequence()
{
    std::string reply;
    Common::JsonValue value;
    Common::RetryBackoff backoff;
    while (!Session::EnsureSession(reply, &value)) {
        if (!backoff.before_attempt())
            return;
        reply = Common::HttpRequestText(Session::game_url("MyDataList"), "POST", Session::game_header_text(),
            Session::my_data_list_body(Session::g_session));
    }
    const Common::JsonValue sec = Common::json_get_member(value, "sec");
    // Without the member the old number is still the best guess.
    if (Common::json_get_type(sec) != Common::JsonType::Null)
        Session::g_player.sec = Common::to_int(Common::StripQuotes(Common::json_to_text(sec)));
}

void ReloadGameData()
{
    if (g_loginAndStart) {
        g_loginAndStart(0);
        return;
    }
    Session::RefreshPlayerData();
    RebuildHouseList();
    RebuildHouseListWhileUpgrading();
    RebuildTrainTable(0);
}

// Returns only when the session ended while its box was up: the program is not started again for an
// account its user has left.
void RestartProgram()
{
    Common::message_box(kRestartMessage, Common::MessageBoxKind::Ok);
    Common::act_for_live_session([] {
        launch_program_again();
        Common::end_program(0);
    });
}

// Position (1-based) of the cargo id a passenger is drawn from.
int choosePosition(const HouseInfo &house)
{
    const int m = int(house.cargo_ids.size());
    if (!ticked(g_view.选择框7) || Common::random_int(1, 2) == 1)
        return Common::random_int(1, m);
    std::vector<int> favoured;
    for (int i = 1; i <= m; ++i) {
        if (wanted(Common::to_text(house.cargo_ids[std::size_t(i - 1)])))
            favoured.push_back(i);
    }
    if (!favoured.empty())
        return favoured[std::size_t(Common::random_int(1, int(favoured.size())) - 1)];
    return std::max(1, Common::random_int(m - 11, m));
}

} // namespace

void set_passenger_view(const PassengerView &view)
{
    g_view = view;
}

const PassengerView &passenger_view()
{
    return g_view;
}

void install_passenger_view(Session::MainWindow &window)
{
    PassengerView view;
    KOVREL_FIND_CHILD(window, view, 选择框7);
    KOVREL_FIND_CHILD(window, view, 选择框11);
    KOVREL_FIND_CHILD(window, view, 选择框12);
    view.status = window.statusPart(3);
    set_passenger_view(view);
}

void set_login_and_start(LoginAndStartHook hook)
{
    g_loginAndStart = std::move(hook);
}

void set_restart_launcher(RestartLauncher launcher)
{
    g_restartLauncher = std::move(launcher);
}

bool launch_program_again()
{
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    if (g_restartLauncher)
        return g_restartLauncher(program);
    return QProcess::startDetached(QString::fromStdString(program), QStringList());
}

std::string platform_entry(std::int32_t id, std::string_view flag)
{
    return Common::to_text(int(id)) + "|" + std::string(flag);
}

std::string platform_list_text(const std::vector<std::string> &entries)
{
    // The same text JsonBody::array writes for these entries, so the signature matches the body.
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += ',';
        text += '"' + Common::json_escape(entries[i]) + '"';
    }
    return text;
}

bool LoadPassengers(const std::shared_ptr<HouseInfo> &houseElement)
{
    // The caller's element may belong to a list that a handler replaces while we wait.
    const std::shared_ptr<HouseInfo> house = houseElement;

    const std::int64_t count = std::int64_t(Session::g_player.platform_ids.size());
    const std::int64_t cap = platform_limit(Session::g_player);
    if (cap < count)
        return false;

    setStatus(kLoadingStatus);
    Session::g_player.atlas_candidates.clear();

    // The platform as the updates send it: entries, and the same as ids and flags. Once the server has
    // accepted an update it holds exactly these.
    std::vector<std::string> entries;
    std::vector<std::int32_t> entryIds = Session::g_player.platform_ids;
    std::vector<std::string> entryFlags;
    entries.reserve(std::size_t(count));
    for (std::size_t i = 0; i < Session::g_player.platform_ids.size(); ++i) {
        const std::int32_t id = Session::g_player.platform_ids[i];
        const std::string flag = i < Session::g_player.platform_flags.size() ? Session::g_player.platform_flags[i]
                                                                             : std::string("0");
        entries.push_back(platform_entry(id, flag));
        entryFlags.push_back(flag);
        const std::string idText = Common::to_text(int(id));
        if (flag == "0" && wanted(idText))
            Session::g_player.atlas_candidates.push_back(idText);
    }

    int k = 0;
    if (house && !house->cargo_ids.empty()) {
        const double elapsed
            = double(Common::UnixNow() + Common::g_server_time_offset.load() - std::int64_t(house->ht));
        const double produced
            = house->production_rate > 0.0000001 ? std::trunc(elapsed / double(house->production_rate)) : elapsed;
        const double room = double(cap - count);
        k = Common::truncate_to_int32(std::min({produced, room, double(house->capacity)}));
        k = std::max(k, 0);
    }

    GamePoster poster;
    for (int passenger = 0; passenger < k; ++passenger) {
        // Once its session has ended (a change of user or server, the window's close) nothing more goes.
        if (Common::work_session_ended())
            return true;
        const int r = choosePosition(*house);
        const std::int32_t id = house->cargo_ids[std::size_t(r - 1)];
        const std::string idText = Common::to_text(int(id));
        entries.push_back(platform_entry(id, "0"));
        entryIds.push_back(id);
        entryFlags.push_back("0");

        const std::int32_t sec = Session::g_player.sec;
        const std::string reply = poster.post("PlatformUpdate", platformUpdateBody(entries, sec));
        if (Session::reply_has_res0_members(reply)) {
            acceptedSignedWith(sec);
            if (wanted(idText))
                Session::g_player.atlas_candidates.push_back(idText);
            // The server now holds exactly what was sent: passengers it refused before and took with
            // this update, and any a refresh meanwhile may or may not have read.
            Session::g_player.platform_ids = entryIds;
            Session::g_player.platform_flags = entryFlags;
            g_passenger_retry = 0;
            continue;
        }

        if (Common::work_session_ended())
            return true;
        // The refused passenger stays in the list, so the next update sends it again.
        g_passenger_retry += 1;
        if (g_passenger_retry < 3) {
            RepairSessionAndSequence();
        } else if (g_passenger_retry <= 4) {
            ReloadGameData();
            Common::do_events();
            // The house, the platform and the train table were replaced: what this load built on is
            // gone, so it ends here and the pass goes on with fresh records.
            return true;
        } else {
            RestartProgram();
            return true;
        }
    }

    for (int passenger = 0; passenger < k; ++passenger) {
        if (Common::work_session_ended())
            return true;
        // The count comes from the server; one at the top of the range stays there.
        if (house->hc > 0 && house->hc < std::numeric_limits<std::int32_t>::max())
            house->hc += 1;
        const std::string reply = poster.post("IndustriesUpdate", industriesUpdateBody(house->id, house->hc));
        recordHarvest(*house);
        if (!Session::reply_has_res0_members(reply))
            Session::EnsureSession(reply);
    }

    if (!ticked(g_view.选择框11) && !ticked(g_view.选择框12))
        return true;

    const std::int32_t resume = Session::g_player.resumePowerTime;
    if (resume == 0)
        return true;
    const std::int64_t since
        = Common::saturating_sub(Common::UnixNow() + Common::g_server_time_offset.load(), Session::g_player.powerTime);
    std::int64_t power = since / resume;
    if (power <= 0)
        return true;

    const std::vector<std::string> candidates = Session::g_player.atlas_candidates;
    for (const std::string &id : candidates) {
        if (Common::work_session_ended())
            return true;
        if (power < 0)
            break;
        if (CargoPowerCost(id) > power)
            continue;
        const std::int32_t collectSec = Session::g_player.sec;
        const std::string reply = poster.post("getCargoMap", cargoMapBody(id, collectSec));
        if (!Session::reply_has_res0_members(reply) || !Session::reply_is_whole(reply)) {
            if (Common::text_contains(Common::Utf8ToLocal(reply), kNoPowerMessage))
                break;
            continue;
        }
        acceptedSignedWith(collectSec);
        int tier = 0;
        const std::string name = CargoName(id, tier);
        const std::string exp = Common::TextBetween(reply, "\"exp\":", "}");
        Common::AppendLog("成功收集一个图谱 - " + name + " - EXP +" + exp);

        const auto entry = std::find(entries.begin(), entries.end(), id + "|0");
        if (entry != entries.end())
            *entry = id + "|1";
        const std::int32_t updateSec = Session::g_player.sec;
        if (Session::reply_has_res0_members(poster.post("PlatformUpdate", platformUpdateBody(entries, updateSec))))
            acceptedSignedWith(updateSec);
        power -= tier;
    }
    if (!candidates.empty())
        CheckCollection(0);
    return true;
}

void FillPlatformRandom(int capacity)
{
    // The list in use now; a handler that replaces it meanwhile does not affect this fill.
    const HouseList houses = g_houses;
    const int n = int(houses.size());
    if (n == 0)
        return;
    const std::int64_t k = std::int64_t(capacity) - std::int64_t(Session::g_player.platform_ids.size());
    for (std::int64_t i = 0; i < k; ++i) {
        const std::shared_ptr<HouseInfo> &house = houses[std::size_t(Common::random_int(1, n) - 1)];
        if (!house || house->cargo_ids.empty())
            continue;
        const int m = int(house->cargo_ids.size());
        Session::g_player.platform_ids.push_back(house->cargo_ids[std::size_t(Common::random_int(1, m) - 1)]);
        Session::g_player.platform_flags.push_back("0");
    }
}

int CargoPowerCost(std::string_view id)
{
    for (const CargoCost &entry : kCargoCosts) {
        if (Common::to_text(int(entry.id)) == id)
            return entry.cost;
    }
    return 0;
}

std::string CargoName(std::string_view id, int &tier)
{
    const std::string wantedGroup = group(id);
    std::size_t row = 0;
    while (row < kCargoKinds.size() && !Common::text_contains(kCargoKinds[row].group, wantedGroup))
        ++row;
    if (row == kCargoKinds.size())
        return std::string(kUnknownCargoName);

    const std::string text
        = "[" + std::string(kKindSets[row / 9]) + "] - [" + std::string(kCargoKinds[row].kind) + "]";
    tier = kindTier(row);

    auto &records = Session::g_session.collections;
    const std::size_t n = std::min<std::size_t>(records.size(), 36);
    for (std::size_t i = 0; i < n; ++i) {
        Session::CollectionRecord &record = records[i];
        if (!Common::text_contains(record.group, wantedGroup))
            continue;
        {
            std::lock_guard lock(Session::session_mutex());
            if (record.count < std::numeric_limits<std::int32_t>::max())
                record.count += 1;
        }
        if (record.count >= record.target && !record.group.empty())
            g_collection_text = Common::text_replace_all(g_collection_text, record.group, "", 1, 1, true);
        break;
    }
    return text;
}

} // namespace Automation
