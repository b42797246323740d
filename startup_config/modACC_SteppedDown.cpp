// The step-down of this host's primary: the CONFIG row STEPPED_DOWN says that this host's
// database is an old primary's, which no standby creation has replaced since. It outlives a
// restart of the program and a configuration database that cannot be written for a while (the
// row is held and written again), so that the mirror's copies stay out of an old primary's
// archive folders also while its database gives no answer. A configuration database without the
// row holds none; the row is added by its first write.

#include "startup_config/modACC.h"

namespace modACC {

std::optional<QString> steppedDown() {
    const std::optional<QString> row = readConfigRow(kSteppedDownKey);
    if (!row) return std::nullopt;
    return row->trimmed();
}

bool storeSteppedDown(const QDateTime& at, const QString& partner) {
    return storeConfigRow(kSteppedDownKey, steppedDownValue(at, partner));
}

}  // namespace modACC
