#include "startup_config/ErrorLine.h"
#include "startup_config/Globals.h"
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

}  // namespace

void ACC_CheckConfig() {
    const QString name = QStringLiteral("modACC.ACC_CheckConfig()");
    for (const DefaultKey& entry : kDefaults) {
        trapStep(name, [&] {
            // The key is compared by the database's own text comparison, which ignores case.
            g::SqlText = QStringLiteral("select VAR from CONFIG where VAR = ?");
            CfgRecordset = ACC_RS_FILL(g::SqlText, {QString::fromLatin1(entry.key)});
            if (CfgRecordset->recordCount() == 0) ACC_Do(QString::fromLatin1(entry.insert));
        });
    }
}

}  // namespace modACC
