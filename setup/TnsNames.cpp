#include "setup/TnsNames.h"

#include <QFile>
#include <QStringList>

namespace TnsNames {
namespace {

// One entry; the local one is indented a little differently from the other two.
QStringList entry(const QString& alias, const QString& host, const QString& sid, bool local) {
    return {alias + " =",
            QStringLiteral("  (DESCRIPTION = "),
            QStringLiteral("    (ADDRESS_LIST = "),
            "      (ADDRESS = (PROTOCOL = TCP)(HOST = " + host + ")(PORT = 1521))",
            QStringLiteral("    ) "),
            local ? QStringLiteral("   (CONNECT_DATA = ") : QStringLiteral("    (CONNECT_DATA = "),
            "      (SERVICE_NAME = " + sid + ") ",
            QStringLiteral("    ) "),
            local ? QStringLiteral("   ) ") : QStringLiteral("  ) "),
            QString()};
}

// Longest file the duplicate check reads: a tnsnames.ora is a few KiB.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

}  // namespace

QString block(const Entries& e, bool primary, const QDateTime& moment) {
    const QString date = moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QStringList lines = {QString(), QString(),
                         primary ? "# --- Duplanexis >>> PRIMARY >>> " + date
                                 : "# --- Duplanexis >>> MIRROR >>>" + date,
                         QString()};
    lines << entry(e.localAlias, e.ownAddress, e.sid, true);
    lines << entry(e.remoteAlias, e.partnerAddress, e.sid, false);
    lines << entry(e.clusterAlias, e.clusterAddress, e.sid, false);
    lines << QStringLiteral("# --- End Duplanexis ");
    // The write adds the final line break: the file ends with an empty line.
    return lines.join('\n') + "\n\n";
}

bool alreadyModified(const QString& path, const QString& localAlias, const QString& remoteAlias) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString local = localAlias.toUpper();
    const QString remote = remoteAlias.toUpper();
    const QStringList lines = QString::fromUtf8(file.read(kMaxFileBytes)).split('\n');
    for (const QString& line : lines) {
        const QString upper = line.toUpper();
        if ((!local.isEmpty() && upper.contains(local)) ||
            (!remote.isEmpty() && upper.contains(remote)))
            return true;
    }
    return false;
}

bool append(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const QByteArray data = text.toUtf8();
    return file.write(data) == data.size() && file.flush();
}

}  // namespace TnsNames
