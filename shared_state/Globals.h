#pragma once

#include <optional>

#include <QString>

// The settings record: one value per key of the CONFIG table, as the settings loader holds it.
struct ConfigValues {
    QString LOCAL_HOST_NAME, LOCAL_IP, LOCAL_SID, LOCAL_TNS;
    QString REMOTE_HOST_NAME, REMOTE_IP, REMOTE_SID, REMOTE_TNS;
    QString PUBLIC_IP, SUBNET_MASK, LAN_NAME;
    QString ROLE, ROLE_SWITCH, TEMP_MIRROR, RecoveryDelay;
    QString LOG_SWITCH_SECONDS, PINGS_PRIMARY_DB_ALIVE, PINGS_PRIMARY_MACHINE_ALIVE;
    QString MIRROR_CLEAN_ARC_MINUTES, PRIMARY_CLEAN_ARC_MINUTES;
    QString SOCKET_PORT, WEB_PORT;
    QString SYS_USER, SYS_PASS, SYSTEM_USER, SYSTEM_PASS;
    QString INIT_ORA;  // key "INIT.ORA"
    QString ORA_HOME, ALERT_LOG, ARCHIVE_LOG, ARCHIVE_FORMAT, TRACE_LOG;
    QString BACKUP_FOLDER, BACKUP_UNC, BACKUP_LW, BACKUP_USER, BACKUP_PASS;
    QString SMTP_SERVER, SMTP_SENDER_NAME, SMTP_SENDER_MAIL, SMTP_RECIPIENT_MAIL, SMTP_ENABLED;
    QString PRE_ERROR_DETECT, CLEAN_APP_LOGS, CONFIGURED;
};

// Process-wide values shared by the subsystems.
namespace g {

extern ConfigValues Config;
// File name of the active configuration database inside the CONFIG folder.
extern QString ConfigFile;
// The program's arguments taken as one text.
extern QString CommandLine;
// The shared text through which callers hand SQL to the configuration and Oracle operations.
extern QString SqlText;
// The last message an operator should acknowledge.
extern QString LastError;
// The detail log is written only while this is on.
extern bool DetailLog;
// The running program's file name without folder and extension; the settings loader does
// nothing in a program whose name contains "config".
extern QString ExeName;
// The backup set picked in the backup chooser.
extern QString chosen_backup_folder;
// The primary's answer to a zip request: empty while none is pending.
extern QString ZipReply;
// The archive (the primary's path) whose zip request awaits its answer; empty while none does.
// An answer that names another archive is not taken for it.
extern QString ZipAwaited;
// Lower bounds of the archive clean-up on each host.
extern double mirror_last_cleaned_seq;
extern double primary_last_cleaned_seq;
// The sequence the latest recovery run on the mirror stopped at for want of its archive, as the
// run's own output names it; none when that run named none, and after every load of the settings
// (a new standby, a role change: what an earlier run said is not about the database there now).
extern std::optional<double> mirror_recovery_needed;

// Back to the state of a freshly started process (tests).
void reset();

}  // namespace g
