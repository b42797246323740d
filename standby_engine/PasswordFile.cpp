#include "standby_engine/PasswordFile.h"

#include <cerrno>
#include <cstring>

#include "platform/FileOperations.h"
#include "platform/FileOwnership.h"
#include "platform/FileStatus.h"
#include "platform/PeerPath.h"
#include "platform/Processes.h"
#include "shared_state/Globals.h"
#include "standby_engine/DatabaseFiles.h"
#include "standby_engine/archive_files.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/execShell.h"
#include "startup_config/modLOG.h"

namespace passwordfile {
namespace {

// A password file without an old one to follow: the instance's owner reads it, its group too.
constexpr unsigned kFileMode = 0640;

// orapwd writes one small file: a minute is ample, and the wait ends as soon as it does.
constexpr int kOrapwdTimeoutMs = 60 * 1000;
const QString kMask = QStringLiteral("********");
const QString kFreshSuffix = QStringLiteral(".Duplanexis-new");

QString onThisHost(const QString& path) { return platform::peer_path(g::Config.LOCAL_IP, path); }

class Attempt {
  public:
    Attempt(QString procedure, QString job)
        : procedure_(std::move(procedure)), job_(std::move(job)) {}

    // Logs the failure and leaves the old file: the temporary one, if any, is removed.
    bool fail(int number, const QString& why) const {
        archive_files::deleteFile(fresh);
        const QString text = why + ", the password file " + file + " is left as it was";
        logError(procedure_, number, text);
        modLOG::LOG_FUNC(job_ + " : " + text);
        g::LastError = job_ + " : " + text;
        return false;
    }

    const QString file = onThisHost(g::Config.ORA_HOME + "/dbs/orapw" + g::Config.LOCAL_SID);
    const QString fresh = file + kFreshSuffix;

  private:
    QString procedure_;
    QString job_;
};

// Gives `target` the permission bits, owner and group of `model` (as a copy kept by root keeps
// them), so that the instance's owner reads the new file as it read the old one. 0, or the
// errno of the step that failed.
int takeModeAndOwner(const QString& model, const QString& target) {
    const archive_files::FileOutcome outcome = archive_files::bounded([model, target] {
        const platform::FileStatus original = platform::fileStatus(model);
        if (!original.exists()) return original.error;
        const platform::FileStatus made = platform::fileStatus(target);
        if (!made.exists()) return made.error;
        if (made.uid != original.uid || made.gid != original.gid) {
            if (const int error = platform::changeOwner(target, original.uid, original.gid))
                return error;
        }
        return platform::changeMode(target, original.mode);
    });
    return outcome.answered ? outcome.error : ETIMEDOUT;
}

int renameOver(const QString& from, const QString& to) {
    const archive_files::FileOutcome outcome =
        archive_files::bounded([from, to] { return platform::replaceFile(from, to); });
    return outcome.answered ? outcome.error : ETIMEDOUT;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

bool passwordOnCommandLine(const QString& version) {
    const qsizetype dot = version.indexOf('.');
    bool ok = false;
    const int major = version.left(dot).trimmed().toInt(&ok);
    return dot > 0 && ok && major < 11;
}

bool remake(const QString& version, const QString& procedure, const QString& job) {
    const Attempt attempt(procedure, job);
    const archive_files::FileOutcome cleared = archive_files::deleteFile(attempt.fresh);
    if (!cleared.ok() && cleared.error != ENOENT)
        return attempt.fail(dxerr::kPermissionDenied, "Cannot delete " + attempt.fresh);

    const bool onCommandLine = passwordOnCommandLine(version);
    platform::ProcessSpec spec{
        g::Config.ORA_HOME + "/bin/orapwd",
        {"file=" + attempt.fresh},
        {"ORACLE_HOME=" + g::Config.ORA_HOME, "ORACLE_SID=" + g::Config.LOCAL_SID}};
    if (onCommandLine)
        spec.arguments << "password=" + g::Config.SYS_PASS;
    else
        spec.input = g::Config.SYS_PASS.toUtf8() + '\n';
    modLOG::LOG_FUNC(
        "orapwd file=" + attempt.fresh +
        (onCommandLine ? " password=" + kMask : QStringLiteral(" (password on its input)")) +
        ", release " + (version.isEmpty() ? QStringLiteral("unknown") : version));

    QString error;
    const qint64 pid = platform::processes().start(spec, &error);
    if (pid == 0)
        return attempt.fail(dxerr::kFileNotFound, "orapwd could not be started: " + error);
    if (!execShell::waitForProcess(pid, procedure, 0, kOrapwdTimeoutMs))
        return attempt.fail(dxerr::kPermissionDenied, QStringLiteral("orapwd did not end in time"));
    const int exitCode = platform::processes().exitCode(pid);
    const bool made = archive_files::isOrdinaryFile(attempt.fresh).value_or(false);
    if (exitCode != 0 || !made)
        return attempt.fail(dxerr::kFileNotFound,
                            "orapwd ended with exit code " + QString::number(exitCode) +
                                (made ? QString() : QStringLiteral(" and made no file")));

    if (archive_files::isOrdinaryFile(attempt.file).value_or(false)) {
        if (const int failed = takeModeAndOwner(attempt.file, attempt.fresh))
            return attempt.fail(dxerr::kPermissionDenied,
                                "The new password file cannot take the old one's owner and mode: " +
                                    errorText(failed));
    } else if (!dbfiles::giveToOracleOwner(attempt.fresh, kFileMode, procedure)) {
        return attempt.fail(dxerr::kPermissionDenied,
                            QStringLiteral("The new password file cannot take the Oracle home's "
                                           "owner and group"));
    }
    if (const int failed = renameOver(attempt.fresh, attempt.file))
        return attempt.fail(
            dxerr::kPermissionDenied,
            "The new password file cannot replace the old one: " + errorText(failed));
    modLOG::LOG_FUNC("password file made: " + attempt.file);
    return true;
}

}  // namespace passwordfile
