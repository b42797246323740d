// The step-down a new primary owes the old one: after a failover the old primary did not hear,
// the address of the old primary is stored in the CONFIG row STEPDOWN_OWED, so that a restart
// of the program goes on offering "SWITCH" until it is heard; STEPDOWN_OWED_FOR says whether the
// minute's check of two primaries owed it. The time the last offer was delivered is kept in
// STEPDOWN_TOLD, so that a restart still counts the partner's instance told since then as an
// old primary that stepped down. A configuration database without the rows owes nothing and
// told nobody; each row is added by its first write.

#include "startup_config/modACC.h"

namespace modACC {
namespace {

const QString kKey = QStringLiteral("STEPDOWN_OWED");
const QString kForKey = QStringLiteral("STEPDOWN_OWED_FOR");
const QString kToldKey = QStringLiteral("STEPDOWN_TOLD");
const QString kTwoPrimaries = QStringLiteral("TWO PRIMARIES");
const QString kTimeForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

}  // namespace

QString stepDownOwed() { return configRow(kKey).trimmed(); }

bool storeStepDownOwed(const QString& address, OwedFor why) {
    const QString reason =
        why == OwedFor::TwoPrimaries && !address.isEmpty() ? kTwoPrimaries : QString();
    // Written only when it changes: an owed step-down of a takeover is the usual row alone.
    const bool reasonStored =
        configRow(kForKey).trimmed() == reason || storeConfigRow(kForKey, reason);
    return storeConfigRow(kKey, address) && reasonStored;
}

OwedFor stepDownOwedFor() {
    return configRow(kForKey).trimmed() == kTwoPrimaries ? OwedFor::TwoPrimaries
                                                         : OwedFor::Takeover;
}

QDateTime stepDownToldAt() {
    return QDateTime::fromString(configRow(kToldKey).trimmed(), kTimeForm);
}

bool storeStepDownToldAt(const QDateTime& at) {
    return storeConfigRow(kToldKey, at.isValid() ? at.toString(kTimeForm) : QString());
}

}  // namespace modACC
