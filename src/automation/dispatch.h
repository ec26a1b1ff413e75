#pragma once
// A train counts as gone only when a whole reply accepts it: the run's totals, the send limit, the log
// and the train's rows change after that and never on the strength of what was sent. Own trains and
// routes board alike and differ only in the operation named, so one routine serves both. The text
// helpers for durations, countdowns and an owner's name live here because only the dispatch's log
// line and the train list use them.
//
// Threads: GUI thread only; the requests handle window events while they wait.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "automation/traintable.h"
#include "session/gamerequest.h"
#include "session/playerdata.h"

namespace Automation {

// The controls a dispatch reads and writes; any may be null (a null limit box reads 0: no limit).
struct DispatchView
{
    QPointer<QLineEdit> 编辑框_待发; // its tag: the trains waiting to be sent
    QPointer<QLabel> 标签_EXP;      // running totals of the run
    QPointer<QLabel> 标签_金币;
    QPointer<QLineEdit> 编辑框1;    // the send limit; 0 means none
    QPointer<QTimer> 时钟_挂机;     // stopped when the limit is reached
};
void set_dispatch_view(const DispatchView &view); // GUI thread
const DispatchView &dispatch_view();

// What a dispatch sends: ct (boarding counts per cargo id, ascending) and pl (the platform left), as
// the request bodies write them, and how many passengers boarded. Widget-free.
struct Boarding
{
    int boarded = 0;
    Session::JsonBody ct; // {"3":1,"86":2}
    std::vector<std::string> pl; // "86|0" entries left on the platform, in order
};
// The most entries the platform of player holds: its level sl x 8, in 64 bits (sl comes from the server).
std::int64_t platform_limit(const Session::PlayerData &player);
// Takes the boarding passengers off the front of the platform of player. Nothing boards unless the
// platform holds at least capacity entries or is full (sl x 8 entries); a full platform sends all.
Boarding board_train(Session::PlayerData &player, int capacity);

// The bodies, keys in the order the game server expects.
std::string train_dispatch_body(const TrainRow &row, const Boarding &boarding);
std::string route_dispatch_body(const TrainRow &row, const Boarding &boarding);

// Sends the train when the platform is ready for it; see the header comment. Once the server accepts,
// row, the row of the same train in g_train_table (which a rebuild may have replaced meanwhile) and
// its record in g_player say where it went.
void DispatchTrain(TrainRow &row);

// "1天2小时3分钟4秒" without the parts that are 0; "" for 0 or less.
std::string FormatDuration(int seconds);
// "hh:mm:ss", each part at least two digits (the hours may have more).
std::string FormatCountdown(int seconds);
// The name of the friend who owns the train (asked of the game server); "" for oid 0 or less, or
// when the server does not say.
std::string TrainOwnerName(std::int32_t oid);

} // namespace Automation
