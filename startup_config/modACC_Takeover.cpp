// The takeover this host has under way: the CONFIG row TAKEOVER says how far a takeover of the
// primary role (or an activation of this host's database) came, so that a restart of the
// program in the middle of one finishes it instead of taking the database it activated for an
// old primary never rebuilt. A configuration database without the row has none under way; the
// row is added by the first write.

#include "startup_config/modACC.h"

namespace modACC {
namespace {

const QString kKey = QStringLiteral("TAKEOVER");

}  // namespace

QString takeoverStage() { return configRow(kKey).trimmed(); }

bool storeTakeover(const QString& stage) { return storeConfigRow(kKey, stage); }

}  // namespace modACC
