#include "tests/e2e/pair/DemoPair.h"

#include <string.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>

#include "tests/e2e/pair/Command.h"

using pairsetup::runCommand;

namespace {

const char* const kLoopbackAddresses[] = {"127.0.0.2", "127.0.0.3"};
const char* const kLoopbackCluster = "127.0.0.10";
const QString kRunPrefix = QStringLiteral("/tmp/dxpair-");
const QString kSid = QStringLiteral("ORCL");
const QString kHostNames[] = {QStringLiteral("primary"), QStringLiteral("mirror")};
constexpr int kStopGraceMs = 30000;
// The record in a run folder of where the run's logs are kept, and how much of it is read.
const QString kKeptLogsRecord = QStringLiteral("kept-logs.json");
constexpr qint64 kKeptLogsRecordBytes = 64 * 1024;

// Mounts the host's tree onto the common path and every host's tree onto /net, then becomes
// the program: its process id stays the one QProcess knows.
const QString kEnterHost = QStringLiteral(
    "mount --bind \"$1\" \"$2\" && mount --bind \"$3\" /net && shift 3 && exec \"$@\"");

// The simulated listeners are not reached over the network: the fault on the database of the
// host (PRIM on the first primary, STBY on the first mirror) stops their traffic with every
// other host, both ways, as the pulled cable does the rest.
QStringList cutOffFault(DemoPair::Host host, bool cut) {
    return {cut ? "fault" : "clear", host == DemoPair::Primary ? "PRIM" : "STBY", "cut-off"};
}

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeExecutable(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) return false;
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace('\'', QStringLiteral("'\\''"));
    return '\'' + quoted + '\'';
}

// Copies those of `sources` that exist into the folder `kept`, made when missing; empty on
// success, otherwise what failed.
QString copyLogs(const QString& kept, const QStringList& sources) {
    if (!QDir().mkpath(kept)) return "cannot make " + kept;
    QStringList existing;
    for (const QString& source : sources)
        if (QFileInfo::exists(source)) existing << source;
    if (existing.isEmpty()) return QString();
    const pairsetup::CommandResult copied = runCommand("cp", QStringList{"-a"} + existing << kept);
    return copied.ok ? QString() : "copy into " + kept + ": " + copied.output;
}

// Copies the logs of an ended run into the folder its record names; true when they are there, or
// when it recorded none. The run folders lie in /tmp, open to every user: only a record this
// user wrote, in a run folder of this user, is followed, and only for files of that run folder.
bool keepLogsOfEndedRun(const QString& run) {
    const QFileInfo record(run + "/" + kKeptLogsRecord);
    if (!record.exists()) return true;
    const uint user = ::geteuid();
    if (QFileInfo(run).ownerId() != user || record.ownerId() != user || record.isSymLink())
        return true;
    QFile file(record.filePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QJsonObject kept = QJsonDocument::fromJson(file.read(kKeptLogsRecordBytes)).object();
    const QString folder = kept.value("folder").toString();
    if (folder.isEmpty()) return true;
    bool copied = true;
    for (const QString& host : kHostNames) {
        QStringList sources;
        for (const QJsonValue& source : kept.value("hosts").toObject().value(host).toArray())
            if (source.toString().startsWith(run + "/")) sources << source.toString();
        copied = copyLogs(folder + "/" + host, sources).isEmpty() && copied;
    }
    return copied;
}

// A port nothing listens on at this moment.
QString freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return QString::number(probe.serverPort());
}

}  // namespace

DemoPair::DemoPair(Options options)
    : options_(std::move(options)), run_(kRunPrefix + QString::number(getpid())) {
    if (options_.freePorts) {
        socketPort_ = freePort();
        for (QString& port : webPorts_) port = freePort();
    } else {
        socketPort_ = QStringLiteral("49160");
        // Both hosts listen on all their addresses; on one machine they need two ports.
        webPorts_[Primary] = QStringLiteral("8080");
        webPorts_[Mirror] =
            options_.mode == Mode::Namespaces ? QStringLiteral("8080") : QStringLiteral("8081");
    }
    if (options_.mode == Mode::Namespaces)
        network_ = std::make_unique<PairNetwork>(options_.reachFromHost);
}

DemoPair::~DemoPair() {
    stop(Primary);
    stop(Mirror);
    network_.reset();
    QDir(run_).removeRecursively();
}

QString DemoPair::address(Host host) const {
    if (options_.mode == Mode::Namespaces) return network_->address(PairNetwork::Host(host));
    return QString::fromLatin1(kLoopbackAddresses[host]);
}

QString DemoPair::hostTree(Host host) const {
    return run_ + "/roots/" + address(host) + hostPath();
}

QString DemoPair::configDatabase(Host host) const {
    return onHost(
        host, programFolder() + "/CONFIG/" + InstallFinish::databaseName(kHostNames[host], kSid));
}

QString DemoPair::seenBy(Host host, const QString& path) const {
    if (options_.mode == Mode::Namespaces && running(host))
        return "/proc/" + QString::number(processes_[host]->processId()) + "/root" + path;
    return onHost(host, path);
}

QString DemoPair::onHost(Host host, const QString& path) const {
    if (path == hostPath() || path.startsWith(hostPath() + "/"))
        return hostTree(host) + path.mid(hostPath().size());
    return path;
}

QString DemoPair::logs(Host host) const {
    QString text;
    QDirIterator files(onHost(host, programFolder() + "/LOG"), QDir::Files);
    while (files.hasNext()) text += readFile(files.next());
    return text;
}

QString DemoPair::logTails(Host host, int characters) const {
    QString text;
    // The names begin with the ISO date: in name order the days follow one another.
    const QDir folder(onHost(host, programFolder() + "/LOG"));
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name))
        text += "== " + file.fileName() + " ==\n" + readFile(file.filePath()).right(characters);
    // The database's own account of what it was asked to do.
    const QString alert = onHost(host, hostPath() + "/u01/admin/ORCL/bdump/alert_ORCL.log");
    if (QFileInfo::exists(alert))
        text += "== alert_ORCL.log ==\n" + readFile(alert).right(characters);
    return text;
}

QString DemoPair::storedConfig(Host host, const QString& key) const {
    return pairsetup::readConfigValue(configDatabase(host), key);
}

QString DemoPair::recordedCalls() const { return readFile(run_ + "/bin/calls.txt"); }

QString DemoPair::programErrors(Host host) const {
    return readFile(run_ + "/" + kHostNames[host] + ".err");
}

QString DemoPair::howItEnded(Host host) const {
    if (!processes_[host] || running(host)) return QString();
    const QProcess& process = *processes_[host];
    // The process QProcess started becomes the program (kEnterHost execs it): its end is the
    // program's. For a process a signal ended, the exit code is the signal's number.
    QString ended;
    if (process.exitStatus() == QProcess::NormalExit) {
        ended = "exit code " + QString::number(process.exitCode());
    } else {
        const int signal = process.exitCode();
        const char* name = ::sigabbrev_np(signal);
        ended = "killed by signal " + QString::number(signal) +
                (name ? QString(" (SIG") + name + ")" : QString());
    }
    // The error logs' names begin with the ISO date: the last in name order is the newest.
    const QDir folder(onHost(host, programFolder() + "/LOG"));
    const QStringList logs = folder.entryList({"*_E-R-R-O-R.log"}, QDir::Files, QDir::Name);
    QStringList lines;
    if (!logs.isEmpty())
        lines = readFile(folder.filePath(logs.last())).split('\n', Qt::SkipEmptyParts);
    return ended + (lines.isEmpty() ? QStringLiteral(", no line in its error log")
                                    : ", its last error line: " + lines.last().left(2000));
}

QString DemoPair::writeStubs() const {
    QStringList tools{QStringLiteral("systemctl")};
    if (options_.mode == Mode::Loopback) tools << QStringLiteral("ip") << QStringLiteral("arping");
    for (const QString& tool : tools) {
        const QString text =
            "#!/bin/sh\necho \"" + tool + " $*\" >> " + shellQuoted(run_ + "/bin/calls.txt") + "\n";
        if (!writeExecutable(run_ + "/bin/" + tool, text)) return "cannot write the stub " + tool;
    }
    return QString();
}

QString DemoPair::stageTree(Host host) const {
    const QString app = hostTree(host) + "/app";
    if (!QDir().mkpath(app)) return "cannot make " + app;
    const pairsetup::CommandResult copied =
        runCommand("cp", {"-a", QStringLiteral(DUPLANEXIS_APP_DIR) + "/.", app});
    if (!copied.ok) return "copy of the program folder: " + copied.output;
    InstallFinish::Values v;
    v.primaryHost = kHostNames[Primary];
    v.mirrorHost = kHostNames[Mirror];
    v.primaryIp = address(Primary);
    v.mirrorIp = address(Mirror);
    v.lanName = v.mirrorLanName =
        options_.mode == Mode::Namespaces ? QString(PairNetwork::kInterface) : QString("lo");
    v.publicIp = options_.mode == Mode::Namespaces ? network_->clusterAddress()
                                                   : QString::fromLatin1(kLoopbackCluster);
    v.socketPort = socketPort_;
    v.webPort = webPorts_[host];
    v.oraHome = QStringLiteral(DUPLANEXIS_SIM_ORACLE_HOME_DIR);
    v.sid = kSid;
    v.sysPass = QStringLiteral("sys");
    v.systemPass = QStringLiteral("manager");
    v.alertLog = hostPath() + "/u01/admin/ORCL/bdump/alert_ORCL.log";
    v.traceLog = hostPath() + "/u01/admin/ORCL/bdump";
    v.initOra = hostPath() + "/oracle/dbs/initORCL.ora";
    // Each host's own alias names its own database; the setup's automatic role switch is
    // switched on, as the demonstration is about it.
    pairsetup::ConfigRows changes = {
        {"LOCAL_TNS", host == Primary ? "PRIM_TNS" : "STBY_TNS"},
        {"REMOTE_TNS", host == Primary ? "STBY_TNS" : "PRIM_TNS"},
        {"ROLE_SWITCH", "true"},
    };
    changes.insert(changes.end(), options_.changes.begin(), options_.changes.end());
    return pairsetup::writeConfigDatabase(
        QStringLiteral(DUPLANEXIS_APP_DIR) + "/CONFIG/install",
        app + "/CONFIG/" + InstallFinish::databaseName(kHostNames[host], kSid), v, host == Mirror,
        changes);
}

QString DemoPair::prepare() {
    if (network_ && !network_->error().isEmpty()) return network_->error();
    for (const QString& folder : {run_ + "/bin", run_ + "/simstate", hostPath()})
        if (!QDir().mkpath(folder)) return "cannot make " + folder;
    if (options_.mode == Mode::Namespaces && !QDir().mkpath("/net"))
        return QStringLiteral("cannot make /net");
    if (const QString failed = writeStubs(); !failed.isEmpty()) return failed;
    QStringList owner;
    if (!options_.instanceOwner.isEmpty()) {
        owner = QStringList{"--owner", options_.instanceOwner};
        // The instances, as another user, reach their files below the run folder.
        if (!QFile::setPermissions(run_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther))
            return "cannot open " + run_ + " to the instances' owner";
    }
    QStringList release;
    if (!options_.release.isEmpty()) release = QStringList{"--version", options_.release};
    const QStringList standby =
        options_.withoutStandby ? QStringList{"--standby-stage", "empty"} : QStringList();
    const QString created = simctl(QStringList{"create-pair",
                                               "--sid",
                                               kSid,
                                               "--primary",
                                               "PRIM",
                                               "--primary-host",
                                               address(Primary),
                                               "--standby",
                                               "STBY",
                                               "--standby-host",
                                               address(Mirror),
                                               "--primary-alias",
                                               "PRIM_TNS",
                                               "--standby-alias",
                                               "STBY_TNS",
                                               "--sys-password",
                                               "sys",
                                               "--system-password",
                                               "manager",
                                               "--state-root",
                                               run_ + "/simstate",
                                               "--oracle-home",
                                               hostPath() + "/oracle",
                                               "--base",
                                               hostPath() + "/u01"} +
                                   owner + release + standby);
    if (created.startsWith("FAILED:")) return "simctl create-pair: " + created;
    const QString timeout =
        simctl({"connect-timeout", QString::number(options_.connectTimeoutSeconds)});
    if (timeout.startsWith("FAILED:")) return "simctl connect-timeout: " + timeout;
    for (Host host : {Primary, Mirror})
        if (const QString failed = stageTree(host); !failed.isEmpty()) return failed;
    return QString();
}

QProcessEnvironment DemoPair::environment(Host host) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DUPLANEXIS_PEER_ROOT");
    if (!options_.windows) env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DUPLANEXIS_SIM_CONFIG", run_ + "/sim.conf");
    env.insert("DUPLANEXIS_SIM_HOST", address(host));
    env.insert("PATH", run_ + "/bin:" + env.value("PATH"));
    if (options_.redoBytes > 0)
        env.insert("DUPLANEXIS_SIM_REDO_BYTES", QString::number(options_.redoBytes));
    if (options_.mode == Mode::Loopback) env.insert("DUPLANEXIS_PEER_ROOT", run_ + "/roots");
    return env;
}

QString DemoPair::start(Host host) {
    if (running(host)) return QString();
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment(host));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(run_ + "/" + kHostNames[host] + ".out", QIODevice::Append);
    process->setStandardErrorFile(run_ + "/" + kHostNames[host] + ".err", QIODevice::Append);
    const QString config = InstallFinish::databaseName(kHostNames[host], kSid);
    if (options_.mode == Mode::Namespaces) {
        process->start(
            "ip", {"netns", "exec", network_->nameOf(PairNetwork::Host(host)), "unshare", "-m",
                   "--propagation", "private", "/bin/sh", "-c", kEnterHost, "sh", hostTree(host),
                   hostPath(), run_ + "/roots", programFolder() + "/Duplanexis", config});
    } else {
        process->start(hostTree(host) + "/app/Duplanexis", {config});
    }
    if (!process->waitForStarted(60000)) return "start of Duplanexis: " + process->errorString();
    processes_[host] = std::move(process);
    return QString();
}

bool DemoPair::running(Host host) const {
    return processes_[host] && processes_[host]->state() != QProcess::NotRunning;
}

std::optional<int> DemoPair::waitForExit(Host host, int ms) {
    if (!processes_[host]) return std::nullopt;
    QProcess& process = *processes_[host];
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(ms))
        return std::nullopt;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void DemoPair::stop(Host host) {
    if (!processes_[host]) return;
    QProcess& process = *processes_[host];
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(kStopGraceMs)) {
            process.kill();
            process.waitForFinished(kStopGraceMs);
        }
    }
    processes_[host].reset();
}

QString DemoPair::simctl(const QStringList& arguments) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DUPLANEXIS_PEER_ROOT", run_ + "/roots");
    env.insert("DUPLANEXIS_SIM_HOST", address(Mirror));
    if (options_.redoBytes > 0)
        env.insert("DUPLANEXIS_SIM_REDO_BYTES", QString::number(options_.redoBytes));
    const pairsetup::CommandResult result =
        runCommand(QStringLiteral(DUPLANEXIS_SIMCTL),
                   QStringList{"--config", run_ + "/sim.conf"} + arguments, env);
    return result.ok ? result.output : "FAILED:" + result.output;
}

QString DemoPair::show(const QString& db, const QString& key) const {
    for (const QString& line : simctl({"show", db}).split('\n'))
        if (line.startsWith(key + "=")) return line.mid(key.size() + 1);
    return QString();
}

QString DemoPair::sqlplus(Host host, const QString& logon, const QString& statements) const {
    const QString script = run_ + "/" + kHostNames[host] + "-sqlplus.sql";
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(("connect " + logon + "\n" + statements + "\nexit\n").toUtf8()) < 0)
        return "FAILED:cannot write " + script;
    file.close();
    // The host's files through the peer root, as simctl reaches them from outside its namespace.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DUPLANEXIS_PEER_ROOT", run_ + "/roots");
    env.insert("DUPLANEXIS_SIM_CONFIG", run_ + "/sim.conf");
    env.insert("DUPLANEXIS_SIM_HOST", address(host));
    env.insert("ORACLE_HOME", QStringLiteral(DUPLANEXIS_SIM_ORACLE_HOME_DIR));
    env.insert("ORACLE_SID", kSid);
    const pairsetup::CommandResult result =
        runCommand(QStringLiteral(DUPLANEXIS_SIM_ORACLE_HOME_DIR) + "/bin/sqlplus",
                   {"-s", "/nolog", "@" + script}, env);
    return result.ok ? result.output : "FAILED:" + result.output;
}

QString DemoPair::stopDatabaseCommand() const { return simctlCommand({"fault", "PRIM", "down"}); }

QString DemoPair::simctlCommand(const QStringList& arguments) const {
    return "DUPLANEXIS_PEER_ROOT=" + run_ + "/roots " +
           pairsetup::commandLine(QStringLiteral(DUPLANEXIS_SIMCTL),
                                  QStringList{"--config", run_ + "/sim.conf"} + arguments);
}

QString DemoPair::setCutOff(Host host, bool cut) {
    if (network_ && !network_->setConnected(PairNetwork::Host(host), !cut))
        return "ip " + network_->connectArguments(PairNetwork::Host(host), !cut).join(' ');
    const QString fault = simctl(cutOffFault(host, cut));
    return fault.startsWith("FAILED:") ? "simctl: " + fault : QString();
}

QString DemoPair::cutOffCommand(Host host, bool cut) const {
    const QString fault = simctlCommand(cutOffFault(host, cut));
    if (!network_) return fault;
    return pairsetup::commandLine("ip", network_->connectArguments(PairNetwork::Host(host), !cut)) +
           " && " + fault;
}

QString DemoPair::selfCheckCommand(Host host) const {
    const QProcessEnvironment env = environment(host);
    QStringList words = {QStringLiteral("env"), "QT_QPA_PLATFORM=offscreen"};
    for (const char* name :
         {"DUPLANEXIS_SIM_CONFIG", "DUPLANEXIS_SIM_HOST", "DUPLANEXIS_PEER_ROOT"})
        if (env.contains(name)) words << QString(name) + "=" + shellQuoted(env.value(name));
    // Namespaced, the program runs in the host's network and mount namespaces, where its
    // program folder lies at the common path.
    const bool inNamespaces = options_.mode == Mode::Namespaces && running(host);
    if (inNamespaces)
        words = QStringList{"nsenter", "-t", QString::number(processes_[host]->processId()), "-m",
                            "-n"} +
                words;
    words << (inNamespaces ? programFolder() : onHost(host, programFolder())) + "/Duplanexis"
          << "-check_config";
    return words.join(' ');
}

QStringList DemoPair::logSources(Host host) const {
    return {onHost(host, programFolder() + "/LOG"), selfCheckReport(host),
            run_ + "/" + kHostNames[host] + ".out", run_ + "/" + kHostNames[host] + ".err"};
}

QString DemoPair::keepLogs(const QString& folder) const {
    QStringList failures;
    for (Host host : {Primary, Mirror})
        if (const QString failed = copyLogs(folder + "/" + kHostNames[host], logSources(host));
            !failed.isEmpty())
            failures << failed;
    return failures.join("; ");
}

QString DemoPair::recordKeptLogs(const QString& folder) const {
    QJsonObject hosts;
    for (Host host : {Primary, Mirror})
        hosts.insert(kHostNames[host], QJsonArray::fromStringList(logSources(host)));
    const QJsonObject record{{"folder", folder}, {"hosts", hosts}};
    QSaveFile file(run_ + "/" + kKeptLogsRecord);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(record).toJson()) < 0 ||
        !file.commit())
        return "cannot write " + file.fileName();
    return QString();
}

QString DemoPair::runOnHost(Host host, const QStringList& command) const {
    if (command.isEmpty()) return QStringLiteral("FAILED:no command");
    pairsetup::CommandResult result;
    if (options_.mode == Mode::Namespaces && running(host))
        result = runCommand(
            "nsenter",
            QStringList{"-t", QString::number(processes_[host]->processId()), "-m", "-n", "--"} +
                command);
    else
        result = runCommand(command.front(), command.mid(1));
    return result.ok ? result.output : "FAILED:" + result.output;
}

void DemoPair::removeLeftovers() {
    PairNetwork::removeLeftovers();
    static const QRegularExpression runFolder(QStringLiteral("^dxpair-(\\d+)$"));
    const QStringList folders = QDir("/tmp").entryList({"dxpair-*"}, QDir::Dirs);
    for (const QString& name : folders) {
        const QRegularExpressionMatch match = runFolder.match(name);
        if (match.hasMatch() && match.captured(1).toLongLong() != getpid() &&
            !QDir("/proc/" + match.captured(1)).exists() && keepLogsOfEndedRun("/tmp/" + name))
            QDir("/tmp/" + name).removeRecursively();
    }
}
