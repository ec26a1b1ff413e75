/*
 * Fetches route details for trains in batches, puts readable names in place of player ids, and
 * shows the outcome in two list widgets. A load runs the name pass over each accepted reply, turns
 * the raw and the named text into records held by oid, and copies those into the shared train
 * table at the end. The second list is built from the cells of the first together with the table,
 * so the first has to be filled beforehand. The registered view supplies the widgets, and the
 * player's own name is read from one of them at the moment it is needed.
 */
#include "automation/traindetails.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include <QString>
#include <QTableWidgetItem>

#include "session/friendcells.h"
#include "common/backoff.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/runtime.h"
#include "common/textutil.h"
#include "common/threads.h"
#include "common/ui/controls.h"
#include "common/ui/log.h"
#include "common/ui/tag.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"
#include "session/session.h"

namespace Automation {

std::vector<TrainDetail> g_train_details;
std::string g_train_details_text;

namespace {

using Common::cell_text;
using Common::qstr;

using Common::JsonValue;

TrainDetailView g_view;

bool sameNumber(double a, double b)
{
    // Ids reach this as doubles parsed from text, so a tiny tolerance stands in for equality; two
    // different whole numbers are at least 1 apart and cannot meet it.
    return std::abs(a - b) <= 1e-7;
}

// The name of one of the game's own characters on a route, "" for any other id.
std::string characterName(std::int32_t uid)
{
    switch (uid) {
    case -101:
        return "山姆";
    case -102:
        return "杰克";
    case -103:
        return "珊妮";
    default:
        return {};
    }
}

// The inputs and result of one name pass. The worker owns a share, so a wait that ends early (the
// program ending) leaves nothing dangling.
struct NameJob
{
    std::string text;
    std::vector<std::pair<std::string, std::string>> names;
    // Guards done and result, which the worker writes and the waiting side reads. The text and the
    // names are filled in before the thread starts and need no lock.
    std::mutex mutex;
    bool done = false;
    std::string result;
};

// The text after the name pass on a worker; the text as it was when the worker could not run.
std::string runNamePass(const std::string &text)
{
    auto job = std::make_shared<NameJob>();
    job->text = text;
    // The pairs are gathered here, before the thread starts, because they come from the friend
    // list and a widget that belong to the GUI thread.
    job->names = detail_name_pairs();
    int handle = 0;
    const bool started = Common::StartThread(
        [job](int) {
            // The slow replacement runs outside the lock; only the handover of the result is
            // guarded.
            std::string named = put_in_names(job->text, job->names);
            std::lock_guard lock(job->mutex);
            job->result = std::move(named);
            job->done = true;
            return 0;
        },
        0, handle);
    if (started)
        Common::WaitForThread(handle);
    std::lock_guard lock(job->mutex);
    // A wait that ended early finds done still false and gets the unnamed text. Ids left as
    // numbers then turn into "[未知]" in names_from_fbuids.
    return job->done ? job->result : text;
}

std::string detailBody(const std::string &batch)
{
    const Session::SessionInfo &session = Session::g_session;
    return Session::JsonBody()
        .text("openkey", session.openkey)
        .array("oids", Common::text_split(batch, ","))
        .text("openid", session.openid)
        .text("tok", Session::g_player.tok)
        .fbtok(session)
        .str();
}

} // namespace

void set_train_detail_view(const TrainDetailView &view)
{
    g_view = view;
}

const TrainDetailView &train_detail_view()
{
    return g_view;
}

bool route_management_on()
{
    // Without a window the answer is off, and so it is for a tag with any other text.
    return g_view.window && Common::tag_text(g_view.window) == "真";
}

std::string own_name()
{
    return g_view.编辑框_名字 ? g_view.编辑框_名字->text().toStdString() : std::string();
}

std::string put_in_names(std::string text, const std::vector<std::pair<std::string, std::string>> &names)
{
    // The text as pieces: bytes as received, and names put in. Later uids are searched for in the
    // received bytes only: a name holding another friend's uid would otherwise be expanded again by
    // every friend after it, doubling the text each time.
    struct Piece
    {
        std::string text;
        // True for a name that was put in, which keeps later uids from being searched for inside
        // it.
        bool name = false;
    };
    std::vector<Piece> pieces;
    pieces.push_back({std::move(text)});
    for (const auto &[uid, name] : names) {
        // A friend row without a uid would otherwise rewrite every "null" of the text.
        if (uid.empty() || uid == "null")
            continue;
        const std::string bracketed = "[" + name + "]";
        std::vector<Piece> next;
        next.reserve(pieces.size());
        for (Piece &piece : pieces) {
            // Positions count from 1, hence the "- 1" wherever one becomes a substr offset.
            int from = 1;
            int at = piece.name ? -1 : Common::text_find(piece.text, uid, from);
            if (at < 0) {
                next.push_back(std::move(piece));
                continue;
            }
            // Cuts the piece at each hit. With uid 12 and name Bo, "a12b12" is hit at 2 and 5:
            // "a", "[Bo]", "b" and "[Bo]" are pushed while from goes 1, 4, 7.
            for (; at > 0; at = Common::text_find(piece.text, uid, from)) {
                if (at > from)
                    next.push_back({piece.text.substr(std::size_t(from - 1), std::size_t(at - from))});
                next.push_back({bracketed, true});
                from = at + int(uid.size());
            }
            // Keeps what follows the last hit. In the example above from - 1 is 6, the size of the
            // piece, so there is no tail to add.
            if (std::size_t(from - 1) < piece.text.size())
                next.push_back({piece.text.substr(std::size_t(from - 1))});
        }
        pieces = std::move(next);
    }
    std::string out;
    for (const Piece &piece : pieces)
        out += piece.text;
    return out;
}

std::vector<std::pair<std::string, std::string>> detail_name_pairs()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(Session::g_friends.size() + 1);
    // The pass works on serialised text: uids are looked for, and names put in, as it writes them.
    const auto serialised = [&pairs](const std::string &uid, const std::string &name) {
        // Escaping keeps the named text parsable: a name holding a quote would otherwise end the
        // JSON string it is put into.
        pairs.emplace_back(Common::json_escaped_text(uid), Common::json_escaped_text(name));
    };
    for (const Session::FriendInfo &fr : Session::g_friends)
        serialised(fr.uid, fr.qzonename);
    // The own uid comes last, so where a friend's uid matches the same bytes, the friend's name
    // has already taken them.
    serialised(Session::g_session.uid, own_name());
    return pairs;
}

void CollectDetailNames()
{
    g_train_details_text = put_in_names(g_train_details_text, detail_name_pairs());
}

std::string names_from_fbuids(std::string_view namedFbuids)
{
    // [ "a", "b" ]: the three bytes on each side go, the rest splits at quote, comma, blank, quote.
    if (namedFbuids.size() <= 6)
        return {};
    const std::string_view inner = namedFbuids.substr(3, namedFbuids.size() - 6);
    std::string names;
    bool first = true;
    for (const std::string &piece : Common::text_split(inner, "\", \"")) {
        if (!first)
            names += '-';
        first = false;
        // A piece that still reads as a positive number was not replaced by the name pass, so
        // nobody known has that id. For example [ "[Bo]", "77" ] becomes "[Bo]-[未知]".
        names += Common::to_double(piece) > 1e-7 ? std::string(kUnknownFriend) : piece;
    }
    return names;
}

std::vector<TrainDetail> read_train_details(std::string_view detailText, std::string_view namedText)
{
    JsonValue d;
    JsonValue m;
    // Both texts are a bare "detail" member without braces, so each is wrapped to make it a JSON
    // object.
    Common::json_parse(d, "{" + std::string(detailText) + "}");
    Common::json_parse(m, "{" + std::string(namedText) + "}");
    const JsonValue detail = Common::json_get_member(d, "detail");
    const JsonValue named = Common::json_get_member(m, "detail");
    std::vector<TrainDetail> records;
    // The keys and the ids come from the raw text, where no name has replaced any digits; the
    // named text serves for the names alone.
    for (const std::string &k : Common::json_get_member_names(detail)) {
        const JsonValue train = Common::json_get_member(detail, k);
        TrainDetail record;
        record.oid = k;
        record.fbuids = Common::json_to_text(Common::json_get_member(train, "fbuids"));
        record.pending_player_id = Common::json_to_text(Common::json_get_member(train, "pending_player_id"));
        record.ids = Common::json_to_text(Common::json_get_member(train, "ids"));
        const JsonValue namedTrain = Common::json_get_member(named, k);
        // A train that is no object in the named text keeps empty names, and its other fields are
        // still recorded.
        if (Common::json_get_type(namedTrain) == Common::JsonType::Object)
            record.names = names_from_fbuids(Common::json_to_text(Common::json_get_member(namedTrain, "fbuids")));
        records.push_back(std::move(record));
    }
    return records;
}

void store_train_details(std::vector<TrainDetail> details)
{
    for (TrainDetail &record : details) {
        // A fresh load of a train supersedes what an earlier one said of it.
        std::erase_if(g_train_details, [&](const TrainDetail &old) { return old.oid == record.oid; });
        // Erasing first and then appending leaves one record per oid, with the newest load at the
        // end; of two equal oids in one call the later wins.
        g_train_details.push_back(std::move(record));
    }
}

void LoadTrainDetails()
{
    Common::AppendLog(kLoadingDetailsLog);
    // A reload of the player data during a wait replaces the batches; this run keeps its own.
    const std::vector<std::string> batches = Session::g_train_oid_batches;
    for (const std::string &batch : batches) {
        if (batch.empty())
            continue;
        // Starts out empty and is judged by EnsureSession before each attempt; the request itself
        // sits in the loop body.
        std::string reply;
        Common::RetryBackoff backoff;
        while (!Session::EnsureSession(reply)) {
            // Giving up ends the whole load without the final merge. Records from earlier batches
            // stay stored, and a later merge can still apply them.
            if (!backoff.before_attempt())
                return;
            // The body is built anew for each attempt, so a retry sends the session values and the
            // token as they stand by then.
            reply = Session::PostGameClient("TrainDetailsList", detailBody(batch));
        }

        JsonValue parsed;
        Common::json_parse(parsed, reply);
        // A refused batch is passed over and the next one is still asked for; records already
        // stored for its trains stay as they were.
        if (Common::json_to_text(Common::json_get_member(parsed, "res")) != "0")
            continue;
        const std::string detailText
            = "\"detail\": " + Common::json_to_text(Common::json_get_member(parsed, "detail"));
        // The raw text is kept beside the named one because read_train_details needs both.
        const std::string named = runNamePass(detailText);
        g_train_details_text = named;
        store_train_details(read_train_details(detailText, named));
    }
    // One merge after the last batch is enough, as the records gather in g_train_details until
    // then.
    MergeTrainDetails();
}

void MergeTrainDetails()
{
    struct Candidate
    {
        // Points into g_train_details, so that vector must not change while the candidates are in
        // use.
        const TrainDetail *record;
        double oid;
        bool used = false;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(g_train_details.size());
    for (const TrainDetail &record : g_train_details)
        candidates.push_back({&record, Common::to_double(record.oid)});
    for (const std::shared_ptr<TrainRow> &row : g_train_table) {
        for (Candidate &candidate : candidates) {
            if (candidate.used || !sameNumber(candidate.oid, double(row->oid)))
                continue;
            row->names = candidate.record->names;
            row->pending_player_id = candidate.record->pending_player_id;
            row->ids = candidate.record->ids;
            row->fbuids_text = candidate.record->fbuids;
            // A record is spent on one row. If two rows had oid 7 and one record matched, the
            // first row would take it and the second would keep its texts.
            candidate.used = true;
            break;
        }
    }
}

std::string PlayerName(std::string_view id)
{
    // Checked before the friends, so the own name wins even if the friend list holds the same uid.
    // An empty name box gives "", which callers treat like a stranger.
    if (id == Session::g_session.uid)
        return own_name();
    const double number = Common::to_double(id);
    for (const Session::FriendInfo &fr : Session::g_friends) {
        if (!sameNumber(Common::to_double(fr.uid), number))
            continue;
        if (!fr.qzonename.empty())
            return fr.qzonename;
        if (!fr.first_name.empty())
            return fr.first_name;
        // A blank rather than "" marks a friend who was found but has no name, so the caller's
        // fallbacks for strangers do not step in.
        return " ";
    }
    return {};
}

std::vector<std::string> detail_item_texts(const TrainRow &row, int position)
{
    // Sized to the full column count. Column 10 stays empty here; FillTrainDetailList writes the
    // departure time there for the second list.
    std::vector<std::string> texts(kDetailColumnCount);
    texts[0] = Common::to_text(row.oid);
    texts[1] = Common::to_text(position);
    texts[2] = row.name;
    texts[3] = Common::to_text(row.kph);
    texts[4] = Common::to_text(row.capacity);
    if (row.oid == 0) {
        texts[5] = kOwnRoute;
    } else {
        // Takes the bracketed name out of the merged names, so "[Bo]" gives Bo. If Bo is also the
        // player's own name, the cell reads as the own route, and FillTrainDetailList leaves such
        // items out by that text.
        texts[5] = Common::TextBetween(row.names, "[", "]");
        if (texts[5] == own_name())
            texts[5] = kOwnRoute;
    }
    if (!row.fbuids.empty()) {
        texts[6] = Common::to_text(int(row.fbuids.size())) + "/4";
        std::string friends;
        std::string ids;
        for (std::size_t i = 0; i < row.fbuids.size(); ++i) {
            const std::string uid = Common::to_text(row.fbuids[i]);
            std::string name = PlayerName(uid);
            // Falls back in order: own or friend's name, game character, then "未知". Uids 5 (friend
            // Bo) and -101 give "[Bo]-[山姆]" as friends and the quoted ids, each with a comma after
            // it.
            if (name.empty())
                name = characterName(row.fbuids[i]);
            if (name.empty())
                name = "未知";
            friends += (i > 0 ? "-[" : "[") + name + "]";
            ids += " \"" + uid + "\",";
        }
        texts[7] = friends;
        texts[8] = ids;
    } else {
        // An empty or missing list counts no friends (split would count one piece).
        const bool none = row.fbuids_text.empty() || row.fbuids_text == "[ ]" || row.fbuids_text == "null";
        // The count is the number of comma-separated pieces: [ "1", "2" ] splits in two and shows
        // as "2/20".
        const int count = none ? 0 : int(Common::text_split(row.fbuids_text, ",").size());
        texts[6] = Common::to_text(count) + "/20";
        texts[7] = row.names;
        texts[8] = row.fbuids_text;
        texts[9] = row.pending_player_id;
    }
    return texts;
}

void append_list_item(QTableWidget *list, const std::vector<std::string> &texts, const int *itemData)
{
    if (!list)
        return;
    // Columns are added when the texts need more, but a wider list is left as it is.
    if (list->columnCount() < int(texts.size()))
        list->setColumnCount(int(texts.size()));
    const int row = list->rowCount();
    list->insertRow(row);
    for (std::size_t column = 0; column < texts.size(); ++column) {
        auto *item = new QTableWidgetItem(qstr(texts[column]));
        if (column == 0 && itemData)
            item->setData(kDetailRowRole, *itemData);
        // The table widget takes ownership of the item, so nothing here deletes it.
        list->setItem(row, int(column), item);
    }
}

void FillTrainDetailList()
{
    QTableWidget *list1 = g_view.超级列表框_详细列车1;
    QTableWidget *list2 = g_view.超级列表框_详细列车2;
    if (!list2)
        return;
    // Cleared before the first list is checked, so without that list the second ends up empty
    // rather than stale.
    list2->setRowCount(0);
    if (!list1)
        return;
    // Copying the vector shares its rows and keeps them alive for this pass, even if the global
    // table is replaced.
    const TrainTable table = g_train_table;
    const int tableSize = int(table.size());
    for (int i = 0; i < list1->rowCount(); ++i) {
        // List 1 may be older than the table (a rebuild without a refresh): rows it names that the
        // table no longer has are left out.
        if (i >= tableSize || Common::to_int(table[std::size_t(i)]->arr_or) != 0)
            continue;
        if (cell_text(list1, i, 5) == kOwnRoute)
            continue;
        // Column 1 holds the 1-based table row that detail_item_texts was given as position. It is
        // cell text, so its range is checked before it serves as an index.
        const int r = Common::to_int(cell_text(list1, i, 1));
        if (r < 1 || r > tableSize)
            continue;
        std::vector<std::string> texts(kDetailColumnCount);
        texts[0] = cell_text(list1, i, 0);
        // Items are renumbered from 1 in the second list, which loses the table row; it travels as
        // item data instead. An item from table row 5 may show 1 here and still carry 5.
        texts[1] = Common::to_text(list2->rowCount() + 1);
        for (int column = 2; column <= 9; ++column)
            texts[std::size_t(column)] = cell_text(list1, i, column);
        texts[10] = Common::UnixToDateText(int(table[std::size_t(r - 1)]->ldo));
        append_list_item(list2, texts, &r);
    }
}

} // namespace Automation
