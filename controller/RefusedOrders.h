#pragma once

#include <functional>

#include <QStringList>
#include <QtGlobal>

#include "standby_engine/primary.h"

// The primary's verdict on the step-down orders its partner sends, and the report of the ones it
// refuses.
//
// An order is obeyed only while this host's database is in the incarnation it ends
// (stepdown::checkReceived): one sent after its reason was gone (this database opened with
// RESETLOGS by hand, rebuilt, or activated by a takeover of this host since) would hand the
// clients to a database without this one's writes. An order that names no incarnation needs no
// answer and is refused at once. The others are judged together against one answer of this
// host's database, which is read at once, but never sooner than kOwnReadSpacingMs after the read
// before: the orders that come meanwhile wait for the next read, however many, and a genuine one
// among them is obeyed then. One step-down carries out every order obeyed.
//
// A refused order is two primaries only where the partner's database is open READ WRITE. The
// partner's database is asked once the program's waits are over and the orders that waited with
// the refused ones are judged, for every order refused until then, at most once in
// kPartnerReadSpacingMs: the orders refused meanwhile wait for the next read. READ WRITE raises
// two primaries; any other answer, or none, gives one error line at most once a minute per
// reason, with the count of the orders refused. A host that stepped down meanwhile asks nothing.
// So a partner that sends orders as fast as it can starts at most one read of each database in
// those times, and a read that fails at once sets no pace of its own.
namespace RefusedOrders {

// What this host's own database answers of its incarnation (primary::database_incarnation of
// "LOCAL"); tests replace it.
extern std::function<primary::DatabaseIncarnation()> ownIncarnation;
// What the partner's database answers (REMOTE_TNS); tests replace it.
extern std::function<primary::DatabaseIncarnation()> partnerIncarnation;

// Least time, on the program's clock, between the starts of two reads of this host's database
// for the orders' verdict: the longest a genuine order waits behind others.
inline constexpr qint64 kOwnReadSpacingMs = 10 * 1000;
// Least time between the starts of two reads of the partner's database for refused orders.
inline constexpr qint64 kPartnerReadSpacingMs = 60 * 1000;

// Takes the step-down orders that arrived together on a host that is PRIMARY (in arrival order),
// judges them now or at the next read allowed, and runs `stepDown` once an order is obeyed. The
// state lives with the main window state.
void take(const QStringList& orders, std::function<void()> stepDown);

// How many orders wait for the next read of this host's database now.
qsizetype waitingForVerdict();

}  // namespace RefusedOrders
