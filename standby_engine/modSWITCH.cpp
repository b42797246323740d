#include "standby_engine/modSWITCH.h"

#include <algorithm>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>

#include "platform/Clock.h"
#include "platform/DefaultGateway.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "platform/Processes.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/StandbyCheck.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/TextNumber.h"
#include "startup_config/execShell.h"
#include "startup_config/modACC.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/OpenMode.h"
#include "statement_services/modPING.h"
#include "statement_services/modSMTP.h"

namespace modSWITCH {

std::function<QString(const QString&)> ping = modPING::DoPing;

std::function<QStringList()> interfaceAddresses = [] {
    QStringList addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol) addresses << address.toString();
    return addresses;
};

namespace {

const QString kSwitchName = QStringLiteral("modSWITCH.SWITCH()");
const QString kIsSetName = QStringLiteral("modSWITCH.IsSetPupIP()");
const QString kWitnessName = QStringLiteral("modSWITCH.networkBeyondPrimary()");
const QString kResumeName = QStringLiteral("modSWITCH.resumeTakeover()");

// The gateway's check: ARP requests a second apart until the first reply, for at most this
// long; the wait for arping itself is bounded as well.
constexpr int kGatewaySeconds = 3;
constexpr int kGatewayTimeoutMs = 10000;

QString onPrimary(const QString& path) { return platform::peer_path(g::Config.REMOTE_IP, path); }

// Step 6: of `members`, the online member with the highest sequence (the first listed among
// equals), by its peer path and its local path; 0 when none can be read.
struct Member {
    double sequence = 0;
    QString path;   // the peer path on the primary's host
    QString local;  // the primary's own path
};
Member currentMember(const std::vector<QString>& members) {
    Member current;
    for (const QString& known : members) {
        const QString path = onPrimary(known);
        const double sequence = modTOOLS::fread_binary_seq(path);
        if (sequence > current.sequence) current = Member{sequence, path, known};
    }
    return current;
}

// Step 7: the last sequence the mirror holds. The newest archive's own header says it without
// the primary's database; the label only stands in when no archive can be read.
double lastCopiedSequence() {
    const QString reported = mirror::mirror_last_copied_log();
    if (!mirror::newest_archive_file.isEmpty()) {
        const double header = modTOOLS::fread_binary_seq(mirror::newest_archive_file);
        if (header > 0) return header;
    }
    const std::optional<double> value = textnumber::numberOf(reported);
    if (value && *value != 0) return *value;
    return textnumber::numberOf(mainState().lbl_last_copied_log.caption()).value_or(0);
}

// Step 9: each archive between the last copied one and the current member, under the name the
// standby's recovery looks for: the newest archive's naming with the sequence's digits. The
// primary's file of that name is its current incarnation's: its archiver never writes over a
// file, and an earlier incarnation's archives leave the archive folder when a standby is created
// or activated. On the mirror a file of that name is written over only when known to be of the
// current incarnation; an earlier one's is kept apart first, an unknown one stays.
void copyMissingArchives(const QString& mirrorFolder, const QString& primaryFolder,
                         const QStringList& primaryNames,
                         const archive_files::ArchiveNaming& naming, double last, double max,
                         const keptarchives::FactsSource& facts) {
    const QString localFolder = guards::localPathOf(mirrorFolder);
    for (double n = last + 1; n < max; ++n) {
        const QString name = naming.nameFor(n);
        if (!primaryNames.contains(name)) continue;
        const QString local = localFolder + "/" + name;
        if (!keptarchives::clearForCopy(local, n, facts, kSwitchName)) continue;
        if (modFileCopy::FileCopy(primaryFolder + "/" + name, mirrorFolder + "/" + name) &&
            facts().current)
            keptarchives::recordCopy(local, *facts().current, n, local);
    }
}

// The copy of the primary's current redo member that the running switch's rescue put among the
// archives, and its sequence; empty when it made none.
QString rescuedRedo;
double rescuedSequence = 0;

// Step 10: the current member copied as archive `max` under `name`; an existing file is never
// overwritten. A run of the switch before the program was restarted may have rescued it already:
// the copy it left is this program's own copy of that member (its record says so, and the file is
// as it wrote it), and counts as rescued while the member has not changed since. Empty when the
// member's redo is on the mirror, else why not.
QString copyCurrentMember(const QString& mirrorFolder, const Member& member, const QString& name,
                          const keptarchives::FactsSource& facts) {
    const QString target = mirrorFolder + "/" + name;
    const QString local = guards::localPathOf(mirrorFolder) + "/" + name;
    const QString copy = "Copy " + member.path + "  -->  " + target;
    if (archive_files::isOrdinaryFile(target).value_or(false)) {
        const std::optional<modACC::ArchiveCopy> earlier = facts().ownCopy(local);
        if (earlier && earlier->source == member.local && earlier->sequence == member.sequence) {
            rescuedRedo = name;
            rescuedSequence = member.sequence;
            if (keptarchives::stampAt(member.path) ==
                keptarchives::FileStamp{earlier->bytes, earlier->modifiedMs}) {
                modLOG::LOG_FUNC("The old primary's current redo (sequence " +
                                 textnumber::numberText(member.sequence) + ") was rescued as " +
                                 name + " before the program was restarted: not copied again");
                return QString();
            }
            const QString why = copy + " refused: " + name +
                                " is this program's copy of that redo from before the program "
                                "was restarted, and the redo has changed since: what the old "
                                "primary wrote after that copy is not rescued";
            modLOG::LOG_FUNC(why);
            return why;
        }
    }
    if (!keptarchives::clearForCopy(local, member.sequence, facts, kSwitchName))
        return copy + " refused: " + g::LastError;
    if (archive_files::isOrdinaryFile(target).value_or(true)) {
        const QString why = copy + " refused: the file exists";
        modLOG::LOG_FUNC(why);
        return why;
    }
    QString failure;
    if (!modFileCopy::FileCopy(member.path, target, &failure)) return copy + " failed: " + failure;
    if (facts().current)
        keptarchives::recordCopy(local, *facts().current, member.sequence, member.local);
    modLOG::LOG_FUNC("Last Sequence: " + textnumber::numberText(member.sequence));
    modLOG::LOG_FUNC(copy);
    rescuedRedo = name;
    rescuedSequence = member.sequence;
    return QString();
}

// The names of the ordinary files in the primary's archive folder; none when it cannot be read.
QStringList archiveNames(const QString& folder) {
    QStringList names;
    const std::optional<archive_files::Listing> listing = archive_files::listFolder(folder, true);
    if (listing && listing->error == 0)
        for (const archive_files::Entry& entry : listing->entries) names << entry.name;
    return names;
}

// Steps 5 to 10. Empty when the mirror holds the primary's redo up to its current member, else
// why it may not.
QString rescueRedo() {
    modLOG::LOG_FUNC(QStringLiteral("Ping machine OK! TRY TO GET REDOLOGs"));
    // Known also after a start of the program that found the primary's database down: the
    // members stored when the primary last named them.
    const std::vector<QString> members = primary::knownRedoLogFiles();
    const Member member = currentMember(members);
    const double max = member.sequence;
    const double last = lastCopiedSequence();
    if (members.empty())
        return QStringLiteral(
            "the primary's online redo logs are not known (its database named "
            "none since the program started, and none are stored)");
    if (max == 0) return QStringLiteral("none of the primary's online redo logs could be read");
    if (mirror::newest_archive_file.isEmpty())
        return mirror::knownArchiveFolder().isEmpty()
                   ? QStringLiteral(
                         "the mirror's archive folder is not known (the primary named "
                         "none since the program started, and none is stored)")
                   : QStringLiteral("no archive on the mirror to name the copies after");
    const QString mirrorFolder = guards::folderOf(mirror::newest_archive_file);
    const QString localFolder = guards::localPathOf(mirrorFolder);
    if (localFolder.isEmpty())
        return "the archive folder of " + mirror::newest_archive_file + " is not this host's";
    const QString primaryFolder = onPrimary(localFolder);
    const QStringList primaryNames = archiveNames(primaryFolder);
    // The newest archive's name cut around its sequence; where the thread's number equals the
    // sequence, the cut that the primary's archives follow.
    const QString newestName = archive_files::fileNameOf(mirror::newest_archive_file);
    const std::optional<archive_files::ArchiveNaming> naming =
        archive_files::likeliestNaming(archive_files::namingsOf(newestName, last), primaryNames);
    if (!naming) {
        const QString why = "No sequence " + textnumber::numberText(last) + " in " + newestName +
                            ": online redo not copied";
        modLOG::LOG_FUNC(why);
        return why;
    }
    // The primary's database is down: the standby, which follows it, tells its incarnation.
    const keptarchives::FactsSource facts = keptarchives::factsOnce({}, false);
    copyMissingArchives(mirrorFolder, primaryFolder, primaryNames, *naming, last, max, facts);
    // The newest archive may be the member's own copy, from a run of the switch before the
    // program was restarted: it is looked at as well.
    if (max >= last && !member.path.isEmpty())
        return copyCurrentMember(mirrorFolder, member, naming->nameFor(max), facts);
    return QString();
}

// The resumed switch does not rescue again: the copy a run before the restart made of the old
// primary's current redo, for the incarnation this host's activation ended, is named from this
// program's own record. Nothing when none is recorded.
void noteRescuedBeforeTheRestart() {
    const std::optional<modACC::ActivationRecord> activation = modACC::activationRecord();
    if (!activation) return;
    const std::vector<QString> members = primary::knownRedoLogFiles();
    qint64 newest = -1;
    for (const auto& [name, copy] : modACC::archiveCopies()) {
        if (copy.resetlogsChange != activation->priorResetlogsChange ||
            std::find(members.begin(), members.end(), copy.source) == members.end() ||
            copy.modifiedMs <= newest)
            continue;
        newest = copy.modifiedMs;
        rescuedRedo = archive_files::fileNameOf(name);
        rescuedSequence = copy.sequence;
    }
    if (!rescuedRedo.isEmpty())
        modLOG::LOG_FUNC("The old primary's current redo (sequence " +
                         textnumber::numberText(rescuedSequence) + ") was rescued as " +
                         rescuedRedo + " before the program was restarted");
}

// The failures of the running switch, which its closing alarm keeps in LastError.
QStringList failures;

void failed(const QString& text) {
    modLOG::LOG_FUNC(text);
    modSMTP::SendMail(QStringLiteral("ROLE SWITCH FAILED"), text);
    g::LastError = text;
    failures << text;
}

// The cluster address's state for the poll lines: the ping's answer, or "IsSet" when this host
// carries it already.
QString publicIpStatus(const QString& address) {
    if (IsSetPupIP(address) == 1) return QStringLiteral("IsSet");
    return ping(address);
}

// Step 13: until the old primary no longer answers on the cluster address, at most
// kPublicIpPolls polls of at most 2 s each. A poll ends at the first look that finds the address
// free (or on this host); looks come every kPublicIpLookMs, so a released address is taken at
// once and an address still held is logged once per poll.
// A ping that gets no answer proves nothing on its own (the old primary may only be cut off
// from this host): the add that follows asks the whole link whether another host still answers
// for the address.
void waitForPublicIp() {
    const QString address = g::Config.PUBLIC_IP;
    QString status;
    for (int poll = 0; poll < kPublicIpPolls; ++poll) {
        platform::clock().waitFor(
            [&] {
                status = publicIpStatus(address);
                return status != QLatin1String("OK");
            },
            kPublicIpPollMs, kPublicIpLookMs);
        modLOG::LOG_FUNC("Ping Public IP: " + status);
        platform::pumpEvents();
        if (status != QLatin1String("OK")) return;
    }
    failed("Public IP still answers after " + QString::number(kPublicIpPolls) +
           " polls: " + address);
}

// Steps 13 to 15: the address is taken only when no other host answers for it; the log says
// released and set only once the add ran. Empty when taken, else why not.
QString takeClusterAddress() {
    trapStep(kSwitchName, waitForPublicIp);
    bool added = false;
    bool refused = false;
    const bool ran =
        trapStep(kSwitchName, [&] { added = modACC::runAddressScript(true, &refused); });
    if (!ran || !added) {
        const QString why =
            "Public IP " + g::Config.PUBLIC_IP + " not set on this host: " +
            (ran && !refused ? QStringLiteral("its database is not READ WRITE")
                             : QStringLiteral("the old primary did not release it (another "
                                              "host answers for it, or the add failed)")) +
            "; tried again every minute";
        modLOG::LOG_FUNC(why);
        return why;
    }
    modLOG::LOG_FUNC("Public IP on PRIMARY released : " + g::Config.PUBLIC_IP);
    modLOG::LOG_FUNC("Public IP on NEW PRIMARY is set to : " + g::Config.PUBLIC_IP);
    return QString();
}

// What is known of the rescued redo after the activation.
enum class RedoFate { Applied, NotApplied, NotKnown };

// Told by the final recovery alone: it applied every archive below the sequence it stopped at and
// none from there on. A recovery that did not say (or did not run) tells nothing, and neither
// does the list of archives left unapplied, which is empty also when the archive folder could not
// be listed. Only an activated database took the redo in.
RedoFate rescuedRedoFate(bool activated, const QStringList& notApplied) {
    const std::optional<double> stoppedAt = mirror::recoveryStoppedAt();
    if (!stoppedAt || rescuedSequence <= 0) return RedoFate::NotKnown;
    if (rescuedSequence >= *stoppedAt || notApplied.contains(rescuedRedo))
        return RedoFate::NotApplied;
    return activated ? RedoFate::Applied : RedoFate::NotKnown;
}

// Whether the rescue's copy of the primary's current redo was applied before the activation, as
// one sentence for the log and the closing alarm; empty when the rescue made no copy.
QString rescuedRedoApplied(RedoFate fate) {
    if (rescuedRedo.isEmpty()) return QString();
    const QString redo = "The old primary's current redo (sequence " +
                         textnumber::numberText(rescuedSequence) + "), rescued as " + rescuedRedo;
    switch (fate) {
        case RedoFate::Applied:
            return redo + ", was applied before the activation";
        case RedoFate::NotApplied:
            return redo + ", was NOT applied before the activation";
        case RedoFate::NotKnown:
            break;
    }
    return redo + ": whether it was applied before the activation cannot be told";
}

// The end of a switch that could not verify everything: one alarm that says what was not, whether
// the rescued redo was applied, was not, or cannot be told, and when the old primary was not told
// or its last redo not applied, that its writes may be lost: those after the copy of its current
// redo when that was applied, else those after the mirror's last copy.
void reportUnverified(const QStringList& unverified, bool writesMayBeLost, RedoFate redo) {
    if (unverified.isEmpty()) return;
    QString text = "!!! ROLE SWITCH on " + g::Config.LOCAL_IP +
                   " done, NOT verified: " + unverified.join(QStringLiteral("; ")) + ".";
    if (!rescuedRedo.isEmpty()) text += " " + rescuedRedoApplied(redo) + ".";
    if (writesMayBeLost)
        text += " Writes the old primary " + g::Config.REMOTE_IP + " took after " +
                (redo == RedoFate::Applied ? QStringLiteral("the copy of its current redo")
                                           : QStringLiteral("the mirror's last copy")) +
                " may be lost.";
    text += QStringLiteral(" !!!");
    modLOG::LOG_FUNC(text);
    logError(kSwitchName, dxerr::kUnexpected, text);
    // Other alarms raised during the switch each said one part; LastError keeps the failures
    // first, then the whole of what was not verified.
    g::LastError = (QStringList(failures) << text).join(QLatin1Char(' '));
    modSMTP::SendMail(QStringLiteral("ROLE SWITCH NOT VERIFIED !!!"), text);
}

// Step 16: each SERVICES row, programs without the running test, services through systemctl.
void startServices() {
    const std::shared_ptr<AccRecordset> rows =
        modACC::ACC_RS_FILL(QStringLiteral("select NO, TYPE, CMD_START from SERVICES order by NO"));
    for (int i = 0; i < rows->recordCount(); ++i) {
        trapStep(kSwitchName, [&] {
            rows->moveTo(i);
            const QString type = rows->text(QStringLiteral("TYPE"));
            const QString command = rows->text(QStringLiteral("CMD_START"));
            if (type == QLatin1String("P")) {
                const QStringList words = QProcess::splitCommand(command);
                if (words.isEmpty()) return;
                QString error;
                if (!platform::processes().startDetached({words.front(), words.mid(1), {}, true},
                                                         &error))
                    throw DxError(dxerr::kFileNotFound, error);
            } else if (type == QLatin1String("S")) {
                modACC::startServiceRow(type, command);
            }
        });
    }
}

// The activation refused: this host's database is not a standby (open read write, or on
// another control file). Nothing is taken over, and the settings are loaded again, so that the
// host goes on as the mirror it is stored as: its timers armed again, no cluster address.
void refuseTakeover() {
    frm_MAIN_State& main = mainState();
    const QString text = "ROLE SWITCH REFUSED on " + g::Config.LOCAL_IP +
                         ": this host's database is not a standby; no cluster address taken, no "
                         "role stored";
    modLOG::LOG_FUNC(text);
    logError(kSwitchName, dxerr::kUnexpected, text);
    if (!g::LastError.contains(QLatin1String("not a standby"))) g::LastError = text;
    trapStep(kSwitchName, [] { modACC::storeTakeover(QString()); });
    modACC::ACC_READ_CONFIG();
    main.cmd_MAINTANACE_SWITCH.setBackColor(UiButton::kWhite);
    modTOOLS::uncheck_active(QString());
}

// The received archives the activation could not apply, and where they are kept, for the
// switch's closing alarm.
QString notAppliedText(const QStringList& names) {
    constexpr int kListed = 5;
    QStringList listed = names.mid(0, kListed);
    if (names.size() > kListed)
        listed << "and " + QString::number(names.size() - kListed) + " more";
    const QString kept = mirror::archivesNotAppliedKept();
    return QString::number(names.size()) +
           " received archive(s) not applied before the activation (" +
           listed.join(QStringLiteral(", ")) + ")" + (kept.isEmpty() ? QString() : ", " + kept);
}

// What the takeover activated, stored before the role is: the incarnation this host's database
// began and the one it ended, the partner's then. Only a host that holds it for the incarnation
// its database is in, with the partner's database still in the ended one, knows it took over
// from that partner, and orders it to step down.
void recordActivation() {
    const primary::DatabaseIncarnation own = primary::database_incarnation(QStringLiteral("LOCAL"));
    if (!own.answered || own.priorResetlogsChange <= 0 || own.resetlogsTime.isEmpty()) {
        modLOG::LOG_FUNC(
            "Activation NOT recorded: this host's database did not name its "
            "incarnations (" +
            own.said + "); this host never orders its partner to step down");
        return;
    }
    modACC::storeActivationRecord(modACC::ActivationRecord{
        own.resetlogsChange, own.priorResetlogsChange, own.resetlogsTime, g::Config.REMOTE_IP});
    // An offer delivered before this activation told another instance.
    if (modACC::stepDownToldAt().isValid()) modACC::storeStepDownToldAt(QDateTime());
    modLOG::LOG_FUNC("Activation recorded: this database began the incarnation of change " +
                     QString::number(own.resetlogsChange) + " at " + own.resetlogsTime +
                     ", ending that of change " + QString::number(own.priorResetlogsChange) +
                     " of the partner " + g::Config.REMOTE_IP);
}

// The role switch. `resumed`: a takeover that was under way when the program stopped, its
// activation already begun: the primary's redo is not rescued again.
void switchRole(bool primaryTold, bool resumed) {
    if (engine::onPrimaryHost()) return;
    failures.clear();
    rescuedRedo.clear();
    rescuedSequence = 0;
    QStringList unverified;
    if (!primaryTold)
        unverified << "\"SWITCH\" not delivered to the old primary " + g::Config.REMOTE_IP +
                          ": it may still serve clients as primary";
    frm_MAIN_State& main = mainState();
    modLOG::LOG_FUNC(QStringLiteral("Perfom ROLE_SWITCH"));
    main.cmd_MAINTANACE_SWITCH.setBackColor(UiButton::kGreen);
    main.T_DBPing.setEnabled(false);
    main.T_SWITCH_LOG_TIMER.setEnabled(false);
    main.Timer1.setEnabled(false);
    main.T_SCHED.setEnabled(false);
    platform::pumpEvents();

    QString notRescued;
    if (!resumed) {
        // A ping that could not be sent says nothing of the primary host: the reason is told,
        // not that the host is down.
        const QString answer = ping(g::Config.REMOTE_IP);
        notRescued =
            modPING::notSent(answer)
                ? "the primary host " + g::Config.REMOTE_IP + " was not pinged (" + answer + ")"
                : QStringLiteral("the primary host did not answer a ping");
        if (answer == QLatin1String("OK")) {
            notRescued = QStringLiteral("the rescue failed (see the error log)");
            trapStep(kSwitchName, [&] { notRescued = rescueRedo(); });
        }
        if (!notRescued.isEmpty()) {
            modLOG::LOG_FUNC("Redo of the primary NOT rescued: " + notRescued);
            unverified << "the primary's last redo not rescued: " + notRescued;
        }
    }

    guards::noteMarkerTakenForActivation(QString());
    modTOOLS::uncheck_active(QString());
    g::Config.RecoveryDelay = QStringLiteral("0");
    const mirror::Activation activation = mirror::mirror_activate(QStringLiteral("NO"));
    if (activation == mirror::Activation::NotStandby) return refuseTakeover();
    // Only a standby the activation took to READ WRITE counts as activated.
    const bool activated = activation == mirror::Activation::Activated &&
                           main.lbl_mirror_open_mode.caption() == openmode::kReadWrite;
    if (activated) {
        modLOG::LOG_FUNC(QStringLiteral("MIRROR is activated !"));
        trapStep(kSwitchName, recordActivation);
        if (resumed) trapStep(kSwitchName, noteRescuedBeforeTheRestart);
    } else
        failed("ROLE SWITCH FAILED: the mirror is not activated, open mode " +
               printable(main.lbl_mirror_open_mode.caption()));
    const QStringList notApplied = mirror::archivesNotApplied();
    if (!notApplied.isEmpty()) unverified << notAppliedText(notApplied);
    const RedoFate redo = rescuedRedoFate(activated, notApplied);
    if (!rescuedRedo.isEmpty()) modLOG::LOG_FUNC(rescuedRedoApplied(redo));
    const QString notKnown = mirror::activationNotKnown();
    if (!notKnown.isEmpty()) unverified << notKnown;

    const QString notTaken = takeClusterAddress();
    if (!notTaken.isEmpty()) unverified << notTaken;
    trapStep(kSwitchName, startServices);
    // From here on the host holds PRIMARY, stored or not: the reload below applies it, also when
    // it cannot read the settings, never the stale stored MIRROR (which would release the
    // address and arm the watchdog again). Once PRIMARY is stored the takeover is over; until
    // then a restart finishes it.
    if (modACC::storeRole(QStringLiteral("PRIMARY")))
        trapStep(kSwitchName, [] { modACC::storeTakeover(QString()); });
    else
        unverified << "ROLE PRIMARY not stored in the configuration database (kept in memory, "
                      "the write is tried again every minute)";
    main.lbl_last_copied_log.setCaption(QStringLiteral("0"));
    main.lbl_primary_last_arc.setCaption(QStringLiteral("0"));
    main.lbl_mirror_last_arc.setCaption(QStringLiteral("0"));
    modACC::ACC_READ_CONFIG();
    if (activated) modLOG::LOG_FUNC(QStringLiteral("ROLE SWITCH is ready"));
    reportUnverified(
        unverified,
        !primaryTold || !notRescued.isEmpty() || !notApplied.isEmpty() || !notKnown.isEmpty(),
        redo);
    main.cmd_MAINTANACE_SWITCH.setBackColor(UiButton::kWhite);
    modTOOLS::uncheck_active(QString());
}

// The alarm of a takeover the start cannot finish.
void takeoverNotResumed(const QString& subject, const QString& text, const QString& step) {
    logError(kResumeName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(subject, text);
    RoleState::setNextStep(step);
}

// A takeover under way when the program stopped: once its activation converted this host's
// database, the role switch is finished (the database opened where it is not open yet, the
// cluster address taken after the duplicate address check, the role stored). A database that is
// still a standby was not activated: the takeover is not resumed, as the primary may serve
// again; nor is one that is no standby while the row says the activation never began (it is no
// conversion of this host's); one that does not say is asked again at the next start.
bool resume() {
    if (engine::onPrimaryHost()) return false;
    const QString stage = modACC::takeoverStage();
    if (!stage.startsWith(modACC::kTakeoverSwitch)) return false;
    const standbycheck::Answer found = standbycheck::askMounted();
    if (found.kind == standbycheck::Kind::Standby) {
        takeoverNotResumed(
            QStringLiteral("Takeover not finished !!!"),
            "!!! A takeover was under way when the program stopped, before this host's database "
            "was activated (" +
                found.said + "): it is not resumed. The old primary " + g::Config.REMOTE_IP +
                " may have stepped down on \"SWITCH\": check which host serves !!!",
            "check whether the old primary " + g::Config.REMOTE_IP +
                " still serves; if it stepped down, take over here with \"ms switch\".");
        trapStep(kResumeName, [] { modACC::storeTakeover(QString()); });
        return false;
    }
    if (found.kind == standbycheck::Kind::Unknown) {
        takeoverNotResumed(
            QStringLiteral("Takeover not finished !!!"),
            "!!! A takeover was under way when the program stopped, and this host's database "
            "does not say what it is (" +
                found.said + "): the takeover is not finished; asked again at the next start !!!",
            QStringLiteral("make this host's database answer, then start the program again: "
                           "it finishes the takeover."));
        return false;
    }
    if (!modACC::activatedHere(stage)) {
        takeoverNotResumed(
            QStringLiteral("Takeover not finished !!!"),
            "!!! A takeover was under way when the program stopped, before this host's "
            "activation began, and this host's database is no standby (" +
                found.said +
                "): it is not resumed, as this host did not convert it. Check which host serves "
                "before you rebuild the mirror !!!",
            standbycheck::rebuildStep());
        trapStep(kResumeName, [] { modACC::storeTakeover(QString()); });
        return false;
    }
    modLOG::LOG_FUNC("A takeover was under way when the program stopped (TAKEOVER " + stage +
                     "), and this host's database is no standby any more (" + found.said +
                     "): the role switch is finished");
    switchRole(modACC::stepDownOwed().isEmpty(), true);
    return engine::onPrimaryHost();
}

}  // namespace

int IsSetPupIP(const QString& address) {
    int result = -1;
    trapStep(kIsSetName, [&] {
        if (interfaceAddresses().contains(address.trimmed())) result = 1;
    });
    return result;
}

void SWITCH(bool primaryTold) {
    trapStep(kSwitchName, [primaryTold] { switchRole(primaryTold, false); });
}

bool resumeTakeover() {
    bool completed = false;
    trapStep(kResumeName, [&] { completed = resume(); });
    return completed;
}

bool networkBeyondPrimary(QString* verified) {
    bool reached = false;
    QString found = QStringLiteral("the default gateway could not be checked");
    trapStep(kWitnessName, [&] {
        const std::optional<platform::Gateway> gateway = platform::defaultGateway();
        if (!gateway) {
            found = QStringLiteral("no default gateway in this host's routing table");
            return;
        }
        if (gateway->address == g::Config.REMOTE_IP) {
            found = "the default gateway " + gateway->address + " is the primary host itself";
            return;
        }
        const int answer = execShell::ShellRun(
            {QStringLiteral("arping"), QStringLiteral("-q"), QStringLiteral("-f"),
             QStringLiteral("-c"), QString::number(kGatewaySeconds), QStringLiteral("-w"),
             QString::number(kGatewaySeconds), QStringLiteral("-I"), gateway->interface,
             gateway->address},
            kGatewayTimeoutMs);
        reached = answer == 0;
        found = "the default gateway " + gateway->address + " on " + gateway->interface +
                (reached ? QStringLiteral(" answered (arping)")
                         : " gave no answer within " + QString::number(kGatewaySeconds) +
                               " s (arping exit code " + QString::number(answer) + ")");
    });
    if (verified) *verified = found;
    return reached;
}

}  // namespace modSWITCH
