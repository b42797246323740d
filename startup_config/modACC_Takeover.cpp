// The takeover this host has under way: the CONFIG row TAKEOVER says how far a takeover of the
// primary role (or an activation of this host's database) came, so that a restart of the
// program in the middle of one finishes it instead of taking the database it activated for an
// old primary never rebuilt. A configuration database without the row has none under way; the
// row is added by the first write.

#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"

namespace modACC {
namespace {

const QString kName = QStringLiteral("modACC.storeTakeover()");

// What the configuration database reads for TAKEOVER; `failure` says why when it cannot be
// read. No row reads as nothing under way.
QString readTakeover(QString& failure) {
    const std::shared_ptr<AccRecordset> rows =
        ACC_RS_FILL(QStringLiteral("select VAL from CONFIG where VAR = 'TAKEOVER'"), {}, &failure);
    if (!failure.isEmpty() || rows->recordCount() == 0) return QString();
    return rows->text(QStringLiteral("VAL")).trimmed();
}

}  // namespace

QString takeoverStage() {
    QString failure;
    return readTakeover(failure);
}

bool storeTakeover(const QString& stage) {
    QString failure;
    if (readTakeover(failure) == stage && failure.isEmpty()) return true;
    // Older files have no row: it is added once, then updated like every other setting. A write
    // that failed is not stored, whatever the connection reads afterwards.
    QString writeFailure;
    ACC_Do(QStringLiteral("insert into CONFIG (VAR, VAL) select 'TAKEOVER', '' where not exists "
                          "(select 1 from CONFIG where VAR = 'TAKEOVER')"),
           {}, &writeFailure);
    if (writeFailure.isEmpty())
        ACC_Do(QStringLiteral("update CONFIG set VAL = ? where VAR = 'TAKEOVER'"), {stage},
               &writeFailure);
    if (!writeFailure.isEmpty()) {
        logError(kName, dxerr::kNotReadable,
                 "TAKEOVER \"" + stage + "\" not stored in " + activeDatabasePath() + ": " +
                     writeFailure);
        return false;
    }
    QString readFailure;
    const QString stored = readTakeover(readFailure);
    if (stored == stage && readFailure.isEmpty()) return true;
    logError(kName, dxerr::kNotReadable,
             "TAKEOVER \"" + stage + "\" not stored in " + activeDatabasePath() +
                 (readFailure.isEmpty() ? " (it reads \"" + printable(stored) + "\")"
                                        : ": " + readFailure));
    return false;
}

}  // namespace modACC
