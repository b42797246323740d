#include <QDir>
#include <QFileInfo>

#include "platform/ProgramFolder.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/Globals.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace modACC {
namespace {

// Names of the configuration databases: regular files ending in ".mdb", or symbolic links to
// one (the template "install" and the compaction's ".bak" and ".tmp" files do not count, nor a
// link that leads nowhere or to a folder).
QStringList configDatabases() {
    const QDir config(platform::subFolder("CONFIG"));
    if (!config.exists()) throw DxError(dxerr::kPathNotFound, "Path not found: " + config.path());
    QStringList names;
    for (const QFileInfo& entry : config.entryInfoList(QDir::Files, QDir::Name)) {
        // isFile() follows a link to its end: true only for a regular file there.
        if (entry.fileName().endsWith(QStringLiteral(".mdb"), Qt::CaseInsensitive) &&
            entry.isFile())
            names << entry.fileName();
    }
    return names;
}

}  // namespace

void Main(const QString& commandLine, FirstWindows& windows) {
    const QString name = QStringLiteral("modACC.Main()");
    g::DetailLog = true;
    modLOG::LOG_DETAIL(QStringLiteral("Sub Main - Duplanexis started"));

    QStringList found;
    trapStep(name, [&] { found = configDatabases(); });
    const int count = static_cast<int>(found.size());
    modLOG::LOG_DETAIL("Sub Main - found " + QString::number(count) + " mdb-config-files");
    const QString first = found.isEmpty() ? QString() : found.front();

    trapStep(name, [&] {
        if (first.isEmpty()) {
            modLOG::LOG_DETAIL(QStringLiteral("Sub Main - No mdb-config found"));
            windows.showSetup();
        } else if (commandLine.contains(QStringLiteral(".mdb"))) {
            g::ConfigFile = commandLine;
            modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config from command");
            windows.showMain();
        } else if (count == 1) {
            g::ConfigFile = first;
            if (commandLine.contains(QStringLiteral("-check_config"))) {
                modLOG::LOG_DETAIL(QStringLiteral("-check_config"));
                modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config");
                windows.showCheckConfig();
            } else {
                modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config");
                windows.showMain();
                if (commandLine == QStringLiteral("-install") ||
                    commandLine == QStringLiteral("-uninstall"))
                    windows.unloadMain();
            }
        } else {
            modLOG::LOG_DETAIL(
                QStringLiteral("Sub Main - more than 1 mdb-config-files found - select_config"));
            windows.showSelectConfig();
        }
    });
}

}  // namespace modACC
