// The stored role and the role this host holds: a role change is stored and read back; a role
// that could not be stored is held in memory, never replaced by the stale stored one at a load.

#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace modACC {
namespace {

const QString kName = QStringLiteral("modACC.storeRole()");

// The role held but not stored; its alarm went out when it began to wait.
QString waitingRole;

// What the configuration database at its path reads for ROLE, as the next start will read it:
// through a connection of its own, since the program's connection may still be on a file that
// was replaced by a rename. `failure` says why when it cannot be read.
QString storedRole(QString& failure) {
    try {
        SqliteDb db;
        db.open(activeDatabasePath());
        SqliteStatement row(db, QStringLiteral("select VAL from CONFIG where VAR = 'ROLE'"));
        return row.step() ? row.value(0).toString() : QString();
    } catch (const DxError& error) {
        failure = error.text();
    }
    return QString();
}

// One write and its read-back: empty when the write went through and the database reads `role`
// afterwards, else why not. A write that failed is not stored whatever the read-back says: the
// connection may still read a file that is no longer the one at the database's path (replaced
// by a rename), or read the old value that the write was to replace.
QString writeRole(const QString& role) {
    QString failure;
    ACC_Do(QStringLiteral("update CONFIG set VAL = ? where VAR = 'ROLE'"), {role}, &failure);
    if (!failure.isEmpty()) return failure;
    QString readFailure;
    const QString stored = storedRole(readFailure);
    if (stored == role) return QString();
    if (!readFailure.isEmpty()) return "the stored role cannot be read back: " + readFailure;
    return "the configuration database reads ROLE \"" + printable(stored) + "\" after the write";
}

}  // namespace

bool storeRole(const QString& role) {
    // The host holds the role from now on, stored or not: no later step may read the stale one.
    g::Config.ROLE = role;
    const QString why = writeRole(role);
    if (why.isEmpty()) {
        if (!waitingRole.isEmpty() && waitingRole != role)
            modLOG::LOG_FUNC("ROLE " + waitingRole + " no longer waits to be stored");
        waitingRole.clear();
        return true;
    }
    const QString text = "!!! ROLE " + role + " NOT stored in " + activeDatabasePath() + ": " +
                         printable(why) + ". This host keeps the role " + role +
                         " in memory and tries the write again every minute; until it is "
                         "stored, a restart of the program would take the old role !!!";
    logError(kName, dxerr::kNotReadable, text);
    if (waitingRole != role) OperatorAlarm::raise("ROLE " + role + " not stored !!!", text);
    waitingRole = role;
    return false;
}

QString roleNotStored() { return waitingRole; }

bool retryRoleStore() {
    if (waitingRole.isEmpty()) return true;
    const QString role = waitingRole;
    const QString why = writeRole(role);
    if (!why.isEmpty()) {
        modLOG::LOG_FUNC("ROLE " + role + " still not stored: " + printable(why),
                         QStringLiteral("ROLE still not stored"));
        return false;
    }
    modLOG::LOG_FUNC("ROLE " + role + " stored in " + activeDatabasePath() + " (read back)");
    waitingRole.clear();
    return true;
}

void forgetRoleNotStored() { waitingRole.clear(); }

}  // namespace modACC
