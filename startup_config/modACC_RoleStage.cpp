#include <cmath>
#include <functional>
#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/NetworkAddresses.h"
#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/PortListening.h"
#include "startup_config/SettingValue.h"
#include "startup_config/TextNumber.h"
#include "startup_config/execShell.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"

namespace modACC {
namespace {

const QString kName = QStringLiteral("modACC.ACC_READ_CONFIG()");

// The port the text names; a text that is no port number throws the error the load reports.
quint16 portNumber(const QString& portText, const QString& key) {
    const double port = textnumber::toNumber(portText, key);
    if (port < 0 || port > 65535 || port != std::floor(port))
        throw DxError(dxerr::kInvalidArgument,
                      "Invalid port: " + key + " \"" + printable(portText) + "\"");
    return static_cast<quint16>(port);
}

// A port text that is no port leaves the socket's previous port in place, reported, and the
// socket listens there; a socket that never had a port stays closed rather than listening on
// whatever port the system picks, where no partner or browser would look for it.
void listenOn(ListeningSocket& socket, const QString& portText, const QString& key) {
    const bool hadPort = socket.localPort() != 0;
    if (!trapStep(kName, [&] { socket.setLocalPort(portNumber(portText, key)); }) && !hadPort) {
        socket.close();
        return;
    }
    PortListening::listen(socket, kName);
}

void stopTimer(WindowTimer& timer) {
    timer.setInterval(0);
    timer.setEnabled(false);
}

void armTimer(WindowTimer& timer, int interval) {
    timer.setInterval(interval);
    timer.setEnabled(true);
}

// Each row of the service list, in ascending position.
template <class Rule>
void forEachServiceRow(Rule&& rule) {
    g::SqlText = OperatorTables::kServicesForRole;
    std::shared_ptr<AccRecordset> rows = ACC_RS_FILL(g::SqlText);
    for (int i = 0; i < rows->recordCount(); ++i) {
        trapStep(kName, [&] {
            rows->moveTo(i);
            rule(rows->text(QStringLiteral("TYPE")), rows->text(QStringLiteral("CMD_START")));
        });
    }
}

void primarySteps() {
    frm_MAIN_State& main = mainState();
    // An address not added (refused, or this host's database not READ WRITE) has said why; it
    // is not reported as set.
    bool added = false;
    if (trapStep(kName, [&] { added = runAddressScript(true); }) && added)
        modLOG::LOG_FUNC("Public IP on PRIMARY is set to : " + g::Config.PUBLIC_IP);
    stopTimer(main.T_DBPing);
    stopTimer(main.T_SWITCH_LOG_TIMER);
    stopTimer(main.Timer1);
    main.T_SCHED.setEnabled(true);
    trapStep(kName, [&] {
        listenOn(main.wsPRIMARY, g::Config.SOCKET_PORT, QStringLiteral("SOCKET_PORT"));
    });
    main.frm_BUTTON.setVisible(false);
    platform::pumpEvents();
    forEachServiceRow(startServiceRow);
}

void showRecoveryDelay(frm_MAIN_State& main) {
    bool isNumber = false;
    const double delay = g::Config.RecoveryDelay.trimmed().toDouble(&isNumber);
    if (!isNumber) logError(kName, 13, QStringLiteral("Type mismatch"));
    // A delay that cannot be compared is shown as stored, as when it is above 0.
    if (!isNumber || delay > 0) {
        main.lbl_DELAYED.setCaption("Recovering delayed " + g::Config.RecoveryDelay +
                                    " minutes !!!");
        main.lbl_DELAYED.setVisible(true);
        main.cmd_RECOVER_TO.setEnabled(true);
    } else if (main.chk_recover.value() == 1) {
        main.cmd_RECOVER_TO.setEnabled(false);
    }
}

void mirrorSteps() {
    frm_MAIN_State& main = mainState();
    trapStep(kName, [] { runAddressScript(false); });
    modLOG::LOG_FUNC("Public IP released : " + g::Config.PUBLIC_IP);
    armTimer(main.T_DBPing, 10000);
    armTimer(main.T_SWITCH_LOG_TIMER, 1000);
    armTimer(main.Timer1, 1000);
    main.T_SCHED.setEnabled(true);
    main.frm_BUTTON.setVisible(true);
    trapStep(kName, [&] {
        listenOn(main.wsZIP, QString::number(frm_MAIN_State::zipReplyPort), QString());
    });
    if (settings::tempMirror(kName)) {
        main.chk_LogSwitch.setValue(0);
        main.lbl_ROLE_SWITCH.setVisible(true);
    } else {
        main.chk_LogSwitch.setValue(1);
    }
    showRecoveryDelay(main);
    main.lbl_ROLE_SWITCH.setVisible(!settings::roleSwitch(kName));
    platform::pumpEvents();
    forEachServiceRow(stopServiceRow);
}

// The mask as a prefix length; -1 for a mask that is not one run of ones.
int prefixLength(const QString& mask) {
    QHostAddress address;
    if (!QRegularExpression(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$")).match(mask).hasMatch() ||
        !address.setAddress(mask))
        return -1;
    const quint32 bits = address.toIPv4Address();
    int prefix = 0;
    while (prefix < 32 && (bits & (0x80000000u >> prefix))) ++prefix;
    const quint64 expected = prefix == 0 ? 0 : (0xFFFFFFFFull << (32 - prefix)) & 0xFFFFFFFFu;
    return bits == expected ? prefix : -1;
}

bool isIPv4(const QString& text) {
    QHostAddress address;
    return QRegularExpression(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"))
               .match(text)
               .hasMatch() &&
           address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

// An interface name as the kernel accepts it: no blanks, no "/", at most 15 characters.
bool isInterfaceName(const QString& name) {
    return QRegularExpression(QStringLiteral("^[A-Za-z0-9_.:@-]{1,15}$")).match(name).hasMatch();
}

// The address and interface of a setip script's add line; none for a script that holds none.
struct AddressLine {
    QString address;
    QString interface;
};

std::optional<AddressLine> addressLine(const QString& script) {
    static const QRegularExpression addLine(
        QStringLiteral("^address add ([0-9.]+)/[0-9]+ dev ([A-Za-z0-9_.:@-]+)$"),
        QRegularExpression::MultilineOption);
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QRegularExpressionMatch match = addLine.match(QString::fromUtf8(file.read(4096)));
    if (!match.hasMatch()) return std::nullopt;
    return AddressLine{match.captured(1), match.captured(2)};
}

// Whether the last add of the cluster address was refused because another host answered for
// it (or none could tell): the primary tries again at later loads and scheduler ticks.
bool addressRefused = false;

// Whether two primaries were last seen: this host PRIMARY with its database READ WRITE, and
// another host answering for the cluster address or the partner's database READ WRITE as well,
// each sign on its own. The alarm goes out once for each series, which lasts while either sign
// is seen, and once more when the partner's sign joins a series the address's began: only the
// partner's says which databases, and since when their writes may differ. The next step it
// asked for is cleared with the series.
bool twoPrimaries = false;
bool seenByAddress = false;
bool seenByPartner = false;
bool partnerAlarmed = false;
QString twoPrimariesStep;

void startDetached(const platform::ProcessSpec& spec) {
    QString error;
    if (!platform::processes().startDetached(spec, &error))
        throw DxError(dxerr::kFileNotFound, error);
}

// The open mode of a database that serves its clients.
const QLatin1String kReadWrite("READ WRITE");

std::function<QString()>& openModeReader() {
    static std::function<QString()> reader;
    return reader;
}

// This host's own database's open mode as it answers now; empty without an answer (or without
// a reader).
QString ownOpenMode() {
    const std::function<QString()>& reader = openModeReader();
    return reader ? reader() : QString();
}

// The cluster address draws the clients: it goes only to a host whose own database serves them.
// A host that still stores PRIMARY with its database down, mounted or read only says why it
// does not add it (at most once a minute) and adds it once the database opens READ WRITE.
bool databaseServes(const QString& address, const QString& mode) {
    if (mode == kReadWrite) return true;
    modLOG::LOG_FUNC(
        "Public IP " + address + " not on this host and not added: this host's database answers " +
            (mode.isEmpty() ? QStringLiteral("nothing") : "\"" + printable(mode) + "\"") +
            ", not READ WRITE",
        QStringLiteral("Public IP not added"));
    return false;
}

QString twoPrimariesAdvice() {
    return QStringLiteral(
        "Find which database the clients write to, keep it, and stop the program and the "
        "database of the other primary");
}

bool& signSeen(TwoPrimariesSign sign) {
    return sign == TwoPrimariesSign::Address ? seenByAddress : seenByPartner;
}

// The series ends when it no longer holds: neither sign is seen, this host's database is no
// longer READ WRITE, or this host is no longer the primary.
void endTwoPrimaries(const QString& why) {
    seenByAddress = false;
    seenByPartner = false;
    partnerAlarmed = false;
    if (!twoPrimaries) return;
    twoPrimaries = false;
    modLOG::LOG_FUNC("Two primaries no longer seen: " + why);
    if (RoleState::nextStep() == twoPrimariesStep) RoleState::setNextStep(QString());
    twoPrimariesStep.clear();
}

// Duplicate address detection as Linux does it: ARP probes from 0.0.0.0 for the address on
// its interface; a reply means another host holds it. arping ends at the first reply, or when
// its deadline has passed without one; the wait for it is bounded as well.
constexpr int kDetectionSeconds = 3;
constexpr int kDetectionTimeoutMs = 10000;

// arping's answer: 0 when no other host answers for the address, 1 when one does, anything
// else when that cannot be told.
int detectOtherHost(const AddressLine& line) {
    return execShell::ShellRun(
        {QStringLiteral("arping"), QStringLiteral("-D"), QStringLiteral("-q"), QStringLiteral("-c"),
         QStringLiteral("2"), QStringLiteral("-w"), QString::number(kDetectionSeconds),
         QStringLiteral("-I"), line.interface, line.address},
        kDetectionTimeoutMs);
}

QString answeredFor(const AddressLine& line) {
    return "another host answers for it on " + line.interface +
           " (duplicate address detection, arping -D, got a reply)";
}

// True, having raised the alarm, when another host answers for the address, or when that cannot
// be told: such an address is never added. The alarm and the error line under `procedure` go out
// once per refusal series; each refusal after them is a function-log line, at most one a minute.
// On the primary, whose database the caller found READ WRITE, another host answering means two
// primaries: that alarm says so in place of the refusal's own. `answered`, when given, tells
// whether another host answered.
bool refusedInUse(const AddressLine& line, const QString& procedure, bool* answered = nullptr) {
    const int answer = detectOtherHost(line);
    if (answered) *answered = answer == 1;
    if (answer == 0) {
        twoPrimariesNotSeen(TwoPrimariesSign::Address,
                            "no other host answers for the cluster address " + line.address);
        if (addressRefused)
            modLOG::LOG_FUNC("Public IP " + line.address + " added: no other host answers for it");
        addressRefused = false;
        return false;
    }
    const bool primary = g::Config.ROLE == QLatin1String("PRIMARY");
    QString text = "!!! Public IP " + line.address + " NOT set: " +
                   (answer == 1 ? answeredFor(line)
                                : "the duplicate address detection on " + line.interface +
                                      " (arping -D) gave no answer (exit code " +
                                      QString::number(answer) + ")");
    if (answer == 1 && primary)
        text += ", while this host " + g::Config.LOCAL_IP +
                " is PRIMARY with its database READ WRITE: TWO PRIMARIES. " + twoPrimariesAdvice();
    text += QStringLiteral(
        ". Not added; tried again at every load and every minute on the PRIMARY !!!");
    if (addressRefused)
        modLOG::LOG_FUNC(text, QStringLiteral("Public IP NOT set"));
    else
        logError(procedure, dxerr::kAddressInUse, text);
    if (answer == 1 && primary)
        raiseTwoPrimaries(TwoPrimariesSign::Address, QString(), text,
                          "the other host answering for the cluster address " + line.address);
    else if (!addressRefused)
        OperatorAlarm::raise("Public IP " + line.address + " in use !!!", text);
    addressRefused = true;
    return true;
}

// Most time an address script may take: ip ends at once, so the bound only catches one that hangs.
constexpr int kAddressScriptTimeoutMs = 10000;

// Runs `ip -batch` on the script and waits for its end, so that what the load says next (whether
// this host holds the cluster address) is what the script made so. Its exit code; -1 when it did
// not run to its end.
int runIpBatch(const QString& script) {
    return execShell::ShellRun({QStringLiteral("ip"), QStringLiteral("-batch"), script},
                               kAddressScriptTimeoutMs);
}

// Adds the address the script names, then announces it with a gratuitous ARP: neighbours learn
// the new owner of an added address only from one; its address and interface are those the
// script itself names. True when the address is on this host once the script has ended (ip
// refuses to add an address the interface holds already); otherwise the function log says why,
// at most once a minute.
bool addAddress(const QString& script, const AddressLine& line) {
    const int exitCode = runIpBatch(script);
    if (exitCode == 0) {
        startDetached({QStringLiteral("arping"),
                       {QStringLiteral("-U"), QStringLiteral("-c"), QStringLiteral("3"),
                        QStringLiteral("-I"), line.interface, line.address}});
        return true;
    }
    if (platform::holdsAddress(line.address)) return true;
    modLOG::LOG_FUNC("Public IP " + line.address + " not added: ip -batch " + script +
                         (exitCode < 0 ? QStringLiteral(" did not run to its end")
                                       : " ended with exit code " + QString::number(exitCode)),
                     QStringLiteral("Public IP not added"));
    return false;
}

// Replaces the script whole or not at all: the new text goes to a temporary file of the same
// folder that is renamed over the old one, so a failed write never leaves a cut or empty script.
void writeScript(const QString& path, const QString& line) {
    const QByteArray text = line.toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.commit())
        throw DxError(dxerr::kPathNotFound, "Cannot write " + path + ": " + file.errorString());
}

}  // namespace

QString setipScriptPath() {
    return platform::subFolder("IP-SWITCH") + "setip" + g::Config.LOCAL_SID + ".txt";
}

QString unsetipScriptPath() {
    return platform::subFolder("IP-SWITCH") + "unsetip" + g::Config.LOCAL_SID + ".txt";
}

void setOpenModeReader(std::function<QString()> reader) { openModeReader() = std::move(reader); }

bool runAddressScript(bool add, bool* refused) {
    if (refused) *refused = false;
    if (!add) {
        // Released: nothing is waiting to be added any more, and this host is no primary.
        addressRefused = false;
        endTwoPrimaries(QStringLiteral("this host released the cluster address"));
        runIpBatch(unsetipScriptPath());
        return true;
    }
    const QString script = setipScriptPath();
    const std::optional<AddressLine> line = addressLine(script);
    if (!line) {
        // No address this program wrote: "ip" reports what the file holds (or that it is
        // missing) on its own.
        return runIpBatch(script) == 0;
    }
    if (!platform::holdsAddress(line->address)) {
        if (!databaseServes(line->address, ownOpenMode())) return false;
        if (refusedInUse(*line, QStringLiteral("modACC.runAddressScript()"))) {
            if (refused) *refused = true;
            return false;
        }
    }
    return addAddress(script, *line);
}

void checkClusterAddress(AddressSeen* seen) {
    AddressSeen ignored;
    AddressSeen& found = seen ? *seen : ignored;
    found = AddressSeen{};
    if (g::Config.ROLE != QLatin1String("PRIMARY")) return;
    const QString script = setipScriptPath();
    const std::optional<AddressLine> line = addressLine(script);
    if (!line) return;
    const bool here = platform::holdsAddress(line->address);
    const QString mode = ownOpenMode();
    if (mode != kReadWrite) {
        // A database that gave no answer says nothing of what the clients reach.
        if (!mode.isEmpty())
            endTwoPrimaries("this host's database answers \"" + printable(mode) +
                            "\", not READ WRITE");
        if (!here) databaseServes(line->address, mode);
        return;
    }
    found.primaryServes = true;
    // Not only after a refusal: an address this host held and lost (a network restart, an "ip
    // address del") is added again as well, once no other host answers for it.
    if (!here) {
        if (refusedInUse(*line, QStringLiteral("modACC.checkClusterAddress()"),
                         &found.otherHostAnswers))
            return;
        addAddress(script, *line);
        return;
    }
    // Held here: another host that answers for it as well is a second primary (a host cut off
    // during a failover and back with the address, neither told to step down).
    const int answer = detectOtherHost(*line);
    found.otherHostAnswers = answer == 1;
    if (answer == 0) {
        twoPrimariesNotSeen(TwoPrimariesSign::Address,
                            "no other host answers for the cluster address " + line->address);
    } else if (answer == 1) {
        raiseTwoPrimaries(TwoPrimariesSign::Address, QStringLiteral("modACC.checkClusterAddress()"),
                          "!!! TWO PRIMARIES: " + answeredFor(*line) + " as this host " +
                              g::Config.LOCAL_IP +
                              " does, which is PRIMARY with its database "
                              "READ WRITE. " +
                              twoPrimariesAdvice() + " !!!",
                          "the other host answering for the cluster address " + line->address);
    }
}

void raiseTwoPrimaries(TwoPrimariesSign sign, const QString& procedure, const QString& text,
                       const QString& other) {
    signSeen(sign) = true;
    const bool partnerNews = sign == TwoPrimariesSign::Partner && !partnerAlarmed;
    if (sign == TwoPrimariesSign::Partner) partnerAlarmed = true;
    if (twoPrimaries && !partnerNews) {
        if (!procedure.isEmpty()) modLOG::LOG_FUNC(text, QStringLiteral("TWO PRIMARIES"));
        return;
    }
    if (!procedure.isEmpty()) logError(procedure, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("Two primaries !!!"), text);
    if (twoPrimaries) return;
    twoPrimaries = true;
    twoPrimariesStep =
        "two primaries: find which database the clients write to (this host's, or "
        "that of " +
        other + "), keep it, and stop the program and the database of the other.";
    RoleState::setNextStep(twoPrimariesStep);
}

void twoPrimariesNotSeen(TwoPrimariesSign sign, const QString& why) {
    signSeen(sign) = false;
    if (!seenByAddress && !seenByPartner) endTwoPrimaries(why);
}

void forgetClusterAddressState() {
    addressRefused = false;
    twoPrimaries = false;
    seenByAddress = false;
    seenByPartner = false;
    partnerAlarmed = false;
    twoPrimariesStep.clear();
    openModeReader() = nullptr;
}

void writeAddressScripts(const QString& subnetMask, const QString& lanName) {
    const QString sid = g::Config.LOCAL_SID;
    if (sid.contains('/') || sid == QLatin1String("..") || sid == QLatin1String("."))
        throw DxError(dxerr::kInvalidArgument, "Invalid LOCAL_SID for a file name: " + sid);
    const int prefix = prefixLength(subnetMask);
    // Only checked values reach the scripts: a wrong one would let the file say something else.
    // Without them (a load that could not read its settings among others) the scripts of the
    // last good load stay, so a later step-down still releases the address.
    if (prefix < 0 || !isIPv4(g::Config.PUBLIC_IP) || !isInterfaceName(lanName))
        throw DxError(dxerr::kInvalidArgument, "Invalid cluster address settings (PUBLIC_IP '" +
                                                   printable(g::Config.PUBLIC_IP) +
                                                   "', SUBNET_MASK '" + printable(subnetMask) +
                                                   "', LAN_NAME '" + printable(lanName) +
                                                   "'): address scripts kept");
    const QString target = g::Config.PUBLIC_IP + "/" + QString::number(prefix) + " dev " + lanName;
    writeScript(setipScriptPath(), "address add " + target + "\n");
    writeScript(unsetipScriptPath(), "address del " + target + "\n");
}

void startServiceRow(const QString& type, const QString& command) {
    using OperatorTables::ServiceType;
    if (OperatorTables::serviceTypeOf(type) == ServiceType::Program) {
        if (modTOOLS::IsEXERunning(command)) return;
        const QStringList words = QProcess::splitCommand(command);
        if (words.isEmpty()) return;
        platform::ProcessSpec spec{words.front(), words.mid(1), {}, true};
        QString error;
        if (!platform::processes().startDetached(spec, &error))
            throw DxError(dxerr::kFileNotFound, error);
    } else if (OperatorTables::serviceTypeOf(type) == ServiceType::Service) {
        execShell::ShellRun(
            {QStringLiteral("systemctl"), QStringLiteral("start"), QStringLiteral("--"), command});
    }
}

void stopServiceRow(const QString& type, const QString& command) {
    using OperatorTables::ServiceType;
    if (OperatorTables::serviceTypeOf(type) == ServiceType::Program) {
        modLOG::LOG_FUNC("Stop program: " + command);
        // Only the processes started from this whole command line, never every process of
        // the same program (every shell for "sh /opt/x/app.sh").
        if (platform::resolveCommand(command).program.isEmpty()) return;
        platform::processes().terminateByCommandLine(command);
        platform::processes().terminateByCommandLine(command);
    } else if (OperatorTables::serviceTypeOf(type) == ServiceType::Service) {
        modLOG::LOG_FUNC("Stop service: " + command);
        execShell::ShellRun(
            {QStringLiteral("systemctl"), QStringLiteral("stop"), QStringLiteral("--"), command});
        platform::clock().serveEventsFor(10000);
    }
}

void applyRole(const QString& subnetMask, const QString& lanName) {
    frm_MAIN_State& main = mainState();
    main.lbl_ROLE.setCaption(g::Config.ROLE);
    RoleState::applied(g::Config.ROLE);
    main.lbl_DELAYED.setVisible(false);
    main.lbl_ROLE_SWITCH.setVisible(false);
    trapStep(kName, [&] { listenOn(main.wsWEB, g::Config.WEB_PORT, QStringLiteral("WEB_PORT")); });
    // The role steps run the scripts of the previous load (so a changed address is released as
    // it was set). A first load has none: without them a new primary would not take the
    // cluster address until its settings were read again.
    if (!QFileInfo::exists(setipScriptPath()) || !QFileInfo::exists(unsetipScriptPath()))
        trapStep(kName, [&] { writeAddressScripts(subnetMask, lanName); });
    if (g::Config.ROLE == QLatin1String("PRIMARY"))
        primarySteps();
    else
        mirrorSteps();
    trapStep(kName, [&] { writeAddressScripts(subnetMask, lanName); });
}

}  // namespace modACC
