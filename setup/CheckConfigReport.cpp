#include "setup/CheckConfigReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "controller/MainController.h"
#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/PeerPath.h"
#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "setup/ArchiveDestinations.h"
#include "setup/SetupServices.h"
#include "shared_state/Globals.h"
#include "startup_config/AccRecordset.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/execShell.h"
#include "startup_config/modCRYPT.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/modHostIP.h"

namespace CheckConfigReport {
namespace {

const QString kName = QStringLiteral("frm_check_config.T_check_Timer()");
const QString kSeparator(57, '=');
const QString kRowsQuery =
    QStringLiteral("select * from CONFIG where VAR not like '%PASS' order by VAR");
// Longest file shown in the report.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// The line that says why a section shows nothing.
QString emptyBecause(const QString& reason) { return "(empty: " + printable(reason) + ")"; }

// Why a path of another host gave nothing: the bounded wait for it ended.
QString noAnswer() {
    return "no answer within " + QString::number(platform::kPeerFileTimeoutMs / 1000) +
           " s (a hung mount, or the host cut off)";
}

struct KeyField {
    const char* key;
    QString ConfigValues::*field;
};

// The keys the self-check reads (the settings loader's, without the two it leaves to the
// loader and the two it only passes on).
const KeyField kKeys[] = {
    {"LOCAL_HOST_NAME", &ConfigValues::LOCAL_HOST_NAME},
    {"LOCAL_IP", &ConfigValues::LOCAL_IP},
    {"LOCAL_SID", &ConfigValues::LOCAL_SID},
    {"LOCAL_TNS", &ConfigValues::LOCAL_TNS},
    {"LOG_SWITCH_SECONDS", &ConfigValues::LOG_SWITCH_SECONDS},
    {"MIRROR_CLEAN_ARC_MINUTES", &ConfigValues::MIRROR_CLEAN_ARC_MINUTES},
    {"PINGS_PRIMARY_DB_ALIVE", &ConfigValues::PINGS_PRIMARY_DB_ALIVE},
    {"PINGS_PRIMARY_MACHINE_ALIVE", &ConfigValues::PINGS_PRIMARY_MACHINE_ALIVE},
    {"PRIMARY_CLEAN_ARC_MINUTES", &ConfigValues::PRIMARY_CLEAN_ARC_MINUTES},
    {"PUBLIC_IP", &ConfigValues::PUBLIC_IP},
    {"REMOTE_SID", &ConfigValues::REMOTE_SID},
    {"REMOTE_HOST_NAME", &ConfigValues::REMOTE_HOST_NAME},
    {"REMOTE_IP", &ConfigValues::REMOTE_IP},
    {"REMOTE_TNS", &ConfigValues::REMOTE_TNS},
    {"ROLE", &ConfigValues::ROLE},
    {"SYSTEM_USER", &ConfigValues::SYSTEM_USER},
    {"SYSTEM_PASS", &ConfigValues::SYSTEM_PASS},
    {"SYS_USER", &ConfigValues::SYS_USER},
    {"SYS_PASS", &ConfigValues::SYS_PASS},
    {"SOCKET_PORT", &ConfigValues::SOCKET_PORT},
    {"INIT.ORA", &ConfigValues::INIT_ORA},
    {"BACKUP_FOLDER", &ConfigValues::BACKUP_FOLDER},
    {"BACKUP_UNC", &ConfigValues::BACKUP_UNC},
    {"BACKUP_LW", &ConfigValues::BACKUP_LW},
    {"BACKUP_USER", &ConfigValues::BACKUP_USER},
    {"BACKUP_PASS", &ConfigValues::BACKUP_PASS},
    {"SMTP_SERVER", &ConfigValues::SMTP_SERVER},
    {"SMTP_SENDER_NAME", &ConfigValues::SMTP_SENDER_NAME},
    {"SMTP_SENDER_MAIL", &ConfigValues::SMTP_SENDER_MAIL},
    {"SMTP_RECIPIENT_MAIL", &ConfigValues::SMTP_RECIPIENT_MAIL},
    {"SMTP_ENABLED", &ConfigValues::SMTP_ENABLED},
    {"RecoveryDelay", &ConfigValues::RecoveryDelay},
    {"TEMP_MIRROR", &ConfigValues::TEMP_MIRROR},
    {"ROLE_SWITCH", &ConfigValues::ROLE_SWITCH},
    {"ALERT_LOG", &ConfigValues::ALERT_LOG},
    {"ARCHIVE_LOG", &ConfigValues::ARCHIVE_LOG},
    {"TRACE_LOG", &ConfigValues::TRACE_LOG},
    {"ORA_HOME", &ConfigValues::ORA_HOME},
    {"ARCHIVE_FORMAT", &ConfigValues::ARCHIVE_FORMAT},
    {"WEB_PORT", &ConfigValues::WEB_PORT},
};

void storeRow(AccRecordset& rows) {
    const QString key = rows.text(QStringLiteral("VAR"));
    const QString value = rows.text(QStringLiteral("VAL"));
    for (const KeyField& k : kKeys) {
        if (key != QLatin1String(k.key)) continue;
        QString& field = g::Config.*k.field;
        if (key == QLatin1String("LOCAL_IP") || key == QLatin1String("REMOTE_IP") ||
            key == QLatin1String("PUBLIC_IP")) {
            field = QString(value).remove(' ');
        } else if (key == QLatin1String("ARCHIVE_FORMAT")) {
            field = value.toUpper();
        } else if (key == QLatin1String("SYS_PASS") || key == QLatin1String("SYSTEM_PASS")) {
            if (value.contains(modCRYPT::kMarker)) {
                field = modCRYPT::UNCRYPT(value);
            } else {
                field = value;
                const QString scrambled = modCRYPT::CRYPT(value);
                if (!scrambled.isEmpty()) rows.setField(QStringLiteral("VAL"), scrambled);
            }
        } else {
            field = value;
        }
        return;
    }
}

// Runs one step of the settings read: a failure writes its error line and leaves why it failed
// in `reason`.
template <class Step>
bool readStep(Step&& step, QString& reason) {
    try {
        step();
        return true;
    } catch (const DxError& e) {
        logCurrentException(kName);
        reason = e.text();
    } catch (const std::exception& e) {
        logCurrentException(kName);
        reason = QString::fromLocal8Bit(e.what());
    }
    return false;
}

// The configuration rows of `db` without passwords, or the line that says why there are none.
void rowLines(const std::shared_ptr<SqliteDb>& db, QStringList& out) {
    AccRecordset rows;
    QString reason;
    if (!db->isOpen())
        reason = "the configuration database cannot be opened: " + db->openError();
    else if (readStep([&] { rows.open(db, kRowsQuery); }, reason) && rows.recordCount() == 0)
        reason = QStringLiteral("the CONFIG table holds no rows");
    if (!reason.isEmpty()) {
        out << emptyBecause(reason);
        return;
    }
    for (int i = 0; i < rows.recordCount(); ++i) {
        rows.moveTo(i);
        out << "\t" + rows.text(QStringLiteral("VAR")) + "\t\t" + rows.text(QStringLiteral("VAL"));
    }
}

QString localDatabasePath() { return platform::subFolder("CONFIG") + g::ConfigFile; }

std::shared_ptr<SqliteDb> openLocal() {
    auto db = std::make_shared<SqliteDb>();
    trapStep(QStringLiteral("frm_check_config.chk_ACC_Connect()"),
             [&] { db->open(localDatabasePath()); });
    return db;
}

QString osValue(const QString& text, const QString& key) {
    for (const QString& line : text.split('\n')) {
        if (!line.startsWith(key + "=")) continue;
        QString value = line.mid(key.size() + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

// A file as the report reads it: its text, or why there is none.
struct FileText {
    QString text;
    QString missing;
};

FileText readForReport(const QString& path) {
    if (path.isEmpty()) return {QString(), QStringLiteral("no file is named")};
    const std::optional<FileText> read = platform::runBounded<FileText>([path] {
        QFile file(path);
        if (!file.exists()) return FileText{QString(), QStringLiteral("the file is not there")};
        if (!file.open(QIODevice::ReadOnly))
            return FileText{QString(), "the file cannot be read: " + file.errorString()};
        const QString text = QString::fromUtf8(file.read(kMaxFileBytes));
        if (text.trimmed().isEmpty())
            return FileText{QString(), QStringLiteral("the file is empty")};
        return FileText{text, QString()};
    });
    if (!read) return {QString(), noAnswer()};
    return *read;
}

// The items of a text as a content block shows them, without the closing empty line.
QStringList contentItems(QString text) {
    QStringList items;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith('\n')) text.chop(1);
    if (!text.isEmpty())
        for (const QString& line : text.split('\n')) items << execShell::lineItems(line);
    return items;
}

bool listable(const QString& folder) {
    return platform::runBounded<bool>([folder] {
               const QDir dir(folder);
               return dir.exists() && dir.isReadable();
           })
        .value_or(false);
}

// One SQL*Plus logon probe; its spool as a content block. The script holds the password: owner
// only, and removed however the run ends.
QStringList logonProbe(const QString& alias, bool remote) {
    const ConfigValues& c = g::Config;
    const QString script =
        platform::subFolder("FILES") + c.LOCAL_SID + "-" + c.LOCAL_HOST_NAME + "-check.sql";
    const QString spool = platform::programFolder() + "/sqlplus.log";
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeScript{script};
    QStringList lines = {
        QStringLiteral("set verify off"), "spool " + spool,
        "connect " + c.SYS_USER + "/\"" + c.SYS_PASS + "\"@" + alias + " as sysdba;", QString()};
    if (remote) lines << QString();
    lines << QStringLiteral("SELECT banner FROM v$version;") << QString()
          << QStringLiteral("select OPEN_MODE from v$database;") << QString()
          << QStringLiteral("select LOG_MODE from v$database;") << QString()
          << QStringLiteral("select DESTINATION from V$ARCHIVE_DEST where STATUS = 'VALID';")
          << QString() << QStringLiteral("exit;");
    QFile::remove(script);
    QFile::remove(spool);
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        logError(kName, dxerr::kPathNotFound, "Cannot write " + script);
        return {emptyBecause("the probe script " + script + " cannot be written"), QString()};
    }
    file.write((lines.join('\n') + '\n').toUtf8());
    file.close();
    platform::ProcessSpec spec{DB_FUNC::sqlplusProgram(),
                               {QStringLiteral("/nolog"), "@" + script},
                               {"ORACLE_HOME=" + c.ORA_HOME, "ORACLE_SID=" + c.LOCAL_SID}};
    QString error;
    const qint64 pid = platform::processes().start(spec, &error);
    if (pid == 0) {
        // Without it the section would stay empty: the report says what could not be started.
        const QString why = DB_FUNC::sqlplusNotStarted(spec.program, error);
        logError(kName, dxerr::kFileNotFound, why);
        return {"\t>> " + why, QString()};
    }
    const bool ended = execShell::waitForProcess(pid, kName, 0, kProbeTimeoutMs);
    const FileText read = readForReport(spool);
    QStringList block = contentItems(read.text);
    // A section the spool leaves empty, or cut, says why.
    const QString why =
        ended ? "SQL*Plus ended without writing its spool " + spool + ": " + read.missing
              : "SQL*Plus gave no answer within " + QString::number(kProbeTimeoutMs / 1000) +
                    " s and was ended: the database, its listener or its host does not answer";
    if (block.isEmpty())
        block << emptyBecause(why);
    else if (!ended)
        block << "(cut: " + why + ")";
    return block << QString();
}

// After a logon probe's output: a warning when the database archives into the fast recovery
// area only (no folder of its own among its valid destinations).
QStringList recoveryAreaWarning(const QStringList& probe) {
    bool recoveryArea = false;
    bool folder = false;
    for (const QString& line : probe) {
        const QString text = line.trimmed();
        if (text == ArchiveDestinations::kRecoveryArea) recoveryArea = true;
        if (text.startsWith('/')) folder = true;
    }
    if (!recoveryArea || folder) return {};
    return {QStringLiteral(
                "WARNING: this database archives into the fast recovery area only "
                "(USE_DB_RECOVERY_FILE_DEST). Oracle names those archives itself, in a folder "
                "per day; the mirror's recovery cannot find them, and they are not shipped. Set "
                "LOG_ARCHIVE_DEST_1 = 'LOCATION=<folder>' on both databases."),
            QString()};
}

QString withSlash(QString path) { return path.endsWith('/') ? path : path + "/"; }

void remoteConfiguration(QStringList& out) {
    const QString folder = platform::peer_path(g::Config.REMOTE_IP, platform::subFolder("CONFIG"));
    out << QStringLiteral("Looking for remote ConfigFile and take first");
    // The names of the folder's databases; none when the folder is not there.
    const std::optional<std::optional<QStringList>> listed =
        platform::runBounded<std::optional<QStringList>>([folder]() -> std::optional<QStringList> {
            const QDir dir(folder);
            if (!dir.exists()) return std::nullopt;
            return dir.entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
        });
    const QStringList names = listed && *listed ? **listed : QStringList();
    for (const QString& name : names) out << "Remote ConfigFile: " + name;
    if (names.isEmpty()) {
        logError(QStringLiteral("frm_check_config.chk_ACC_Connect_REMOTE()"), dxerr::kFileNotFound,
                 "No configuration database in " + folder);
        out << emptyBecause(!listed    ? folder + ": " + noAnswer()
                            : !*listed ? folder + " is not there"
                                       : "no configuration database (*.mdb) in " + folder);
        return;
    }
    // The partner's database is read from a copy, so nothing here can change or lock it.
    const QString copy = platform::subFolder("WORK") + "remote_check.mdb";
    QFile::remove(copy);
    const QString source = folder + names.first();
    const std::optional<bool> copied =
        platform::runBounded<bool>([source, copy] { return QFile::copy(source, copy); });
    if (copied && *copied) {
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        auto db = std::make_shared<SqliteDb>();
        trapStep(QStringLiteral("frm_check_config.chk_ACC_Connect_REMOTE()"),
                 [&] { db->open(copy); });
        rowLines(db, out);
    } else {
        logError(QStringLiteral("frm_check_config.chk_ACC_Connect_REMOTE()"), dxerr::kFileNotFound,
                 "Cannot read " + source);
        out << emptyBecause(copied ? "cannot read " + source : source + ": " + noAnswer());
    }
    QFile::remove(copy);
}

// Why the database's parameters could not be listed: the run's first Oracle message, or that
// it gave no answer in time (the table is left as it was, none).
QString parameterFailure(const std::shared_ptr<ResultTable>& table) {
    if (!table)
        return "the local database gave no answer within " +
               QString::number(DB_FUNC::pollLimits.doSelect * DB_FUNC::kPollMs / 1000) + " s";
    for (const QString& message : table->messages()) {
        const QString line = message.trimmed();
        if (line.startsWith(QLatin1String("ORA-")) || line.startsWith(QLatin1String("TNS-")) ||
            line.startsWith(QLatin1String("SP2-")))
            return "the local database answered: " + line;
    }
    return QStringLiteral("no parameters came back; the error log says why");
}

void fileSection(QStringList& out, const QString& heading, const QString& path, bool remote) {
    out << heading << kSeparator << path;
    out << contentBlock(path);
    out << QString();
    if (remote) out << QString();
}

void save(const QStringList& out) {
    QFile report(reportPath());
    QFile::remove(reportPath());
    if (report.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner))
        report.write((out.join('\n') + '\n').toUtf8());
    else
        logError(kName, dxerr::kPathNotFound, "Cannot write " + reportPath());
}

}  // namespace

QString reportPath() { return platform::programFolder() + "/duplanexis_check.log"; }

QStringList contentBlock(const QString& path) {
    const FileText read = readForReport(path);
    QStringList block = contentItems(read.text);
    if (block.isEmpty()) block << emptyBecause(read.missing);
    return block << QString();
}

bool readConfig(QString* unreadable) {
    QString reason;
    const std::shared_ptr<SqliteDb> db = openLocal();
    AccRecordset rows;
    if (!db->isOpen())
        reason = db->openError();
    else
        readStep([&] { rows.open(db, QStringLiteral("select * from CONFIG")); }, reason);
    if (!reason.isEmpty()) {
        if (unreadable) *unreadable = reason.remove(" ('" + localDatabasePath() + "')");
        return false;
    }
    for (int i = 0; i < rows.recordCount(); ++i) {
        trapStep(kName, [&] {
            rows.moveTo(i);
            storeRow(rows);
        });
    }
    trapStep(kName, [&] { rows.update(); });
    platform::setLocalAddress(g::Config.LOCAL_IP);
    return true;
}

QStringList write(QString* unreadable) {
    QStringList out;
    const ConfigValues& c = g::Config;
    out << "Duplanexis CHECK_CONFIG " +
               platform::clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    out << "\tBuild " + QString::number(ProgramVersion::kMajor) + "." +
               QString::number(ProgramVersion::kMinor) + "." +
               QString::number(ProgramVersion::kRevision);
    out << kSeparator << QString() << "ApplicationPath: " + platform::programFolder() << QString()
        << "use config : " + g::ConfigFile << QString();
    if (modHostIP::SInit()) {
        const QString ip = modHostIP::GetIPFromHostName(QString());
        out << "Local IP: " + ip;
        out << "Local Hostname: " + modHostIP::GetHostNameFromIP(ip.trimmed());
    }
    out << QString();
    QString reason;
    if (!readConfig(&reason)) {
        // Settings that could not be read would fill the report with empty values and checks
        // of nothing (a share "/" listed as the partner's): the report says why and ends here.
        if (unreadable) *unreadable = reason;
        out << "The settings cannot be read from " + localDatabasePath() + ": " +
                   printable(reason) + " - nothing checked";
        save(out);
        return out;
    }

    const QString osPath = platform::peer_path(c.REMOTE_IP, QStringLiteral("/etc/os-release"));
    const FileText osRelease = readForReport(osPath);
    out << QStringLiteral("Operating System") << kSeparator
        << "OS: " + osValue(osRelease.text, QStringLiteral("PRETTY_NAME"))
        << "OS SP: " + osValue(osRelease.text, QStringLiteral("VERSION"))
        << QStringLiteral("OS SNr.: ");
    if (!osRelease.missing.isEmpty()) out << emptyBecause(osPath + ": " + osRelease.missing);
    out << QString() << QString() << "Role: " + c.ROLE << "pupIP: " + c.PUBLIC_IP << QString();

    out << QStringLiteral("PING") << kSeparator
        << "ping local " + c.LOCAL_IP + " : " + setup::services().ping(c.LOCAL_IP)
        << "ping remote " + c.REMOTE_IP + " : " + setup::services().ping(c.REMOTE_IP) << QString();

    out << QStringLiteral("Administrative Shares") << kSeparator;
    for (const auto& [label, ip] : {std::pair{QStringLiteral("local"), c.LOCAL_IP},
                                    std::pair{QStringLiteral("remote"), c.REMOTE_IP}}) {
        const QString folder = platform::peer_path(ip, QStringLiteral("/"));
        out << "dir " + label + " -> " + folder + " : " +
                   (listable(folder) ? QStringLiteral("OK") : QStringLiteral("FAILED"));
    }
    out << QString() << QString() << QString();

    out << QStringLiteral("Connect Database sqlplus Local") << kSeparator
        << "\t>> connect " + c.SYS_USER + "/*****@" + c.LOCAL_TNS + " as sysdba;";
    const QStringList localProbe = logonProbe(c.LOCAL_TNS, false);
    out << localProbe << recoveryAreaWarning(localProbe);
    out << QStringLiteral("Connect Database sqlplus Remote") << kSeparator
        << "\t>> connect " + c.SYS_USER + "/*****@" + c.REMOTE_TNS + " as sysdba;";
    const QStringList remoteProbe = logonProbe(c.REMOTE_TNS, true);
    out << remoteProbe << recoveryAreaWarning(remoteProbe);
    out << QString() << QString() << QString();

    out << QStringLiteral("ARCHIVE_LOG configuered") << kSeparator
        << "Archive_log : " + c.ARCHIVE_LOG << QString() << QString();
    out << QStringLiteral("ORA Home") << kSeparator << "OraHome-Directory : " + c.ORA_HOME
        << QString() << QString();

    const QString admin = withSlash(c.ORA_HOME) + "network/admin/";
    for (const QString& file : {QStringLiteral("listener.ora"), QStringLiteral("tnsnames.ora")}) {
        fileSection(out, "Local Config " + file, platform::peer_path(c.LOCAL_IP, admin + file),
                    false);
        fileSection(out, "Remote Config " + file, platform::peer_path(c.REMOTE_IP, admin + file),
                    true);
    }
    fileSection(out, QStringLiteral("Local Config init.ora"),
                platform::peer_path(c.LOCAL_IP, c.INIT_ORA), false);
    fileSection(out, QStringLiteral("Remote Config init.ora"),
                platform::peer_path(c.REMOTE_IP, c.INIT_ORA), true);

    out << QStringLiteral("Parameters LOCAL") << kSeparator;
    rowLines(openLocal(), out);
    out << QString() << QString();

    out << QStringLiteral("Parameters REMOTE") << kSeparator;
    trapStep(kName, [&] { remoteConfiguration(out); });
    out << QString() << QString();

    out << QStringLiteral("V$PARAMETER") << kSeparator;
    trapStep(kName, [&] {
        QString sql =
            QStringLiteral("SELECT NAME as COL1, VALUE as COL2 FROM v$parameter ORDER BY NAME");
        std::shared_ptr<ResultTable> table;
        const auto rows =
            DB_FUNC::DoSelect_ForSetup(sql, QStringLiteral("LOCAL"), QStringLiteral("SYS"), table,
                                       QStringLiteral("check_config"));
        if (!rows) {
            out << emptyBecause(parameterFailure(table));
            return;
        }
        for (rows->moveFirst(); !rows->eof(); rows->moveNext())
            out << "\t" + rows->field(QStringLiteral("COL1")) + "\t\t" +
                       rows->field(QStringLiteral("COL2"));
    });

    save(out);
    return out;
}

}  // namespace CheckConfigReport
