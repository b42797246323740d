// The step-down a new primary owes the old one: after a failover the old primary did not hear,
// the address of the old primary is stored in the CONFIG row STEPDOWN_OWED, so that a restart
// of the program goes on offering "SWITCH" until it is heard. A configuration database without
// the row (made before it existed) owes nothing; the row is added by the first write.

#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"

namespace modACC {
namespace {

const QString kName = QStringLiteral("modACC.storeStepDownOwed()");

// What the configuration database reads for STEPDOWN_OWED; `failure` says why when it cannot
// be read. No row reads as nothing owed.
QString readOwed(QString& failure) {
    const std::shared_ptr<AccRecordset> rows = ACC_RS_FILL(
        QStringLiteral("select VAL from CONFIG where VAR = 'STEPDOWN_OWED'"), {}, &failure);
    if (!failure.isEmpty() || rows->recordCount() == 0) return QString();
    return rows->text(QStringLiteral("VAL")).trimmed();
}

}  // namespace

QString stepDownOwed() {
    QString failure;
    return readOwed(failure);
}

bool storeStepDownOwed(const QString& address) {
    QString failure;
    if (readOwed(failure) == address && failure.isEmpty()) return true;
    // Older files have no row: it is added once, then updated like every other setting. A write
    // that failed is not stored, whatever the connection reads afterwards.
    QString writeFailure;
    ACC_Do(QStringLiteral("insert into CONFIG (VAR, VAL) select 'STEPDOWN_OWED', '' where not "
                          "exists (select 1 from CONFIG where VAR = 'STEPDOWN_OWED')"),
           {}, &writeFailure);
    if (writeFailure.isEmpty())
        ACC_Do(QStringLiteral("update CONFIG set VAL = ? where VAR = 'STEPDOWN_OWED'"), {address},
               &writeFailure);
    if (!writeFailure.isEmpty()) {
        logError(kName, dxerr::kNotReadable,
                 "STEPDOWN_OWED \"" + address + "\" not stored in " + activeDatabasePath() + ": " +
                     writeFailure);
        return false;
    }
    QString readFailure;
    const QString stored = readOwed(readFailure);
    if (stored == address && readFailure.isEmpty()) return true;
    logError(kName, dxerr::kNotReadable,
             "STEPDOWN_OWED \"" + address + "\" not stored in " + activeDatabasePath() +
                 (readFailure.isEmpty() ? " (it reads \"" + printable(stored) + "\")"
                                        : ": " + readFailure));
    return false;
}

}  // namespace modACC
