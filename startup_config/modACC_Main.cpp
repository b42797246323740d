#include <cstdio>
#include <memory>

#include <QDir>
#include <QFileInfo>

#include "platform/InstanceLock.h"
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

// The lock on the configuration this process runs, held until the process ends.
std::unique_ptr<platform::InstanceLock> configurationLock;

// A line for the detail log that the person who started the program also sees.
void tell(const QString& line) {
    modLOG::LOG_DETAIL(line);
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Takes the lock of the configuration named by ConfigFile, before its settings are loaded and
// its role applied (address scripts, services): one running instance per configuration. Returns
// 0 when held, otherwise the exit code of a start that does nothing. A lock that cannot be had
// at all stops the start too: two instances would fight over the cluster address.
int lockConfiguration() {
    configurationLock.reset();
    const QString path = activeDatabasePath() + ".lock";
    auto lock = std::make_unique<platform::InstanceLock>(path);
    if (lock->held()) {
        configurationLock = std::move(lock);
        return 0;
    }
    if (!lock->error().isEmpty()) {
        logError(QStringLiteral("modACC.Main()"), dxerr::kPermissionDenied, lock->error());
        tell("Sub Main - " + lock->error() + " - not started");
        return kExitNothingDone;
    }
    const QString holder = lock->holder() > 0 ? "process " + QString::number(lock->holder())
                                              : QStringLiteral("another process");
    tell("Sub Main - " + g::ConfigFile + " is already in use by " + holder + " - not started");
    return kExitConfigurationInUse;
}

}  // namespace

int lockActiveConfiguration() { return lockConfiguration(); }

int Main(const QString& commandLine, FirstWindows& windows) {
    const QString name = QStringLiteral("modACC.Main()");
    g::DetailLog = true;
    modLOG::LOG_DETAIL(QStringLiteral("Sub Main - Duplanexis started"));

    QStringList found;
    trapStep(name, [&] { found = configDatabases(); });
    const int count = static_cast<int>(found.size());
    modLOG::LOG_DETAIL("Sub Main - found " + QString::number(count) + " mdb-config-files");
    const QString first = found.isEmpty() ? QString() : found.front();

    int exitCode = 0;
    trapStep(name, [&] {
        if (first.isEmpty()) {
            modLOG::LOG_DETAIL(QStringLiteral("Sub Main - No mdb-config found"));
            if (windows.setupPossible()) {
                windows.showSetup();
            } else {
                // Without a display the wizard could only wait for ever for an operator.
                tell(QStringLiteral("Sub Main - no configuration database in ") +
                     platform::subFolder("CONFIG") +
                     ": the setup wizard needs a display. Start Duplanexis on a desktop to set "
                     "it up, or start it with -check_config or a configuration file name.");
                exitCode = kExitSetupNeedsDisplay;
            }
        } else if (commandLine.contains(QStringLiteral(".mdb"))) {
            g::ConfigFile = commandLine;
            modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config from command");
            exitCode = lockConfiguration();
            if (exitCode == 0) windows.showMain();
        } else if (count == 1) {
            g::ConfigFile = first;
            if (commandLine.contains(QStringLiteral("-check_config"))) {
                modLOG::LOG_DETAIL(QStringLiteral("-check_config"));
                modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config");
                windows.showCheckConfig();
            } else {
                modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config");
                if (commandLine == QStringLiteral("-install") ||
                    commandLine == QStringLiteral("-uninstall")) {
                    // The service is registered from the settings alone: the role is
                    // not applied, so the running instance (if any) is not disturbed.
                    exitCode = windows.changeService(commandLine == QStringLiteral("-install"));
                } else {
                    exitCode = lockConfiguration();
                    if (exitCode == 0) windows.showMain();
                }
            }
        } else {
            modLOG::LOG_DETAIL(
                QStringLiteral("Sub Main - more than 1 mdb-config-files found - select_config"));
            windows.showSelectConfig();
        }
    });
    return exitCode;
}

}  // namespace modACC
