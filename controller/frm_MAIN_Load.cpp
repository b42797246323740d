// The main window's load, its one-shot start-up work 10 seconds later, and the exit sequence
// (from the menu's "Exit" and from the service manager's stop request).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include "controller/EngineActions.h"
#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/ProgramFolder.h"
#include "platform/StopSignals.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/PortListening.h"
#include "startup_config/TextNumber.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/OpenMode.h"
#include "statement_services/modNETZLAUFWERK.h"

namespace {

const QString kLoadName = QStringLiteral("frm_MAIN.Form_Load()");
const QString kStartName = QStringLiteral("frm_MAIN.T_START_Timer()");
const QString kExitName = QStringLiteral("frm_MAIN.mnExit_Click()");
const QString kRoleChangeName = QStringLiteral("frm_MAIN.readStatusAfterRoleChange()");
// The tray tip holds at most this many characters.
constexpr int kTipLength = 63;

QString boolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QString versionText(const char* separator, bool withRevision) {
    QString text = QString::number(ProgramVersion::kMajor) + separator +
                   QString::number(ProgramVersion::kMinor);
    if (withRevision) text += separator + QString::number(ProgramVersion::kRevision);
    return text;
}

void makeWorkFolder() {
    const QString work = platform::programFolder() + "/WORK";
    if (!QDir(work).exists() && !QDir().mkpath(work))
        throw DxError(dxerr::kPathNotFound, "Cannot make folder " + work);
    QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

quint16 socketPort() {
    const double port = textnumber::toNumber(g::Config.SOCKET_PORT, QStringLiteral("SOCKET_PORT"));
    if (port < 0 || port > 65535 || port != static_cast<double>(static_cast<int>(port)))
        throw DxError(6, "Overflow: SOCKET_PORT " + g::Config.SOCKET_PORT);
    return static_cast<quint16>(port);
}

}  // namespace

void MainController::captionsByRole() {
    const ConfigValues& c = g::Config;
    QString task;
    if (c.ROLE == QLatin1String("MIRROR"))
        task = c.REMOTE_SID + "@" + c.REMOTE_HOST_NAME + " --> " + c.LOCAL_SID + "@" +
               c.LOCAL_HOST_NAME;
    else
        task = "PRIMARY on local host --> SID: " + c.LOCAL_SID;
    state_.Caption.setCaption(" " + task);
    state_.lbl_MyTask.setCaption(task);
}

void MainController::Form_Load() {
    MainWindows& windows = mainWindows();
    trapStep(kLoadName, [&] {
        windows.placeWindow();
        state_.mnBar.setVisible(false);
    });
    trapStep(kLoadName,
             [&] { state_.Label8.setCaption("Duplanexis v" + versionText(".", false)); });
    trapStep(kLoadName, makeWorkFolder);
    // The alarms of the settings loader and of the cluster-address steps go out as alert mail.
    OperatorAlarm::setMailSender([](const QString& subject, const QString& body) {
        engineActions().SendMail(subject, body);
    });
    // Every load, and every add of the cluster address, asks this host's own database first.
    modACC::setOpenModeReader([] { return engineActions().own_open_mode(); });
    // The start text is set before the load, so that an alarm the load raises (a cluster
    // address another host answers for, LOCAL_IP equal to REMOTE_IP) is what the operator sees.
    g::LastError = "Duplanexis started at " +
                   QLocale().toString(platform::clock().now(), QLocale::ShortFormat);
    modACC::ACC_Connect();
    QString unreadable;
    if (!modACC::ACC_READ_CONFIG(&unreadable)) {
        // Never run on empty settings: nothing has been applied (no address, service or
        // socket), and the program ends with the reason.
        windows.endProgram(modACC::refuseUnreadableConfiguration(unreadable));
        return;
    }
    // A takeover under way when the program stopped is finished first: the step-down it owes is
    // offered only by a primary.
    trapStep(kLoadName, [this] { resumeTakeover(); });
    trapStep(kLoadName, [this] { resumeStepDownOffers(); });
    // The service connection: the stop request arrives as an event of the main loop; started
    // by the service manager, the start is entered in its log.
    trapStep(kLoadName, [this] {
        if (QCoreApplication::instance()) platform::watchStopSignals([this] { serviceStop(); });
    });
    trapStep(kLoadName, [&] {
        if (windows.runsAsService())
            windows.logServiceEvent(1, 109, QStringLiteral("Service started"));
    });
    // The load's address script has ended by now (the role stage waits for it): the line says
    // what this host holds.
    trapStep(kLoadName, [] {
        const int publicIp = engineActions().IsSetPupIP(g::Config.PUBLIC_IP);
        modLOG::LOG_FUNC(publicIp == 1 ? QStringLiteral("Public IP is set")
                                       : QStringLiteral("Public IP is unset"));
    });
    trapStep(kLoadName, [&] {
        windows.showSplash();
        platform::pumpEvents();
    });
    trapStep(kLoadName, [this] { captionsByRole(); });
    trapStep(kLoadName, [this] {
        state_.lbl_VER.setCaption("Build " + versionText(".", true) + "  [" + g::ConfigFile +
                                  "]  Socket: " + g::Config.SOCKET_PORT);
    });
    trapStep(kLoadName, [&] { windows.addTrayIcon(state_.Caption.caption().left(kTipLength)); });
    state_.T_START.setEnabled(true);
    trapStep(kLoadName, [&] { windows.makeTransparent(); });
    trapStep(kLoadName, [&] {
        windows.repaint();
        platform::pumpEvents();
        state_.mnBar.setVisible(false);
    });
}

void MainController::resumeTakeover() {
    const QString stage = modACC::takeoverStage();
    if (stage.isEmpty()) return;
    // Started as PRIMARY, the role is stored: whatever takeover led here is over.
    if (g::Config.ROLE == QLatin1String("PRIMARY")) {
        modACC::storeTakeover(QString());
        return;
    }
    // An activation by the button alone leaves a mirror open read write: nothing is under way.
    if (g::Config.ROLE != QLatin1String("MIRROR") || !stage.startsWith(modACC::kTakeoverSwitch))
        return;
    engineActions().resumeTakeover();
}

void MainController::readStatusValues(const QString& procedure) {
    EngineActions& engine = engineActions();
    trapStep(procedure, [&] { engine.mirror_recover_time(); });
    trapStep(procedure, [&] { engine.primary_get_parameters(); });
    trapStep(procedure, [&] { engine.copy_controlfiles(); });
    trapStep(procedure, [&] { engine.primary_open_mode(); });
    trapStep(procedure, [&] { engine.primary_version(); });
    trapStep(procedure, [&] { engine.mirror_last_arc(QStringLiteral("YES")); });
    trapStep(procedure, [&] { engine.mirror_last_copied_log(); });
    trapStep(procedure, [&] { engine.primary_last_arc(); });
    trapStep(procedure, [&] { engine.primary_switch_log(); });
}

void MainController::readStatusAfterRoleChange() {
    // The labels start again from their load texts, as at the start: a label the new role does
    // not read (the mirror's open mode on a new primary) must not keep the old role's value.
    state_.lbl_mirror_last_arc.setCaption(QStringLiteral("0"));
    state_.lbl_primary_last_arc.setCaption(QStringLiteral("0"));
    state_.lbl_last_copied_log.setCaption(QStringLiteral("0"));
    state_.lbl_mirror_open_mode.setCaption(QStringLiteral("-"));
    state_.lbl_primary_open_mode.setCaption(QStringLiteral("-"));
    trapStep(kRoleChangeName, [this] { captionsByRole(); });
    readStatusValuesAfterRoleChange();
}

void MainController::readStatusValuesAfterRoleChange() {
    // A role change handled inside another handler's wait (a "SWITCH" taken in a job's
    // statement, a failover whose tick came in one) reads once the waits are over: each read
    // waits on a database or the partner, which would hold that handler until it ended.
    if (platform::insideWait()) {
        if (roleChangeReadsDue_) return;
        roleChangeReadsDue_ = true;
        platform::whenWaitsEnd(this, [this] {
            roleChangeReadsDue_ = false;
            readStatusValuesAfterRoleChange();
        });
        return;
    }
    // Only what reads: a role change leaves both databases and their files as they are. The
    // start's other steps change things: the mirror's restart into standby (on a stepped-down
    // host that would stop and mount the old primary's database), the copies of the partner's
    // control files, and the forced log switch with its copy and recovery cycle, which the
    // mirror's own timers run in their turn.
    EngineActions& engine = engineActions();
    trapStep(kRoleChangeName, [&] { engine.mirror_recover_time(); });
    trapStep(kRoleChangeName, [&] { engine.primary_get_parameters(); });
    QString openMode;
    trapStep(kRoleChangeName, [&] { openMode = engine.primary_open_mode(); });
    trapStep(kRoleChangeName, [&] { engine.primary_version(); });
    trapStep(kRoleChangeName, [&] { engine.mirror_last_arc(QStringLiteral("NO")); });
    trapStep(kRoleChangeName, [&] { engine.mirror_last_copied_log(); });
    // A host that took over serves on its own: its partner's database was the primary's and
    // follows it no more, whatever state it was left in. Unless the role change asked for
    // something more pressing, the page says what comes next.
    if (g::Config.ROLE == QLatin1String("PRIMARY") && openMode == openmode::kReadWrite &&
        RoleState::nextStep().isEmpty())
        RoleState::setNextStep(PeerLink::newMirrorStep());
}

void MainController::T_START_Timer() {
    // The work runs once per process: the timer goes off before the work, whose engine calls
    // let events (and this timer's ticks) run for far longer than its interval.
    state_.T_START.setEnabled(false);
    if (startupDone_) return;
    // A tick served inside another handler's wait (a watchdog probe, a job) would run the work
    // inside that handler, which then goes on only after every call of the work has waited on
    // the partner: the watchdog would neither probe again nor fail over for minutes while the
    // primary is gone. The work runs as soon as the waits are over.
    if (platform::insideWait()) {
        platform::whenWaitsEnd(this, [this] { T_START_Timer(); });
        return;
    }
    startupDone_ = true;

    MainWindows& windows = mainWindows();
    EngineActions& engine = engineActions();
    const ConfigValues& c = g::Config;
    trapStep(kStartName, [&] {
        if (windows.runsAsService()) modLOG::LOG_FUNC(QStringLiteral("Running as service"));
    });
    trapStep(kStartName, [&] { windows.repaint(); });
    trapStep(kStartName, [&] {
        const bool unmapped = modNETZLAUFWERK::UnmapNetworkDrive2(c.BACKUP_LW, true, false);
        modLOG::LOG_DETAIL("Sub Main - unmap backup: " + boolText(unmapped));
    });
    trapStep(kStartName, [&] {
        const bool mapped = modNETZLAUFWERK::MapNetworkDrive2(c.BACKUP_UNC, c.BACKUP_LW,
                                                              c.BACKUP_USER, c.BACKUP_PASS, false);
        modLOG::LOG_DETAIL("Sub Main - map backup: " + boolText(mapped));
    });
    readStatusValues(kStartName);
    trapStep(kStartName, [&] {
        if (g::Config.ROLE == QLatin1String("PRIMARY")) {
            // Listening on that port already (the role's settings opened it), it goes on
            // listening: a message arriving now is not lost.
            state_.wsPRIMARY.setLocalPort(socketPort());
            PortListening::listen(state_.wsPRIMARY, kStartName);
            state_.frm_BUTTON.setVisible(false);
        } else {
            state_.frm_BUTTON.setVisible(true);
        }
    });
    trapStep(kStartName,
             [&] { engine.SendMail(QStringLiteral("Started !"), QStringLiteral(" ")); });
    // On the primary host the settings loader left its interval at 0, so it does not tick.
    state_.T_SWITCH_LOG_TIMER.setEnabled(true);
    trapStep(kStartName, [&] {
        if (engine.primary_purge_recyclebin(QStringLiteral("show")))
            modLOG::LOG_FUNC(QStringLiteral("To much objects in recyclebin! Clear recyclebin"));
    });
    trapStep(kStartName, [&] {
        windows.repaint();
        platform::pumpEvents();
    });
}

void MainController::mnExit_Click() {
    if (exiting_) return;
    exiting_ = true;
    MainWindows& windows = mainWindows();
    trapStep(kExitName, [&] {
        windows.removeTrayIcon();
        windows.repaint();
    });
    trapStep(kExitName,
             [] { engineActions().SendMail(QStringLiteral("Stopped"), QStringLiteral(" ")); });
    trapStep(kExitName, [&] { windows.unloadEditors(); });
    trapStep(kExitName, [] { modACC::ACC_Disconnect(); });
    // The program ends here, also when the request came in while a job waited: that job's
    // program is ended with it and the job does not resume.
    windows.endProgram(0);
}

void MainController::serviceStop() {
    MainWindows& windows = mainWindows();
    try {
        windows.logServiceEvent(1, 109, QStringLiteral("Service stopped"));
        mnExit_Click();
    } catch (const DxError& error) {
        windows.logServiceEvent(109, 1,
                                "[" + QString::number(error.number()) + "] " + error.text());
    } catch (const std::exception& error) {
        windows.logServiceEvent(109, 1,
                                "[" + QString::number(dxerr::kUnexpected) + "] " +
                                    QString::fromLocal8Bit(error.what()));
    }
}
