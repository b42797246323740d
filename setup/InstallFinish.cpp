#include "setup/InstallFinish.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/BoundedCall.h"
#include "platform/PeerPath.h"
#include "platform/ProgramFolder.h"
#include "setup/SetupServices.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/execShell.h"
#include "startup_config/modACC.h"
#include "startup_config/modCRYPT.h"
#include "startup_config/modLOG.h"

namespace InstallFinish {
namespace {

const QString kName = QStringLiteral("frm_SETUP.cmd_FINISH_Click()");
constexpr int kRowCount = 39;

QString scrambled(const QString& password) {
    const QString form = modCRYPT::CRYPT(password);
    // A password without a faithful scrambled form is kept as typed, as the settings loader
    // keeps it.
    return form.isEmpty() ? password : form;
}

// Makes `target` a fresh copy of the template, owner only.
bool copyTemplate(const QString& target) {
    const QString source = platform::subFolder("CONFIG") + "install";
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        logError(kName, dxerr::kPermissionDenied, "Cannot replace " + target);
        return false;
    }
    if (!QFile::copy(source, target)) {
        logError(kName, dxerr::kFileNotFound, "Cannot copy " + source + " to " + target);
        return false;
    }
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

// Opens `path` as the shared configuration connection, writes the rows and tells whether
// every row arrived.
bool fillDatabase(const QString& path, const std::vector<std::pair<QString, QString>>& rows) {
    modACC::CfgConnection = std::make_shared<SqliteDb>();
    if (!trapStep(kName, [&] { modACC::CfgConnection->open(path); })) return false;
    modACC::ACC_Do(QStringLiteral("delete from CONFIG"));
    for (const auto& [key, value] : rows)
        modACC::ACC_Do(QStringLiteral("insert into CONFIG (VAR, VAL) values (?, ?)"), {key, value});
    const auto count = modACC::ACC_RS_FILL(QStringLiteral("select count(*) as N from CONFIG"));
    const bool complete = count->recordCount() == 1 && count->text("N").toInt() == kRowCount;
    modACC::CfgConnection = std::make_shared<SqliteDb>();
    return complete;
}

bool copyToMirror(const Values& v) {
    const QString target = platform::peer_path(v.mirrorIp, platform::programFolder());
    const QStringList arguments = copyArguments(platform::programFolder(), target);
    const int code =
        execShell::ShellRun(QStringList{QStringLiteral("rsync")} + arguments, kCopyTimeoutMs);
    if (code != 0)
        logError(kName, dxerr::kPathNotFound,
                 "Copy to " + target + " failed (rsync exit code " + QString::number(code) + ")");
    return code == 0;
}

// Places the filled database in the mirror's CONFIG folder: written under a temporary name
// there, then renamed, so a failed copy leaves nothing half written. Bounded in time.
bool placeOnMirror(const QString& local, const QString& target) {
    const std::string from = QFile::encodeName(local).toStdString();
    const std::string to = QFile::encodeName(target).toStdString();
    const std::optional<bool> placed = platform::runBounded<bool>([from, to] {
        namespace fs = std::filesystem;
        std::error_code error;
        const std::string temporary = to + ".tmp";
        fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, error);
        if (error) return false;
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, error);
        fs::rename(temporary, to, error);
        if (error) fs::remove(temporary, error);
        return !error;
    });
    if (!placed.value_or(false)) logError(kName, dxerr::kPathNotFound, "Cannot write " + target);
    return placed.value_or(false);
}

}  // namespace

QString databaseName(const QString& host, const QString& sid) { return host + "_" + sid + ".mdb"; }

std::vector<std::pair<QString, QString>> configRows(const Values& v, bool mirror) {
    const QString sys = scrambled(v.sysPass);
    const QString system = scrambled(v.systemPass);
    return {
        {"ALERT_LOG", v.alertLog},
        {"ARCHIVE_LOG", " "},
        {"BACKUP_FOLDER", "/"},
        {"CONFIGURED", "true"},
        {"INIT.ORA", v.initOra},
        {"LAN_NAME", mirror ? v.mirrorLanName : v.lanName},
        {"LOCAL_HOST_NAME", mirror ? v.mirrorHost : v.primaryHost},
        {"LOCAL_IP", mirror ? v.mirrorIp : v.primaryIp},
        {"LOCAL_SID", v.sid},
        {"LOCAL_TNS", v.localTns},
        {"LOG_SWITCH_SECONDS", "300"},
        {"MIRROR_CLEAN_ARC_MINUTES", "3"},
        {"ORA_HOME", v.oraHome},
        {"PINGS_PRIMARY_DB_ALIVE", "10"},
        {"PINGS_PRIMARY_MACHINE_ALIVE", "10"},
        {"PRIMARY_CLEAN_ARC_MINUTES", "5"},
        {"PUBLIC_IP", v.publicIp},
        {"RecoveryDelay", "0"},
        {"REMOTE_HOST_NAME", mirror ? v.primaryHost : v.mirrorHost},
        {"REMOTE_IP", mirror ? v.primaryIp : v.mirrorIp},
        {"REMOTE_SID", v.sid},
        {"REMOTE_TNS", v.remoteTns},
        {"ROLE", mirror ? "MIRROR" : "PRIMARY"},
        {"ROLE_SWITCH", "false"},
        {"SMTP_ENABLED", "false"},
        {"SMTP_RECIPIENT_MAIL", "@"},
        {"SMTP_SENDER_MAIL", "@"},
        {"SMTP_SENDER_NAME", "Duplanexis"},
        {"SMTP_SERVER", " "},
        {"SOCKET_PORT", v.socketPort},
        {"SUBNET_MASK", "255.255.255.0"},
        {"SYS_PASS", sys},
        {"SYS_USER", "SYS"},
        {"SYSTEM_PASS", system},
        {"SYSTEM_USER", "SYSTEM"},
        {"TEMP_MIRROR", "false"},
        {"TRACE_LOG", v.traceLog},
        {"ARCHIVE_FORMAT", " "},
        {"WEB_PORT", v.webPort},
    };
}

QStringList copyArguments(const QString& programFolder, const QString& mirrorFolder) {
    return {QStringLiteral("-a"), QStringLiteral("--timeout=60"),
            // The template is the one file of CONFIG that belongs to the installation.
            QStringLiteral("--include=/CONFIG/install"), QStringLiteral("--exclude=/CONFIG/*"),
            QStringLiteral("--exclude=/LOG/*"), QStringLiteral("--exclude=/WORK/*"),
            QStringLiteral("--exclude=/IP-SWITCH/*"), QStringLiteral("--exclude=/FILES/*.sql"),
            QStringLiteral("--exclude=/FILES/*.sh"), QStringLiteral("--exclude=/FILES/*.log"),
            QStringLiteral("--exclude=/*.log"), QStringLiteral("--exclude=/*.sql"),
            QStringLiteral("--exclude=/install.*"), programFolder + "/", mirrorFolder + "/"};
}

QStringList run(const Values& v) {
    QStringList failed;
    modLOG::LOG_DETAIL(QStringLiteral("Setup - Finish"));
    const bool namesValid =
        setup::isHostName(v.primaryHost) && setup::isHostName(v.mirrorHost) && setup::isSid(v.sid);
    const bool mirrorValid = setup::isHostOrAddress(v.mirrorIp);
    if (!namesValid)
        failed << QStringLiteral("host names or SID are not valid names (no database written)");
    if (!mirrorValid) failed << "mirror address \"" + v.mirrorIp + "\" is not valid";

    if (mirrorValid && !copyToMirror(v)) failed << QStringLiteral("copy of the program to MIRROR");

    if (namesValid) {
        const QString local = platform::subFolder("CONFIG") + databaseName(v.primaryHost, v.sid);
        if (!copyTemplate(local) || !fillDatabase(local, configRows(v, false)))
            failed << "configuration " + databaseName(v.primaryHost, v.sid) + " on PRIMARY";
    }
    if (namesValid && mirrorValid) {
        const QString name = databaseName(v.mirrorHost, v.sid);
        const QString staged = platform::subFolder("WORK") + name;
        const QString target =
            platform::peer_path(v.mirrorIp, platform::subFolder("CONFIG") + name);
        const bool ok = copyTemplate(staged) && fillDatabase(staged, configRows(v, true)) &&
                        placeOnMirror(staged, target);
        QFile::remove(staged);
        if (!ok) failed << "configuration " + name + " on MIRROR";
    }

    if (namesValid && failed.isEmpty()) {
        const QString program = platform::programFolder() + "/Duplanexis";
        if (!setup::services().startProgram(program, {databaseName(v.primaryHost, v.sid)}))
            failed << QStringLiteral("start of Duplanexis");
    }
    for (const QString& step : failed) modLOG::LOG_DETAIL("Setup - Finish failed: " + step);
    return failed;
}

}  // namespace InstallFinish
