#include <cstdio>
#include <memory>

#include <QDir>
#include <QFileInfo>

#include "platform/InstanceLock.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace modACC {
namespace {

const QString kCheckConfig = QStringLiteral("-check_config");
const QString kInstall = QStringLiteral("-install");
const QString kUninstall = QStringLiteral("-uninstall");

// A command line or a file list is quoted into a message only up to these sizes.
constexpr int kShownChars = 200;
constexpr int kShownFiles = 20;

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

// Text from outside (the command line, file names) as one bounded line of a message.
QString quoted(const QString& text) {
    return '"' + printable(text.left(kShownChars)) + (text.size() > kShownChars ? "...\"" : "\"");
}

QString listed(const QStringList& files) {
    QStringList shown;
    for (const QString& file : files.mid(0, kShownFiles)) shown << quoted(file);
    if (files.size() > kShownFiles) shown << QStringLiteral("...");
    return shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", "));
}

QString configFolder() { return platform::subFolder("CONFIG"); }

// A command line that names no configuration database of the CONFIG folder: nothing runs.
int refuseMissingConfiguration(const QString& commandLine, const QStringList& found) {
    tell("Sub Main - configuration file " + quoted(commandLine) + " not found in " +
         configFolder() + " - not started");
    tell("Sub Main - configuration files there: " + listed(found) +
         ". The whole command line is taken as the file's name; -install and -uninstall take "
         "none.");
    return kExitNoSuchConfiguration;
}

// Several configuration databases and no operator to pick one: nothing runs. The hint names
// what does run the command line asked for. The self-check takes no file's name, and the chooser
// starts the file chosen as a start without arguments: only one file in the folder runs it.
int refuseChoiceWithoutDisplay(const QString& commandLine, const QStringList& found) {
    tell("Sub Main - " + QString::number(found.size()) + " configuration files in " +
         configFolder() + ": " + listed(found) + " - without a display none can be chosen");
    if (isServiceCommand(commandLine))
        tell("Sub Main - " + commandLine +
             " works on the only configuration file of that folder: choose one on a desktop, "
             "or move the others away first - not started");
    else if (commandLine == kCheckConfig)
        tell("Sub Main - " + kCheckConfig +
             " runs only when that folder holds one configuration file (with several, the "
             "chooser on a desktop starts the chosen file without the self-check): move the "
             "others away first, while no program runs them - not started");
    else
        tell("Sub Main - start Duplanexis with the file's name, for example: Duplanexis " +
             printable(found.front()) + " - not started");
    return kExitChoiceNeedsDisplay;
}

// Takes the lock of the configuration named by ConfigFile, before its settings are loaded and
// its role applied (address scripts, services): one running instance per configuration. The
// lock belongs to the database file itself (links resolved), so two names of one database share
// it. Returns 0 when held, otherwise the exit code of a start that does nothing. A lock that
// cannot be had at all stops the start too: two instances would fight over the cluster address.
int lockConfiguration() {
    configurationLock.reset();
    const QString database = QFileInfo(activeDatabasePath()).canonicalFilePath();
    if (database.isEmpty()) {
        tell("Sub Main - configuration file " + quoted(g::ConfigFile) + " not found in " +
             configFolder() + " - not started");
        return kExitNoSuchConfiguration;
    }
    const QString path = database + ".lock";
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

// The short help printed for a command line that is not understood.
QString usage() {
    return QStringLiteral(
        "Usage: Duplanexis [<host>_<SID>.mdb | -check_config | -install | -uninstall]\n"
        "  <host>_<SID>.mdb  run with this configuration file of the CONFIG folder (the whole\n"
        "                    command line is the file's name)\n"
        "  -check_config     write the self-check report of the configuration file\n"
        "  -install          register the configuration file as the systemd service\n"
        "                    duplanexis-<SID>; -uninstall removes it\n"
        "Without a file name the configuration file is the only one in CONFIG; with several\n"
        "a chooser asks which, with none the setup wizard opens (both need a display).\n");
}

// The command lines the program understands: none, one that holds ".mdb" (the whole line is
// the name of a configuration file in CONFIG), exactly "-check_config", "-install" or
// "-uninstall".
bool understood(const QString& commandLine) {
    return commandLine.isEmpty() || commandLine.contains(QStringLiteral(".mdb")) ||
           commandLine == kCheckConfig || isServiceCommand(commandLine);
}

}  // namespace

int lockActiveConfiguration() { return lockConfiguration(); }

int refuseUnreadableConfiguration(const QString& reason) {
    tell("Sub Main - the settings cannot be read from " + activeDatabasePath() + ": " +
         printable(reason) + " - not started, nothing applied");
    return kExitConfigurationUnreadable;
}

bool isServiceCommand(const QString& commandLine) {
    return commandLine == kInstall || commandLine == kUninstall;
}

int Main(const QString& commandLine, FirstWindows& windows) {
    const QString name = QStringLiteral("modACC.Main()");
    g::DetailLog = true;
    modLOG::LOG_DETAIL(QStringLiteral("Sub Main - Duplanexis started"));

    // The command line is settled before anything is opened, locked or applied.
    if (!understood(commandLine)) {
        tell("Sub Main - command line " + quoted(commandLine) + " not understood - not started");
        std::fprintf(stderr, "%s", usage().toLocal8Bit().constData());
        std::fflush(stderr);
        return kExitUsage;
    }

    QStringList found;
    trapStep(name, [&] { found = configDatabases(); });
    const int count = static_cast<int>(found.size());
    modLOG::LOG_DETAIL("Sub Main - found " + QString::number(count) + " mdb-config-files");
    const QString first = found.isEmpty() ? QString() : found.front();

    int exitCode = 0;
    trapStep(name, [&] {
        if (commandLine.contains(QStringLiteral(".mdb"))) {
            // Only a configuration database of the CONFIG folder is run: any other name would
            // start the program, and apply its role, with empty settings.
            if (!found.contains(commandLine)) {
                exitCode = refuseMissingConfiguration(commandLine, found);
                return;
            }
            g::ConfigFile = commandLine;
            modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config from command");
            exitCode = lockConfiguration();
            if (exitCode == 0) windows.showMain();
        } else if (first.isEmpty()) {
            modLOG::LOG_DETAIL(QStringLiteral("Sub Main - No mdb-config found"));
            if (windows.hasDisplay()) {
                windows.showSetup();
            } else {
                // Without a display the wizard could only wait for ever for an operator.
                tell(QStringLiteral("Sub Main - no configuration database in ") + configFolder() +
                     ": the setup wizard needs a display. Start Duplanexis on a desktop to set "
                     "it up, or put a configuration database made by the setup there.");
                exitCode = kExitSetupNeedsDisplay;
            }
        } else if (count == 1) {
            g::ConfigFile = first;
            if (commandLine == kCheckConfig) {
                modLOG::LOG_DETAIL(kCheckConfig);
                modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config");
                windows.showCheckConfig();
            } else {
                modLOG::LOG_DETAIL("Sub Main - use " + g::ConfigFile + " as config");
                if (isServiceCommand(commandLine)) {
                    // The service is registered from the settings alone: the role is
                    // not applied, so the running instance (if any) is not disturbed.
                    exitCode = windows.changeService(commandLine == kInstall);
                } else {
                    exitCode = lockConfiguration();
                    if (exitCode == 0) windows.showMain();
                }
            }
        } else {
            modLOG::LOG_DETAIL(
                QStringLiteral("Sub Main - more than 1 mdb-config-files found - select_config"));
            // Without a display the chooser could only wait for ever for an operator.
            if (windows.hasDisplay())
                windows.showSelectConfig();
            else
                exitCode = refuseChoiceWithoutDisplay(commandLine, found);
        }
    });
    return exitCode;
}

}  // namespace modACC
