#include <QCoreApplication>
#include <QFileInfo>

#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/HostGuard.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/modACC.h"
#include "startup_config/modCRYPT.h"
#include "startup_config/modLOG.h"

namespace modACC {
namespace {

const QString kName = QStringLiteral("modACC.ACC_READ_CONFIG()");

// How a key's value is held in memory.
enum class Held { AsStored, NoBlanks, Upper, Password, MaskOnly, LanOnly };

struct KeyRule {
    const char* key;
    QString ConfigValues::*field;  // nullptr for the two values of this load only
    Held held;
    // Text-held keys turn the column into text: an empty column is an error there.
    bool textHeld = false;
};

// The keys in the order they are compared.
const KeyRule kKeys[] = {
    {"LOCAL_HOST_NAME", &ConfigValues::LOCAL_HOST_NAME, Held::AsStored},
    {"LOCAL_IP", &ConfigValues::LOCAL_IP, Held::NoBlanks, true},
    {"LOCAL_SID", &ConfigValues::LOCAL_SID, Held::AsStored},
    {"LOCAL_TNS", &ConfigValues::LOCAL_TNS, Held::AsStored},
    {"LOG_SWITCH_SECONDS", &ConfigValues::LOG_SWITCH_SECONDS, Held::AsStored},
    {"MIRROR_CLEAN_ARC_MINUTES", &ConfigValues::MIRROR_CLEAN_ARC_MINUTES, Held::AsStored},
    {"PINGS_PRIMARY_DB_ALIVE", &ConfigValues::PINGS_PRIMARY_DB_ALIVE, Held::AsStored},
    {"PINGS_PRIMARY_MACHINE_ALIVE", &ConfigValues::PINGS_PRIMARY_MACHINE_ALIVE, Held::AsStored},
    {"PRIMARY_CLEAN_ARC_MINUTES", &ConfigValues::PRIMARY_CLEAN_ARC_MINUTES, Held::AsStored},
    {"PUBLIC_IP", &ConfigValues::PUBLIC_IP, Held::NoBlanks, true},
    {"REMOTE_SID", &ConfigValues::REMOTE_SID, Held::AsStored},
    {"REMOTE_HOST_NAME", &ConfigValues::REMOTE_HOST_NAME, Held::AsStored},
    {"REMOTE_IP", &ConfigValues::REMOTE_IP, Held::NoBlanks, true},
    {"REMOTE_TNS", &ConfigValues::REMOTE_TNS, Held::AsStored},
    {"ROLE", &ConfigValues::ROLE, Held::AsStored},
    {"SYSTEM_USER", &ConfigValues::SYSTEM_USER, Held::AsStored},
    {"SYSTEM_PASS", &ConfigValues::SYSTEM_PASS, Held::Password},
    {"SYS_USER", &ConfigValues::SYS_USER, Held::AsStored},
    {"SYS_PASS", &ConfigValues::SYS_PASS, Held::Password},
    {"SOCKET_PORT", &ConfigValues::SOCKET_PORT, Held::AsStored},
    {"INIT.ORA", &ConfigValues::INIT_ORA, Held::AsStored},
    {"BACKUP_FOLDER", &ConfigValues::BACKUP_FOLDER, Held::AsStored},
    {"BACKUP_UNC", &ConfigValues::BACKUP_UNC, Held::AsStored},
    {"BACKUP_LW", &ConfigValues::BACKUP_LW, Held::AsStored},
    {"BACKUP_USER", &ConfigValues::BACKUP_USER, Held::AsStored},
    {"BACKUP_PASS", &ConfigValues::BACKUP_PASS, Held::AsStored},
    {"SMTP_SERVER", &ConfigValues::SMTP_SERVER, Held::AsStored},
    {"SMTP_SENDER_NAME", &ConfigValues::SMTP_SENDER_NAME, Held::AsStored},
    {"SMTP_SENDER_MAIL", &ConfigValues::SMTP_SENDER_MAIL, Held::AsStored},
    {"SMTP_RECIPIENT_MAIL", &ConfigValues::SMTP_RECIPIENT_MAIL, Held::AsStored},
    {"SMTP_ENABLED", &ConfigValues::SMTP_ENABLED, Held::AsStored},
    {"RecoveryDelay", &ConfigValues::RecoveryDelay, Held::AsStored},
    {"TEMP_MIRROR", &ConfigValues::TEMP_MIRROR, Held::AsStored},
    {"ROLE_SWITCH", &ConfigValues::ROLE_SWITCH, Held::AsStored},
    {"SUBNET_MASK", nullptr, Held::MaskOnly},
    {"LAN_NAME", nullptr, Held::LanOnly},
    {"ALERT_LOG", &ConfigValues::ALERT_LOG, Held::AsStored},
    {"ARCHIVE_LOG", &ConfigValues::ARCHIVE_LOG, Held::AsStored},
    {"TRACE_LOG", &ConfigValues::TRACE_LOG, Held::AsStored},
    {"ORA_HOME", &ConfigValues::ORA_HOME, Held::AsStored},
    {"ARCHIVE_FORMAT", &ConfigValues::ARCHIVE_FORMAT, Held::Upper, true},
    {"WEB_PORT", &ConfigValues::WEB_PORT, Held::AsStored, true},
    {"PRE_ERROR_DETECT", &ConfigValues::PRE_ERROR_DETECT, Held::AsStored},
    {"CLEAN_APP_LOGS", &ConfigValues::CLEAN_APP_LOGS, Held::AsStored},
};

QString withoutBlanks(QString text) { return text.remove(QLatin1Char(' ')); }

// Plain in memory, scrambled in the table: a plain stored password is scrambled through the
// result being read, so it is written when the reader moves on.
void applyPasswordRule(AccRecordset& rows, QString& field) {
    const QString stored = field;
    if (stored.contains(modCRYPT::kMarker)) {
        field = modCRYPT::UNCRYPT(stored);
        return;
    }
    const QString scrambled = modCRYPT::CRYPT(stored);
    // A password without a faithful scrambled form stays as it is rather than being stored
    // in a form that reads back as something else.
    if (!scrambled.isEmpty()) rows.setField(QStringLiteral("VAL"), scrambled);
}

void applyRow(AccRecordset& rows, QString& subnetMask, QString& lanName) {
    const QString key = rows.text(QStringLiteral("VAR"));
    const QVariant value = rows.field(QStringLiteral("VAL"));
    for (const KeyRule& rule : kKeys) {
        if (key != QLatin1String(rule.key)) continue;
        if (rule.textHeld && value.isNull())
            throw DxError(94, QStringLiteral("Invalid use of Null"));
        const QString text = value.toString();
        switch (rule.held) {
            case Held::AsStored:
                g::Config.*rule.field = text;
                break;
            case Held::NoBlanks:
                g::Config.*rule.field = withoutBlanks(text);
                break;
            case Held::Upper:
                g::Config.*rule.field = text.toUpper();
                break;
            case Held::Password:
                g::Config.*rule.field = text;
                applyPasswordRule(rows, g::Config.*rule.field);
                break;
            case Held::MaskOnly:
                subnetMask = withoutBlanks(text);
                break;
            case Held::LanOnly:
                lanName = text;
                break;
        }
        return;
    }
}

// The settings loader shares its code with programs of the same family whose names say
// "config"; those must not load the settings or apply a role.
bool isConfigProgram() {
    QString name = g::ExeName;
    if (name.isEmpty() && QCoreApplication::instance())
        name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.contains(QStringLiteral("config"));
}

// Reads every CONFIG row into the settings record; the rows stay open so that a caller can
// write back the passwords the read scrambled. When the rows cannot be read at all, `failure`
// says why and the settings record is left as it was.
std::shared_ptr<AccRecordset> readRows(QString& subnetMask, QString& lanName, QString& failure) {
    g::SqlText = QStringLiteral("select * from CONFIG");
    std::shared_ptr<AccRecordset> rows = ACC_RS_FILL(g::SqlText, {}, &failure);
    // A database that did not open says why it did not, rather than that it is not open.
    if (!failure.isEmpty() && CfgConnection && !CfgConnection->isOpen() &&
        !CfgConnection->openError().isEmpty())
        failure = CfgConnection->openError();
    failure.remove(" ('" + activeDatabasePath() + "')");
    const int count = rows->recordCount();
    for (int i = 0; i < count; ++i) {
        trapStep(kName, [&] { applyRow(*rows, subnetMask, lanName); });
        trapStep(kName, [&] { rows->moveNext(); });
    }
    return rows;
}

// A load that could not read the settings keeps those of the last load that could, and applies
// the role again with them (the role stage and the closing steps run as after any load): a
// role taken since, held in memory, stays in force. A load with nothing held before (the
// program's start) applies nothing: a role applied from an empty record would release the
// cluster address of a running primary, or take it on a mirror.
void settingsNotRead(const QString& failure, bool applied, QString* unreadable) {
    const QString text = "The settings could not be read from " + activeDatabasePath() + ": " +
                         printable(failure) +
                         (applied ? " - the settings of the last load are kept and the role " +
                                        printable(g::Config.ROLE) + " applied with them"
                                  : QStringLiteral(" - the role is not applied"));
    logError(kName, dxerr::kNotReadable, text);
    // A caller that takes the failure over (the program's start) reports it itself.
    if (unreadable)
        *unreadable = failure;
    else
        OperatorAlarm::raise(QStringLiteral("Configuration not readable !!!"),
                             "!!! " + text + " !!!");
}

// Rows this host changed but could not store are written again; a role among them stays this
// host's role: the stale stored one would undo the change (a new primary releasing the cluster
// address and starting another failover).
void holdRowsNotStored() {
    const QString held = roleNotStored();
    retryStoredRows();
    if (held.isEmpty()) return;
    if (g::Config.ROLE != held && !roleNotStored().isEmpty())
        modLOG::LOG_FUNC("ROLE " + held +
                         " kept in memory: the configuration database still reads "
                         "ROLE " +
                         printable(g::Config.ROLE));
    g::Config.ROLE = held;
}

}  // namespace

bool ACC_READ_SETTINGS(QString* unreadable) {
    QString subnetMask;
    QString lanName;
    QString failure;
    readRows(subnetMask, lanName, failure);
    if (unreadable) *unreadable = failure;
    return failure.isEmpty();
}

bool ACC_READ_CONFIG(QString* unreadable) {
    if (unreadable) unreadable->clear();
    if (isConfigProgram()) return true;
    frm_MAIN_State& main = mainState();
    main.cmd_READ_CONFIG.setBackColor(UiButton::kGreen);
    g::chosen_backup_folder.clear();
    g::ZipReply.clear();
    platform::pumpEvents();
    // The settings are read from the file at the path, also when it was replaced since the
    // program connected to it.
    reconnectWhenReplaced();
    ACC_CheckConfig();
    g::mirror_last_cleaned_seq = 0;
    g::primary_last_cleaned_seq = 0;
    g::mirror_recovery_needed.reset();

    QString subnetMask;
    QString lanName;
    QString failure;
    std::shared_ptr<AccRecordset> rows = readRows(subnetMask, lanName, failure);
    if (failure.isEmpty()) trapStep(kName, [&] { rows->update(); });
    holdRowsNotStored();
    // Settings held from an earlier load always hold a role (its key has a default).
    const bool held = failure.isEmpty() || !g::Config.ROLE.isEmpty();
    if (!failure.isEmpty()) settingsNotRead(failure, held, unreadable);
    if (held) {
        // This host's own files are reached by their plain paths, never through the peer root.
        platform::setLocalAddress(g::Config.LOCAL_IP);
        // Only reported here; each step that deletes files on both hosts refuses on its own.
        hostsDistinct(kName);
        applyRole(subnetMask, lanName);
    }
    modLOG::LOG_FUNC(QStringLiteral("ACC_READ_CONFIG"));
    main.cmd_READ_CONFIG.setBackColor(UiButton::kWhite);
    main.mnBar.setVisible(false);
    return failure.isEmpty();
}

}  // namespace modACC
