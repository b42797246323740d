#include "statement_services/modNETZLAUFWERK.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "startup_config/ErrorLine.h"

namespace modNETZLAUFWERK {
namespace {

const QString kDefaultMountRoot = QStringLiteral("/mnt/duplanexis");

QString root;
int mountTimeout = kMountTimeoutMs;

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    }
    return false;
}

// "\\host\share\dir" as mount.cifs wants it: "//host/share/dir". Empty when the text is no
// share name; it is handed to mount as an argument of its own, never through a shell.
QString cifsDevice(const QString& remoteName) {
    QString device = remoteName;
    device.replace('\\', '/');
    static const QRegularExpression share(QStringLiteral("^//[^/]+/[^/]+.*$"));
    if (hasControlCharacter(device) || !share.match(device).hasMatch()) return {};
    while (device.endsWith('/')) device.chop(1);
    return device;
}

// The lines of a mount.cifs credentials file. A user "DOMAIN\name" is split into its domain
// and its name. A value with a line break could add lines of its own: refused (empty result).
QByteArray credentials(const QString& userName, const QString& password) {
    if (hasControlCharacter(userName) || hasControlCharacter(password)) return {};
    QString user = userName;
    QString domain;
    const qsizetype backslash = user.indexOf('\\');
    if (backslash >= 0) {
        domain = user.left(backslash);
        user = user.mid(backslash + 1);
    }
    QByteArray lines = "username=" + user.toUtf8() + "\npassword=" + password.toUtf8() + "\n";
    if (!domain.isEmpty()) lines += "domain=" + domain.toUtf8() + "\n";
    return lines;
}

// Runs mount or umount and waits, bounded, for its end. True on exit code 0.
bool runToSuccess(const QString& program, const QStringList& arguments) {
    platform::Processes& processes = platform::processes();
    QString error;
    const qint64 pid = processes.start({program, arguments, {}, false}, &error);
    if (pid == 0) throw DxError(dxerr::kFileNotFound, program + ": " + error);
    if (!processes.waitForEnd(pid, mountTimeout)) {
        processes.kill(pid);
        throw DxError(dxerr::kUnexpected, program + " did not end within " +
                                              QString::number(mountTimeout / 1000) + " s");
    }
    return processes.exitCode(pid) == 0;
}

// The target umount gets for a name: a letter's mount point or a share. Anything else (a
// path) is refused, so that no caller can unmount the system's own filesystems.
QString unmountTarget(const QString& name) {
    static const QRegularExpression letter(QStringLiteral("^[A-Za-z](:[\\\\/]?)?$"));
    if (letter.match(name).hasMatch()) return mountPoint(name);
    if (name.startsWith(QStringLiteral("\\\\")) || name.startsWith(QStringLiteral("//")))
        return cifsDevice(name);
    return {};
}

}  // namespace

QString mountRoot() { return root.isEmpty() ? kDefaultMountRoot : root; }
void setMountRoot(const QString& folder) { root = folder; }
void setMountTimeoutMs(int ms) { mountTimeout = ms; }

QString mountPoint(const QString& drive) {
    if (drive.isEmpty() || !drive.front().isLetter() || drive.front().unicode() > 127) return {};
    return mountRoot() + "/" + drive.front().toUpper();
}

bool MapNetworkDrive2(const QString& remoteName, const QString& drive, const QString& userName,
                      const QString& password, bool persistent) {
    Q_UNUSED(persistent);
    bool mapped = false;
    trapStep(QStringLiteral("modNETZLAUFWERK.MapNetworkDrive2()"), [&] {
        const QString target = mountPoint(drive);
        const QString device = cifsDevice(remoteName);
        const QByteArray secret = credentials(userName, password);
        if (target.isEmpty() || device.isEmpty() || secret.isEmpty()) return;
        if (!QDir().mkpath(target))
            throw DxError(dxerr::kPathNotFound, "Cannot create mount point " + target);

        // QTemporaryFile is created readable and writable by this user only, and removed when
        // it goes out of scope, whatever happens in between.
        const QString work = platform::subFolder(QStringLiteral("WORK"));
        // mount splits its option text at commas: a path holding one would break it.
        if (work.contains(','))
            throw DxError(dxerr::kInvalidArgument, "Credentials path holds a comma: " + work);
        QDir().mkpath(work);
        QTemporaryFile file(work + "cifs-XXXXXX");
        if (!file.open() || file.write(secret) != secret.size() || !file.flush())
            throw DxError(dxerr::kPermissionDenied, "Cannot write the credentials file in " + work);
        mapped = runToSuccess(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("cifs"), device, target,
                               QStringLiteral("-o"), "credentials=" + file.fileName()});
    });
    return mapped;
}

bool UnmapNetworkDrive2(const QString& name, bool force, bool updateProfile) {
    Q_UNUSED(updateProfile);
    bool unmapped = false;
    trapStep(QStringLiteral("modNETZLAUFWERK.UnmapNetworkDrive2()"), [&] {
        const QString target = unmountTarget(name);
        if (target.isEmpty()) return;
        QStringList arguments;
        if (force) arguments << QStringLiteral("-l");
        arguments << target;
        unmapped = runToSuccess(QStringLiteral("umount"), arguments);
    });
    return unmapped;
}

}  // namespace modNETZLAUFWERK
