#include "standby_engine/modSWITCH.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "platform/Processes.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/archive_files.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/TextNumber.h"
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

const QRegularExpression& digitRuns() {
    static const QRegularExpression runs(QStringLiteral("[0-9]+"));
    return runs;
}

QString onPrimary(const QString& path) { return platform::peer_path(g::Config.REMOTE_IP, path); }

// Step 6: the online member with the highest sequence (the first listed among equals); 0 when
// none can be read.
std::pair<double, QString> currentMember() {
    double highest = 0;
    QString member;
    const std::vector<QString> members = primary::redo_log_files;
    for (int i = 0; i < std::min<int>(primary::redo_log_file_count, members.size()); ++i) {
        const QString path = onPrimary(members[i]);
        const double sequence = modTOOLS::fread_binary_seq(path);
        if (sequence > highest) {
            highest = sequence;
            member = path;
        }
    }
    return {highest, member};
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

// Step 9: each archive between the last copied one and the current member, by the first name
// in the primary's folder whose digit runs hold its sequence.
void copyMissingArchives(const QString& mirrorFolder, const QString& primaryFolder, double last,
                         double max) {
    const std::optional<archive_files::Listing> listing =
        archive_files::listFolder(primaryFolder, true);
    if (!listing || listing->error != 0) return;
    for (double n = last + 1; n < max; ++n) {
        for (const archive_files::Entry& entry : listing->entries) {
            if (!nameHoldsSequence(entry.name, n)) continue;
            modFileCopy::FileCopy(primaryFolder + "/" + entry.name,
                                  mirrorFolder + "/" + entry.name);
            break;
        }
    }
}

// Step 10: the current member copied as archive `max`, named after the newest archive; an
// existing file is never overwritten.
void copyCurrentMember(const QString& mirrorFolder, const QString& member, double last,
                       double max) {
    const QString newestName = archive_files::fileNameOf(mirror::newest_archive_file);
    const QString name = nameForSequence(newestName, last, max);
    if (name.isEmpty()) {
        modLOG::LOG_FUNC("No sequence " + textnumber::numberText(last) + " in " + newestName +
                         ": online redo not copied");
        return;
    }
    const QString target = mirrorFolder + "/" + name;
    if (archive_files::isOrdinaryFile(target).value_or(true)) {
        modLOG::LOG_FUNC("Copy " + member + "  -->  " + target + " refused: the file exists");
        return;
    }
    modFileCopy::FileCopy(member, target);
    modLOG::LOG_FUNC("Last Sequence: " + textnumber::numberText(max));
    modLOG::LOG_FUNC("Copy " + member + "  -->  " + target);
}

void rescueRedo() {
    modLOG::LOG_FUNC(QStringLiteral("Ping machine OK! TRY TO GET REDOLOGs"));
    const auto [max, member] = currentMember();
    const double last = lastCopiedSequence();
    if (mirror::newest_archive_file.isEmpty()) return;
    const QString mirrorFolder = guards::folderOf(mirror::newest_archive_file);
    const QString localFolder = guards::localPathOf(mirrorFolder);
    if (localFolder.isEmpty()) return;
    const QString primaryFolder = onPrimary(localFolder);
    copyMissingArchives(mirrorFolder, primaryFolder, last, max);
    if (max > last && !member.isEmpty()) copyCurrentMember(mirrorFolder, member, last, max);
}

void failed(const QString& text) {
    modLOG::LOG_FUNC(text);
    modSMTP::SendMail(QStringLiteral("ROLE SWITCH FAILED"), text);
    g::LastError = text;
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
           " polls, taken over anyway: " + address);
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

void switchRole() {
    if (engine::onPrimaryHost()) return;
    frm_MAIN_State& main = mainState();
    modLOG::LOG_FUNC(QStringLiteral("Perfom ROLE_SWITCH"));
    main.cmd_MAINTANACE_SWITCH.setBackColor(UiButton::kGreen);
    main.T_DBPing.setEnabled(false);
    main.T_SWITCH_LOG_TIMER.setEnabled(false);
    main.Timer1.setEnabled(false);
    main.T_SCHED.setEnabled(false);
    platform::pumpEvents();

    if (ping(g::Config.REMOTE_IP) == QLatin1String("OK")) trapStep(kSwitchName, rescueRedo);

    guards::noteMarkerTakenForActivation(QString());
    modTOOLS::uncheck_active(QString());
    g::Config.RecoveryDelay = QStringLiteral("0");
    mirror::mirror_activate(QStringLiteral("NO"));
    const bool activated = main.lbl_mirror_open_mode.caption() == openmode::kReadWrite;
    if (activated)
        modLOG::LOG_FUNC(QStringLiteral("MIRROR is activated !"));
    else
        failed("ROLE SWITCH FAILED: the mirror is not activated, open mode " +
               main.lbl_mirror_open_mode.caption());

    trapStep(kSwitchName, waitForPublicIp);
    modLOG::LOG_FUNC("Public IP on PRIMARY released : " + g::Config.PUBLIC_IP);
    trapStep(kSwitchName, [] { modACC::runAddressScript(true); });
    modLOG::LOG_FUNC("Public IP on NEW PRIMARY is set to : " + g::Config.PUBLIC_IP);
    trapStep(kSwitchName, startServices);
    modACC::ACC_Do(QStringLiteral("update CONFIG set VAL = 'PRIMARY' where VAR = 'ROLE'"));
    main.lbl_last_copied_log.setCaption(QStringLiteral("0"));
    main.lbl_primary_last_arc.setCaption(QStringLiteral("0"));
    main.lbl_mirror_last_arc.setCaption(QStringLiteral("0"));
    modACC::ACC_READ_CONFIG();
    if (activated) modLOG::LOG_FUNC(QStringLiteral("ROLE SWITCH is ready"));
    main.cmd_MAINTANACE_SWITCH.setBackColor(UiButton::kWhite);
    modTOOLS::uncheck_active(QString());
}

}  // namespace

bool nameHoldsSequence(const QString& name, double sequence) {
    for (auto runs = digitRuns().globalMatch(name); runs.hasNext();)
        if (textnumber::numberOf(runs.next().captured()) == sequence) return true;
    return false;
}

QString nameForSequence(const QString& name, double from, double to) {
    for (auto runs = digitRuns().globalMatch(name); runs.hasNext();) {
        const QRegularExpressionMatch run = runs.next();
        if (textnumber::numberOf(run.captured()) != from) continue;
        const QString digits = textnumber::numberText(to).rightJustified(run.capturedLength(), '0');
        return name.left(run.capturedStart()) + digits + name.mid(run.capturedEnd());
    }
    return QString();
}

int IsSetPupIP(const QString& address) {
    int result = -1;
    trapStep(kIsSetName, [&] {
        if (interfaceAddresses().contains(address.trimmed())) result = 1;
    });
    return result;
}

void SWITCH() { trapStep(kSwitchName, switchRole); }

}  // namespace modSWITCH
