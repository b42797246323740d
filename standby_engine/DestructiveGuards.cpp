#include "standby_engine/DestructiveGuards.h"

#include <filesystem>
#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/BoundedCall.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/archive_files.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"

namespace guards {
namespace {

unsigned long long takeovers = 0;

void refuse(const QString& procedure, const QString& text) {
    logError(procedure, dxerr::kInvalidArgument, text);
    modLOG::LOG_FUNC(text);
    g::LastError = text;
}

// What this host's instance says to the open-mode query over a logon without the listener:
// down only when Oracle answers that no instance runs under the SID (ORA-01034, with ORA-27101
// where the release adds it). A refused logon, a row, any other error or no answer at all
// leaves it unproven, with the reason.
struct InstanceAnswer {
    bool down = false;
    QString reason;
};

InstanceAnswer askLocalInstance() {
    g::SqlText = QStringLiteral("select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database");
    std::shared_ptr<ResultTable> completed;
    const auto rows = DB_FUNC::DoSelectBequeath(g::SqlText, QStringLiteral("SYS"), completed,
                                                QStringLiteral("proof_down"));
    if (!completed) return {false, QStringLiteral("no answer within the time limit")};
    if (rows) return {false, "it answers, open mode " + rows->field(QStringLiteral("COL1"))};
    QString firstError;
    for (const QString& message : completed->messages()) {
        const QString line = message.trimmed();
        if (line.startsWith(QLatin1String("ORA-01034")) ||
            line.startsWith(QLatin1String("ORA-27101")))
            return {true, QString()};
        if (firstError.isEmpty() &&
            (line.startsWith(QLatin1String("ORA-")) || line.startsWith(QLatin1String("SP2-"))))
            firstError = line;
    }
    return {false, firstError.isEmpty() ? QStringLiteral("no answer from Oracle") : firstError};
}

}  // namespace

bool refuseSameHost(const QString& procedure) {
    if (g::Config.LOCAL_IP.trimmed() != g::Config.REMOTE_IP.trimmed()) return false;
    refuse(procedure, "Refused: LOCAL_IP and REMOTE_IP are the same host (" + g::Config.LOCAL_IP +
                          "), the primary's files would be touched");
    return true;
}

bool sameFileOnBothHosts(const QString& path) {
    const QString local = platform::peer_path(g::Config.LOCAL_IP, path);
    const QString remote = platform::peer_path(g::Config.REMOTE_IP, path);
    const std::optional<bool> same = platform::runBounded<bool>([local, remote] {
        std::error_code failed;
        const bool equal =
            std::filesystem::equivalent(QFile::encodeName(local).toStdString(),
                                        QFile::encodeName(remote).toStdString(), failed);
        return !failed && equal;
    });
    // A peer that does not answer cannot be told apart: count it as the same file.
    return same.value_or(true);
}

bool proveLocalInstanceDown(const QString& procedure) {
    if (askLocalInstance().down) return true;
    engine::runAsSys(DB_FUNC::DoSelect2, QStringLiteral("shutdown abort;"), QStringLiteral("LOCAL"),
                     QStringLiteral("shutdown_again"));
    const InstanceAnswer answer = askLocalInstance();
    if (answer.down) return true;
    refuse(procedure, "Refused: the instance " + g::Config.LOCAL_SID +
                          " is not proven down after shutdown abort (" + answer.reason +
                          "), its files are left untouched");
    return false;
}

namespace {

// Every regular file of the folder, or only those named in `only`.
int deleteFiles(const QString& folder, const QString& procedure, const QStringList* only) {
    const QString cleaned = QDir::cleanPath(folder);
    const QStringList pieces = cleaned.split('/', Qt::SkipEmptyParts);
    if (folder.trimmed().isEmpty() || !cleaned.startsWith('/') || pieces.isEmpty() ||
        pieces.contains(QStringLiteral(".."))) {
        refuse(procedure, "Refused to empty the folder '" + folder + "'");
        return -1;
    }
    const QString peerFolder = platform::peer_path(g::Config.LOCAL_IP, cleaned);
    const std::optional<archive_files::Listing> listing =
        archive_files::listFolder(peerFolder, true);
    if (!listing || listing->error != 0) return 0;
    int deleted = 0;
    for (const archive_files::Entry& entry : listing->entries) {
        if (only && !only->contains(entry.name)) continue;
        if (archive_files::deleteFile(peerFolder + "/" + entry.name).ok())
            ++deleted;
        else
            logError(procedure, dxerr::kPermissionDenied,
                     "Cannot delete " + printable(peerFolder + "/" + entry.name));
    }
    return deleted;
}

}  // namespace

int deleteFilesInFolder(const QString& folder, const QString& procedure) {
    return deleteFiles(folder, procedure, nullptr);
}

int deleteFilesInFolder(const QString& folder, const QString& procedure,
                        const QStringList& onlyThese) {
    return deleteFiles(folder, procedure, &onlyThese);
}

QStringList filesInFolder(const QString& folder) {
    QStringList names;
    const std::optional<archive_files::Listing> listing = archive_files::listFolder(
        platform::peer_path(g::Config.LOCAL_IP, QDir::cleanPath(folder)), true);
    if (listing && listing->error == 0)
        for (const archive_files::Entry& entry : listing->entries) names << entry.name;
    return names;
}

QString localPathOf(const QString& peerPath) {
    const QString base = platform::peer_path(g::Config.LOCAL_IP, QStringLiteral("/")).chopped(1);
    if (!peerPath.startsWith(base + "/")) return QString();
    return peerPath.mid(base.size());
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QString() : path.left(slash);
}

QString tablespaceName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$#]*$"));
    if (plain.match(name).hasMatch()) return name;
    QString quoted = name;
    quoted.replace('"', QStringLiteral("\"\""));
    return "\"" + quoted + "\"";
}

QString sqlLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace('\'', QStringLiteral("''"));
    return "'" + quoted + "'";
}

QString temporaryControlFileFolder() { return folderOf(g::Config.INIT_ORA); }

QString temporaryStandbyControlFile() {
    return temporaryControlFileFolder() + QStringLiteral("/Duplanexis.ctl");
}

QString temporaryBackupControlFile() {
    return temporaryControlFileFolder() + QStringLiteral("/backup.ctl");
}

void noteMarkerTakenForActivation(const QString& ownJob) {
    const QString holder = mainState().lbl_PROCESS.caption();
    if (!holder.isEmpty() && holder != ownJob) {
        ++takeovers;
        modLOG::LOG_FUNC("activation in progress: busy marker taken from " + holder);
    }
}

ActivationWatch::ActivationWatch() : start_(takeovers) {}

bool ActivationWatch::interrupted(const QString& procedure) const {
    const bool taken = takeovers != start_;
    const bool activated = mainState().lbl_mirror_open_mode.caption() == openmode::kReadWrite;
    if (taken || activated) modLOG::LOG_FUNC(procedure + " : stopped, activation in progress");
    return taken || activated;
}

}  // namespace guards
