// The step-down a new primary owes the old one: after a failover the old primary did not hear,
// the address of the old primary is stored in the CONFIG row STEPDOWN_OWED, so that a restart
// of the program goes on offering "SWITCH" until it is heard. A configuration database without
// the row (made before it existed) owes nothing; the row is added by the first write.

#include "startup_config/modACC.h"

namespace modACC {
namespace {

const QString kKey = QStringLiteral("STEPDOWN_OWED");

}  // namespace

QString stepDownOwed() { return configRow(kKey).trimmed(); }

bool storeStepDownOwed(const QString& address) { return storeConfigRow(kKey, address); }

}  // namespace modACC
