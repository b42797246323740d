#pragma once

#include <optional>

#include <QString>

#include "standby_engine/StandbyCheck.h"
#include "standby_engine/primary.h"
#include "startup_config/modACC.h"

// The step-down order of the peer link and the checks both hosts make of it. The order names the
// incarnation it ends: "SWITCH;" + the RESETLOGS_CHANGE# of the sender's database + ";" + the
// RESETLOGS_CHANGE# of the incarnation the sender's activation ends (a standby about to take
// over ends the one it is in, the primary's) or ended (a primary that took over). A primary obeys
// it only while its own database is in that incarnation, so an order sent after its reason is
// gone (the partner opened with RESETLOGS by hand, rebuilt, or failed over since) ends nothing.
// The sender checks the whole rule again right before each offer.
namespace stepdown {

struct Order {
    // The incarnation the sender's database is in.
    qint64 senderChange = 0;
    // The incarnation the sender's activation ends or ended: the receiver's, when it obeys.
    qint64 endedChange = 0;
};

// "the incarnation of change <change>", as the texts name an incarnation.
QString incarnationOf(qint64 change);

// The order's text on the link.
QString message(const Order& order);
// Whether `message` is a step-down order of the link, well formed or not: the word "SWITCH"
// alone (as a partner that names no incarnation sends it) or followed by ";" and anything.
bool isOrder(const QString& message);
// The order `message` carries: "SWITCH;" and exactly two positive whole numbers separated by
// ";". None for any other text.
std::optional<Order> parse(const QString& message);

// The order of a takeover by this host, from what its database said at the standby check: a
// standby ends the incarnation it is in; a database this host activated already (a takeover
// resumed after a restart) ended the one before its own. None when the database named no
// incarnation.
std::optional<Order> takeoverOrder(const standbycheck::Answer& database, bool activatedHere);

// What this host knows of its takeover from the partner: the record its activation stored, when
// it is that of the incarnation this host's database is in and of this partner (REMOTE_IP);
// `tookOver` when the partner's database is still in the incarnation the activation ended.
struct Takeover {
    std::optional<modACC::ActivationRecord> record;
    bool tookOver = false;
    // Why this host does not know it took over.
    QString why;
};
Takeover takeoverFrom(const primary::DatabaseIncarnation& own,
                      const primary::DatabaseIncarnation& partner);

// The rule of a step-down this host owes its partner, checked from the databases' answers and the
// stored rows right before each offer: this host's database serves (READ WRITE) in the
// incarnation its stored takeover from this partner began, and the partner's database is still
// in the incarnation that takeover ended. A partner whose database answers that it is not open
// serves no clients and holds the address for nothing: the order goes, and its host checks it
// against what it knows itself. A database that gives no answer leaves the rule unchecked:
// nothing is sent meanwhile.
struct OwedCheck {
    enum class Verdict { Holds, CannotCheck, NoLongerHolds };
    Verdict verdict = Verdict::CannotCheck;
    // The order to send, when the rule holds.
    Order order;
    // What was found, as a log text.
    QString why;
    Takeover takeover;
};
OwedCheck checkOwed(const primary::DatabaseIncarnation& own,
                    const primary::DatabaseIncarnation& partner);

// The receiver's check of an order, on a host that is PRIMARY: obeyed only when it names the
// incarnation this host's database is in. A database that answers with no incarnation (its
// instance down, or no answer at all) serves no clients as far as this host can tell: the order
// is obeyed then unless a takeover this host stored names its database's incarnation as another.
// `why` says what the order named and what was found, escaped.
struct ReceivedCheck {
    bool obeyed = false;
    QString why;
};
ReceivedCheck checkReceived(const QString& message, const primary::DatabaseIncarnation& own);

}  // namespace stepdown
