#include "controller/StepDownOrder.h"

#include <QStringList>

#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"

namespace stepdown {
namespace {

const QString kWord = QStringLiteral("SWITCH");
const QLatin1String kReadWrite("READ WRITE");

// A change as the order carries it: a positive whole number of decimal digits only.
std::optional<qint64> changeOf(const QString& field) {
    if (field.isEmpty() || field.size() > 20) return std::nullopt;
    for (const QChar c : field)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool isNumber = false;
    const qint64 change = field.toLongLong(&isNumber);
    if (!isNumber || change <= 0) return std::nullopt;
    return change;
}

QString ownDatabase(const primary::DatabaseIncarnation& own) {
    return "this host's database is in " + incarnationOf(own.resetlogsChange) + " (open mode " +
           printable(own.openMode) + ")";
}

}  // namespace

QString incarnationOf(qint64 change) {
    return "the incarnation of change " + QString::number(change);
}

QString message(const Order& order) {
    return kWord + ';' + QString::number(order.senderChange) + ';' +
           QString::number(order.endedChange);
}

bool isOrder(const QString& message) { return message == kWord || message.startsWith(kWord + ';'); }

std::optional<Order> parse(const QString& message) {
    if (!message.startsWith(kWord + ';')) return std::nullopt;
    const QStringList fields = message.split(QLatin1Char(';'));
    if (fields.size() != 3) return std::nullopt;
    const std::optional<qint64> sender = changeOf(fields[1]);
    const std::optional<qint64> ended = changeOf(fields[2]);
    if (!sender || !ended) return std::nullopt;
    return Order{*sender, *ended};
}

std::optional<Order> takeoverOrder(const standbycheck::Answer& database, bool activatedHere) {
    if (database.resetlogsChange <= 0) return std::nullopt;
    if (!activatedHere) return Order{database.resetlogsChange, database.resetlogsChange};
    if (database.priorResetlogsChange <= 0) return std::nullopt;
    return Order{database.resetlogsChange, database.priorResetlogsChange};
}

Takeover takeoverFrom(const primary::DatabaseIncarnation& own,
                      const primary::DatabaseIncarnation& partner) {
    Takeover seen;
    const std::optional<modACC::ActivationRecord> stored = modACC::activationRecord();
    if (!stored) {
        seen.why =
            QStringLiteral("no activation of this database by this host's takeover is stored");
    } else if (stored->resetlogsChange != own.resetlogsChange) {
        seen.why = "the activation this host's takeover stored (at " + stored->activatedAt +
                   ") began " + incarnationOf(stored->resetlogsChange) + ", not this database's";
    } else if (stored->partner != g::Config.REMOTE_IP) {
        seen.why = "this host's takeover at " + stored->activatedAt + " was from " +
                   stored->partner + ", not from the partner " + g::Config.REMOTE_IP;
    } else {
        seen.record = stored;
        if (partner.answered && partner.resetlogsChange == stored->priorResetlogsChange &&
            partner.resetlogsChange != own.resetlogsChange)
            seen.tookOver = true;
        else if (partner.answered)
            seen.why = "this host's takeover at " + stored->activatedAt + " ended " +
                       incarnationOf(stored->priorResetlogsChange) +
                       ", which the partner's database is no longer in (it is in " +
                       incarnationOf(partner.resetlogsChange) +
                       ": opened with RESETLOGS, restored, rebuilt as a standby or activated "
                       "since)";
    }
    if (!seen.tookOver && partner.answered && own.resetlogsChange == partner.resetlogsChange)
        seen.why = "both databases are in one incarnation";
    return seen;
}

OwedCheck checkOwed(const primary::DatabaseIncarnation& own,
                    const primary::DatabaseIncarnation& partner) {
    using Verdict = OwedCheck::Verdict;
    OwedCheck check;
    if (!own.answered) {
        check.why = "this host's database gives no incarnation (" + printable(own.said) + ")";
        return check;
    }
    if (own.openMode != kReadWrite) {
        check.why = "this host's database answers \"" + printable(own.openMode) +
                    "\", not READ WRITE: it serves no clients as the primary";
        return check;
    }
    check.takeover = takeoverFrom(own, partner);
    const std::optional<modACC::ActivationRecord>& record = check.takeover.record;
    if (!record) {
        check.verdict = Verdict::NoLongerHolds;
        check.why =
            "this host does not know it took over from the partner (" + check.takeover.why + ")";
        return check;
    }
    check.order = Order{own.resetlogsChange, record->priorResetlogsChange};
    if (check.takeover.tookOver) {
        check.verdict = Verdict::Holds;
        check.why = "the partner's database is still in " +
                    incarnationOf(record->priorResetlogsChange) +
                    ", which this host's takeover at " + record->activatedAt + " ended";
    } else if (partner.answered) {
        check.verdict = Verdict::NoLongerHolds;
        check.why = check.takeover.why;
    } else if (partner.notOpen) {
        check.verdict = Verdict::Holds;
        check.why = "the partner's database is not open (" + printable(partner.said) +
                    "): it serves no clients, and its host obeys only an order that ends its "
                    "database's incarnation";
    } else {
        check.why = "the partner's database gives no answer (" + printable(partner.said) + ")";
    }
    return check;
}

ReceivedCheck checkReceived(const QString& message, const primary::DatabaseIncarnation& own) {
    ReceivedCheck check;
    const std::optional<Order> order = parse(message);
    if (!order) {
        check.why = "it names no incarnation it ends (\"" + printable(message) +
                    "\"): only an order naming the incarnation of this host's database is obeyed";
        return check;
    }
    const QString named = "it ends " + incarnationOf(order->endedChange) +
                          " (the sender's database is in " + incarnationOf(order->senderChange) +
                          ")";
    if (own.answered) {
        check.obeyed = own.resetlogsChange == order->endedChange;
        check.why = named + (check.obeyed ? ", which " : ", but ") + ownDatabase(own);
        return check;
    }
    // No incarnation from the database itself: the one this host's own takeover began, where one
    // is stored, is the database's, unless a DBA opened it otherwise since.
    const std::optional<modACC::ActivationRecord> stored = modACC::activationRecord();
    const QString said = "this host's database names none (" + printable(own.said) + ")";
    if (stored && stored->resetlogsChange != order->endedChange) {
        check.why = named + ", but this host's takeover at " + stored->activatedAt +
                    " activated its database in " + incarnationOf(stored->resetlogsChange) + "; " +
                    said;
        return check;
    }
    check.obeyed = true;
    check.why = named + "; " + said +
                ": it serves no clients, and no takeover stored by this host names another";
    return check;
}

}  // namespace stepdown
