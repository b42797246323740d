/*
 * Describes every setting the configuration window edits and checks typed values before they are
 * saved. kFields is a single static table whose rows give the key, control name, tab page,
 * caption, Kind and tooltip. fields() exposes the rows in table order, and fieldOf looks a row up
 * by its key. tabs, listEntries and driveLetters supply the tab pages and the choices for List and
 * DriveLetter fields. saveOrder fixes the order in which keys are written, and refusal validates a
 * text against its row's Kind.
 */
#include "operator_windows/ConfigFields.h"

#include <QRegularExpression>

namespace ConfigFields {
namespace {

using K = Kind;

// Rows appear in fields() in this order and carry their tab by name. fieldOf compares keys
// case-sensitively, so keys must match the CONFIG keys exactly, as "RecoveryDelay" and "INIT.ORA"
// do. The control name is separate and uses "txt_INIT_ORA" for the dotted key.
const Field kFields[] = {
    {"ROLE", "txt_ROLE", "General", " Role", K::List, ""},
    {"PUBLIC_IP", "txt_PUBLIC_IP", "General", " Cluster IP", K::Address,
     "Public IP for your clients"},
    {"SOCKET_PORT", "txt_SOCKET_PORT", "General", " Socket Port", K::Port, ""},
    {"SYS_USER", "txt_SYS_USER", "General", " SYS User", K::Text, ""},
    {"SYS_PASS", "txt_SYS_PASS", "General", " SYS Password", K::Password, ""},
    {"SYSTEM_USER", "txt_SYSTEM_USER", "General", " SYSTEM User", K::Text, ""},
    {"SYSTEM_PASS", "txt_SYSTEM_PASS", "General", " SYSTEM Password", K::Password, ""},
    {"SUBNET_MASK", "txt_SUBNET_MASK", "General", " Subnet mask", K::Address, ""},
    {"LAN_NAME", "txt_LAN_NAME", "General", " Name of LAN", K::Interface, ""},
    {"WEB_PORT", "txt_WEB_PORT", "General", " WebServer Port", K::Port, ""},
    {"TEMP_MIRROR", "txt_TEMP_MIRROR", "Local Machine", " Temporay MIRROR", K::List, ""},
    {"LOCAL_HOST_NAME", "txt_LOCAL_HOST_NAME", "Local Machine", " HostName", K::Text, ""},
    {"LOCAL_IP", "txt_LOCAL_IP", "Local Machine", " IP Address", K::Address, ""},
    {"LOCAL_SID", "txt_LOCAL_SID", "Local Machine", " SID", K::Text, ""},
    {"LOCAL_TNS", "txt_LOCAL_TNS", "Local Machine", " TNS", K::Text, ""},
    {"REMOTE_HOST_NAME", "txt_REMOTE_HOST_NAME", "Remote Machine", " HostName", K::Text, ""},
    {"REMOTE_IP", "txt_REMOTE_IP", "Remote Machine", " IP Address", K::Address, ""},
    {"REMOTE_SID", "txt_REMOTE_SID", "Remote Machine", " SID", K::Text, ""},
    {"REMOTE_TNS", "txt_REMOTE_TNS", "Remote Machine", " TNS", K::Text, ""},
    {"LOG_SWITCH_SECONDS", "txt_LOG_SWITCH_SECONDS", "MIRROR options", " LogSwitch (sec)",
     K::Number, ""},
    {"MIRROR_CLEAN_ARC_MINUTES", "txt_MIRROR_CLEAN_ARC_MINUTES", "MIRROR options",
     " ArcClean MIRROR (days hold)", K::Number, ""},
    {"RecoveryDelay", "txt_RecoveryDelay", "MIRROR options", " RecoveryDelay (min)", K::Number, ""},
    {"PINGS_PRIMARY_DB_ALIVE", "txt_PINGS_PRIMARY_DB_ALIVE", "MIRROR options",
     " PingsDB PRIMARY alive", K::Number, ""},
    {"PINGS_PRIMARY_MACHINE_ALIVE", "txt_PINGS_PRIMARY_MACHINE_ALIVE", "MIRROR options",
     " PingsMachine PRIMARY alive", K::Number, ""},
    {"ROLE_SWITCH", "txt_ROLE_SWITCH", "MIRROR options", " RoleSwitch Enabled", K::List, ""},
    {"PRIMARY_CLEAN_ARC_MINUTES", "txt_PRIMARY_CLEAN_ARC_MINUTES", "MIRROR options",
     " ArcClean PRIMARY (days hold)", K::Number, ""},
    {"PRE_ERROR_DETECT", "txt_PRE_ERROR_DETECT", "MIRROR options", " PreErrorDetection Enabled",
     K::List, ""},
    {"CLEAN_APP_LOGS", "txt_CLEAN_APP_LOGS", "MIRROR options", " Application logfiless (days hold)",
     K::Number, ""},
    {"SMTP_ENABLED", "txt_SMTP_ENABLED", "Mailing", " SMTP Enabled", K::List, ""},
    {"SMTP_SERVER", "txt_SMTP_SERVER", "Mailing", " SMTP Server", K::Text, ""},
    {"SMTP_SENDER_NAME", "txt_SMTP_SENDER_NAME", "Mailing", " SMTP SenderName", K::Text, ""},
    {"SMTP_SENDER_MAIL", "txt_SMTP_SENDER_MAIL", "Mailing", " SMTP SenderEmail", K::Text, ""},
    {"SMTP_RECIPIENT_MAIL", "txt_SMTP_RECIPIENT_MAIL", "Mailing", " SMTP RecipientEmail", K::Text,
     ""},
    {"INIT.ORA", "txt_INIT_ORA", "OraPaths", " Path to init.ora", K::File, ""},
    {"ALERT_LOG", "txt_ALERT_LOG", "OraPaths", " Path to alert.log", K::File, ""},
    {"TRACE_LOG", "txt_TRACE_LOG", "OraPaths", " Path to trace.log", K::Folder, ""},
    {"ORA_HOME", "txt_ORA_HOME", "OraPaths", " ORAHOME", K::Folder, ""},
    {"BACKUP_FOLDER", "txt_BACKUP_FOLDER", "Backup", " Backup Folder", K::Folder,
     "if the folder is on unmapped network drive activate checkbox"},
    {"BACKUP_LW", "cmb_BACKUP_LW", "Backup", " Drive Letter", K::DriveLetter,
     "This letter will be connected to network share"},
    {"BACKUP_UNC", "txt_BACKUP_UNC", "Backup", " UNC-Path", K::Text,
     "i.e. \\\\192.168.0.1\\share1"},
    {"BACKUP_USER", "txt_BACKUP_USER", "Backup", " Username", K::Text,
     "i.e. domain\\administrator"},
    {"BACKUP_PASS", "txt_BACKUP_PASS", "Backup", " Password", K::PlainPassword,
     "password for user"},
};

bool isAddress(QString text) {
    text.remove(' ');
    static const QRegularExpression quad(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = quad.match(text);
    if (!m.hasMatch()) return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255) return false;
    return true;
}

}  // namespace

// A view of the static table, valid for the whole life of the program.
std::span<const Field> fields() { return kFields; }

// Linear search with an exact, case-sensitive match. An unknown key, such as the CONFIGURED entry
// of saveOrder, gives nullptr.
const Field* fieldOf(const QString& key) {
    for (const Field& field : kFields)
        if (key == QLatin1String(field.key)) return &field;
    return nullptr;
}

const QStringList& tabs() {
    static const QStringList names = {"General",        "Local Machine", "Remote Machine",
                                      "MIRROR options", "Mailing",       "OraPaths",
                                      "SpaceAlert",     "Backup"};
    return names;
}

// The field's kind is not checked. Any key other than ROLE and BACKUP_LW gets the true/false pair,
// whether or not it is a List field.
QStringList listEntries(const QString& key) {
    if (key == QLatin1String("ROLE")) return {QStringLiteral("PRIMARY"), QStringLiteral("MIRROR")};
    if (key == QLatin1String("BACKUP_LW")) return driveLetters();
    return {QStringLiteral("true"), QStringLiteral("false")};
}

// " " comes first and stands for no letter. The loop starts at "F", so C, D and E are left out: 3
// fixed entries plus F to Z (21) make 24.
QStringList driveLetters() {
    QStringList letters = {QStringLiteral(" "), QStringLiteral("A:"), QStringLiteral("B:")};
    for (char letter = 'F'; letter <= 'Z'; ++letter) letters << QString(QChar(letter)) + ':';
    return letters;
}

// Each key of kFields appears here exactly once, plus CONFIGURED, which has no row. This order,
// not the table's, is the order in which keys are written.
const QStringList& saveOrder() {
    static const QStringList order = {"BACKUP_FOLDER",
                                      "BACKUP_UNC",
                                      "BACKUP_LW",
                                      "BACKUP_USER",
                                      "BACKUP_PASS",
                                      "INIT.ORA",
                                      "LOCAL_HOST_NAME",
                                      "LOCAL_IP",
                                      "LOCAL_SID",
                                      "LOCAL_TNS",
                                      "LOG_SWITCH_SECONDS",
                                      "MIRROR_CLEAN_ARC_MINUTES",
                                      "PRIMARY_CLEAN_ARC_MINUTES",
                                      "PINGS_PRIMARY_DB_ALIVE",
                                      "PINGS_PRIMARY_MACHINE_ALIVE",
                                      "PUBLIC_IP",
                                      "RecoveryDelay",
                                      "REMOTE_HOST_NAME",
                                      "REMOTE_IP",
                                      "REMOTE_SID",
                                      "REMOTE_TNS",
                                      "ROLE",
                                      "SMTP_ENABLED",
                                      "SMTP_RECIPIENT_MAIL",
                                      "SMTP_SENDER_MAIL",
                                      "SMTP_SENDER_NAME",
                                      "SMTP_SERVER",
                                      "SOCKET_PORT",
                                      "SYS_PASS",
                                      "SYS_USER",
                                      "SYSTEM_PASS",
                                      "SYSTEM_USER",
                                      "TEMP_MIRROR",
                                      "ROLE_SWITCH",
                                      "CONFIGURED",
                                      "SUBNET_MASK",
                                      "LAN_NAME",
                                      "ALERT_LOG",
                                      "TRACE_LOG",
                                      "ORA_HOME",
                                      "WEB_PORT",
                                      "PRE_ERROR_DETECT",
                                      "CLEAN_APP_LOGS"};
    return order;
}

std::optional<QString> refusal(const Field& field, const QString& text) {
    // One to nine digits with optional blanks around them. Nine digits stay below the int limit,
    // so toInt never overflows on an accepted text. "0" passes; "-1" and "1.5" do not.
    static const QRegularExpression number(QStringLiteral("^\\s*\\d{1,9}\\s*$"));
    // One letter or digit, then at most 14 letters, digits, "_", ".", ":", "@" or "-", for 1 to 15
    // characters in all. "eth0" passes; "-eth0" and a blank text fail.
    static const QRegularExpression interface(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.:@-]{0,14}$"));
    switch (field.kind) {
        case Kind::Address:
            if (!isAddress(text)) return QStringLiteral("is no IPv4 address (such as 10.0.0.1)");
            break;
        case Kind::Port: {
            // toInt on the trimmed text gives 0 for non-digits, but the pattern test refuses those
            // anyway. " 80 " gives 80 and passes. "70000" matches the pattern but lies above
            // 65535, so it is refused.
            const int port = text.trimmed().toInt();
            if (!number.match(text).hasMatch() || port < 1 || port > 65535)
                return QStringLiteral("is no port (1 to 65535)");
            break;
        }
        case Kind::Number:
            if (!number.match(text).hasMatch())
                return QStringLiteral("is no whole number (digits only)");
            break;
        case Kind::Interface:
            if (!interface.match(text).hasMatch())
                return QStringLiteral("is no network interface name (such as eth0)");
            break;
        // Text, List, File, Folder, both password kinds and DriveLetter accept any text, including
        // an empty one.
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace ConfigFields
