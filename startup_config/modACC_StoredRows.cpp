// The CONFIG rows this host changes while it runs (ROLE at a role change, STEPDOWN_OWED at a
// failover, ...). Each is written to the configuration database at its path and read back from
// it, as the next start will read it. A row that could not be stored is held in memory, raised as
// the alarm and written again each minute (T_ROLE_STORE) and at each load, until it is stored.

#include <map>

#include "platform/FileStatus.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace modACC {
namespace {

const QString kName = QStringLiteral("modACC.storeConfigRow()");
const QString kConnectName = QStringLiteral("modACC.ACC_Connect()");

// The rows held but not stored, by key; each row's alarm went out when it began to wait.
std::map<QString, QString>& waiting() {
    static std::map<QString, QString> rows;
    return rows;
}

// A row as the log lines name it.
QString shown(const QString& key, const QString& value) {
    return key + " " + (value.isEmpty() ? QStringLiteral("(empty)") : printable(value));
}

// The program's connection is made anew when it is no longer on the file at the database's
// path: a file renamed over it, or deleted and written anew, is what the next start reads,
// while the old connection would go on writing into the file that was replaced (or refuse,
// "attempt to write a readonly database"). Without a file at the path it stays as it is, and
// the write fails. A file there that cannot be opened (no database) leaves the program without
// a connection, so nothing more goes into the file replaced; each later call tries the file at
// the path again, which is logged at most once a minute for each kind of failure, and the file
// is used from the first call that finds it readable, said once.
void connectToFileAtPath() {
    const QString path = activeDatabasePath();
    if (CfgConnection && CfgConnection->isOnFileAt(path)) return;
    if (!platform::fileStatus(path).isRegular) return;
    const bool failedBefore =
        CfgConnection && !CfgConnection->isOpen() && !CfgConnection->openError().isEmpty();
    auto connection = std::make_shared<SqliteDb>();
    try {
        connection->open(path);
    } catch (const DxError& error) {
        CfgConnection = connection;
        logRepeatedError(kConnectName, error.number(),
                         error.text() +
                             " - the program connects to the file at the path once it is a "
                             "readable configuration database",
                         QString::number(error.number()));
        return;
    }
    CfgConnection = connection;
    const QString how = failedBefore ? QStringLiteral(
                                           " is readable again: the program uses it "
                                           "from now on")
                                     : QStringLiteral(
                                           " is not the file the program had open "
                                           "(replaced, or not open): connected to the "
                                           "file now at the path");
    modLOG::LOG_FUNC("Configuration database " + path + how, "Configuration database" + how);
}

// A connection closed on purpose (the compaction's run, the program's end, none made yet) is
// neither open nor failed.
bool closedOnPurpose() {
    return !CfgConnection || (!CfgConnection->isOpen() && CfgConnection->openError().isEmpty());
}

// What the configuration database at its path reads for `key`, through a connection of its own;
// `failure` says why when it cannot be read. No row reads as empty.
QString storedValue(const QString& key, QString& failure) {
    try {
        SqliteDb db;
        db.open(activeDatabasePath());
        SqliteStatement row(db, QStringLiteral("select VAL from CONFIG where VAR = ?"));
        row.bind({key});
        return row.step() ? row.value(0).toString() : QString();
    } catch (const DxError& error) {
        failure = error.text();
    }
    return QString();
}

// One write and its read-back: empty when the write went through and the file at the path reads
// `value` afterwards, else why not. A write that failed is not stored whatever the read-back
// says. A file that reads `value` already is left as it is (one made before the row existed
// reads it empty); otherwise the row is added once where missing and updated.
QString writeRow(const QString& key, const QString& value) {
    QString failure;
    if (storedValue(key, failure) == value && failure.isEmpty()) return QString();
    failure.clear();
    connectToFileAtPath();
    // Without a connection the statements would only add their error lines to the one above.
    if (!CfgConnection->isOpen())
        return CfgConnection->notOpenText(QStringLiteral("The connection is not open."));
    ACC_Do(QStringLiteral("insert into CONFIG (VAR, VAL) select ?, '' where not exists (select 1 "
                          "from CONFIG where VAR = ?)"),
           {key, key}, &failure);
    if (failure.isEmpty())
        ACC_Do(QStringLiteral("update CONFIG set VAL = ? where VAR = ?"), {value, key}, &failure);
    if (!failure.isEmpty()) return failure;
    QString readFailure;
    const QString stored = storedValue(key, readFailure);
    if (!readFailure.isEmpty()) return "the stored " + key + " cannot be read back: " + readFailure;
    if (stored == value) return QString();
    return "the configuration database reads " + key + " \"" + printable(stored) +
           "\" after the write";
}

}  // namespace

bool storeConfigRow(const QString& key, const QString& value) {
    const QString why = writeRow(key, value);
    std::map<QString, QString>& rows = waiting();
    const auto held = rows.find(key);
    if (why.isEmpty()) {
        if (held != rows.end()) {
            if (held->second != value)
                modLOG::LOG_FUNC(shown(key, held->second) + " no longer waits to be stored");
            rows.erase(held);
        }
        return true;
    }
    const QString text = "!!! " + shown(key, value) + " NOT stored in " + activeDatabasePath() +
                         ": " + printable(why) + ". This host keeps " + shown(key, value) +
                         " in memory and tries the write again every minute; until it is "
                         "stored, a restart of the program would read the " +
                         key + " stored before !!!";
    logError(kName, dxerr::kNotReadable, text);
    if (held == rows.end() || held->second != value)
        OperatorAlarm::raise(shown(key, value) + " not stored !!!", text);
    rows[key] = value;
    return false;
}

void reconnectWhenReplaced() {
    if (!closedOnPurpose()) connectToFileAtPath();
}

std::optional<QString> rowNotStored(const QString& key) {
    const auto held = waiting().find(key);
    if (held == waiting().end()) return std::nullopt;
    return held->second;
}

std::optional<QString> readConfigRow(const QString& key) {
    if (const std::optional<QString> held = rowNotStored(key)) return *held;
    QString failure;
    const QString value = storedValue(key, failure);
    if (!failure.isEmpty()) return std::nullopt;
    return value;
}

QString configRow(const QString& key) { return readConfigRow(key).value_or(QString()); }

bool retryStoredRows() {
    // A configuration database put back at the path is used from here on, rows waiting or not.
    reconnectWhenReplaced();
    const bool copiesStored = storeHeldArchiveCopies();
    // A copy: a row stored here leaves the list.
    const std::map<QString, QString> rows = waiting();
    for (const auto& [key, value] : rows) {
        // A row stored meanwhile (the takeover's, cleared below) is no longer written.
        if (rowNotStored(key) != value) continue;
        const QString why = writeRow(key, value);
        if (!why.isEmpty()) {
            modLOG::LOG_FUNC(shown(key, value) + " still not stored: " + printable(why),
                             key + " still not stored");
            continue;
        }
        modLOG::LOG_FUNC(shown(key, value) + " stored in " + activeDatabasePath() + " (read back)");
        waiting().erase(key);
        // Once PRIMARY is stored the takeover is over, as when the role switch stores it.
        if (key == QLatin1String("ROLE") && value == QLatin1String("PRIMARY"))
            storeTakeover(QString());
    }
    return waiting().empty() && copiesStored;
}

void forgetRowsNotStored() {
    waiting().clear();
    forgetHeldArchiveCopies();
}

bool storeRole(const QString& role) {
    // The host holds the role from now on, stored or not: no later step may read the stale one.
    g::Config.ROLE = role;
    return storeConfigRow(QStringLiteral("ROLE"), role);
}

QString roleNotStored() { return rowNotStored(QStringLiteral("ROLE")).value_or(QString()); }

}  // namespace modACC
