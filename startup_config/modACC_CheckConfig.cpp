#include <memory>
#include <vector>

#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"

namespace modACC {
namespace {

struct DefaultKey {
    const char* key;
    const char* insert;
};

// The keys that have a default, in the order they are checked and added.
constexpr DefaultKey kDefaults[] = {
    {"RecoveryDelay", "insert into CONFIG (VAR, VAL) values ('RecoveryDelay', 0)"},
    {"TEMP_MIRROR", "insert into CONFIG (VAR, VAL) values ('TEMP_MIRROR', 'false')"},
    {"ROLE_SWITCH", "insert into CONFIG (VAR, VAL) values ('ROLE_SWITCH', 'false')"},
    {"CONFIGURED", "insert into CONFIG (VAR, VAL) values ('CONFIGURED', 'false')"},
    {"SUBNET_MASK", "insert into CONFIG (VAR, VAL) values ('SUBNET_MASK', '255.255.255.0')"},
    {"LAN_NAME", "insert into CONFIG (VAR, VAL) values ('LAN_NAME', 'LAN_NAME')"},
    {"ALERT_LOG", "insert into CONFIG (VAR, VAL) values ('ALERT_LOG', '/')"},
    {"ARCHIVE_LOG", "insert into CONFIG (VAR, VAL) values ('ARCHIVE_LOG', '/')"},
    {"ARCHIVE_FORMAT", "insert into CONFIG (VAR, VAL) values ('ARCHIVE_FORMAT', 'arc%s.%T')"},
    {"TRACE_LOG", "insert into CONFIG (VAR, VAL) values ('TRACE_LOG', '/')"},
    {"ORA_HOME", "insert into CONFIG (VAR, VAL) values ('ORA_HOME', '/')"},
    {"WEB_PORT", "insert into CONFIG (VAR, VAL) values ('WEB_PORT', '50999')"},
    {"BACKUP_UNC", "insert into CONFIG (VAR, VAL) values ('BACKUP_UNC', ' ')"},
    {"BACKUP_LW", "insert into CONFIG (VAR, VAL) values ('BACKUP_LW', ' ')"},
    {"BACKUP_USER", "insert into CONFIG (VAR, VAL) values ('BACKUP_USER', ' ')"},
    {"BACKUP_PASS", "insert into CONFIG (VAR, VAL) values ('BACKUP_PASS', ' ')"},
    {"PRE_ERROR_DETECT", "insert into CONFIG (VAR, VAL) values ('PRE_ERROR_DETECT', 'true')"},
    {"CLEAN_APP_LOGS", "insert into CONFIG (VAR, VAL) values ('CLEAN_APP_LOGS', '14')"},
};

// The keys with a default that have no row. The key is compared by the database's own text
// comparison, which ignores case. A query that cannot run throws: a key is never taken for
// missing because the database could not be read.
std::vector<const DefaultKey*> missingKeys() {
    std::vector<const DefaultKey*> missing;
    for (const DefaultKey& entry : kDefaults) {
        g::SqlText = QStringLiteral("select VAR from CONFIG where VAR = ?");
        CfgRecordset = std::make_shared<AccRecordset>();
        CfgRecordset->open(CfgConnection, g::SqlText, {QString::fromLatin1(entry.key)});
        if (CfgRecordset->recordCount() == 0) missing.push_back(&entry);
    }
    return missing;
}

void addMissingDefaults() {
    if (!CfgConnection || !CfgConnection->isOpen())
        throw DxError(3709, QStringLiteral("The connection is not open."));
    if (missingKeys().empty()) return;
    // All missing rows in one transaction: a locked or read-only database costs one busy wait
    // and one error, and never leaves half the defaults behind.
    SqliteTransaction transaction(*CfgConnection);
    for (const DefaultKey* entry : missingKeys())
        CfgConnection->exec(QString::fromLatin1(entry->insert));
    transaction.commit();
}

}  // namespace

void ACC_CheckConfig() {
    const QString name = QStringLiteral("modACC.ACC_CheckConfig()");
    try {
        addMissingDefaults();
    } catch (const DxError& e) {
        logError(name, e.number(), "Missing default settings not added: " + e.text());
    } catch (...) {
        logCurrentException(name);
    }
}

}  // namespace modACC
