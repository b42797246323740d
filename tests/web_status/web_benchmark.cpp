// Status page latency of a running mirror while it ships archives, against a static responder
// measured in the same run. Run by hand; it asserts nothing.
//
//   web_status_benchmark [requests per second] [seconds]        (default 50 20)
//
// Two real Duplanexis processes run headless against the simulated pair, as the two-host test
// starts them (primary on 127.0.0.2, mirror on 127.0.0.3, a forced log switch every second so
// the mirror keeps shipping and applying). Once the mirror has applied its first archives, the
// requests go out on a fixed schedule, one "GET /" to the mirror's WEB_PORT per slot, each
// followed by a picture from the same server (the intake without the page build) and by the
// page request to the peer: this program run again as a static responder that answers every
// request with a reply of the page's size. A slot whose requests overrun it delays the next. Each
// latency runs from the connect to the server's close, so it holds the whole exchange.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "startup_config/SqliteDb.h"

namespace {

constexpr int kWaitMs = 180000;
const char* const kPrimaryIp = "127.0.0.2";
const char* const kMirrorIp = "127.0.0.3";

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(source, target);
    }
}

// The static peer: answers every request, once its header has come, with `size` bytes after a
// fixed header, and closes.
int runStaticResponder(quint16 port, int size) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, port)) return 1;
    const QByteArray reply =
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\n\r\n" +
        QByteArray(size, 'x');
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, [socket, received, &reply] {
                received->append(socket->readAll());
                if (!received->contains("\r\n\r\n")) return;
                socket->write(reply);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// One exchange; its latency in ms and the reply's size, or -1 when it failed.
double fetch(const QHostAddress& host, quint16 port, qsizetype* size,
             const QByteArray& target = "/") {
    QElapsedTimer elapsed;
    elapsed.start();
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(10000)) return -1;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: bench\r\n\r\n");
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        reply += socket.readAll();
    reply += socket.readAll();
    if (size) *size = reply.size();
    if (!reply.startsWith("HTTP/1.1 200 OK")) return -1;
    return elapsed.nsecsElapsed() / 1e6;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(share * (values.size() - 1) + 0.5));
    return values[index];
}

class Pair {
  public:
    Pair() {
        QDir().mkpath(peers());
        QDir().mkpath(stubs());
        for (const char* tool : {"ip", "arping", "systemctl"}) {
            QFile stub(stubs() + "/" + tool);
            stub.open(QIODevice::WriteOnly);
            stub.write("#!/bin/sh\nexit 0\n");
            stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    bool create() {
        const QString out = simctl({"create-pair",
                                    "--sid",
                                    "ORCL",
                                    "--primary",
                                    "PRIM",
                                    "--primary-host",
                                    kPrimaryIp,
                                    "--standby",
                                    "STBY",
                                    "--standby-host",
                                    kMirrorIp,
                                    "--primary-alias",
                                    "PRIM_TNS",
                                    "--standby-alias",
                                    "STBY_TNS",
                                    "--sys-password",
                                    "sys",
                                    "--system-password",
                                    "manager",
                                    "--state-root",
                                    root.path() + "/simstate"});
        if (out.startsWith("FAILED:")) {
            std::fprintf(stderr, "%s\n", qPrintable(out));
            return false;
        }
        const QString socketPort = QString::number(freePort());
        configure("primary", "PRIMARY", kPrimaryIp, kMirrorIp, "PRIM_TNS", "STBY_TNS", socketPort,
                  QString::number(freePort()));
        configure("mirror", "MIRROR", kMirrorIp, kPrimaryIp, "STBY_TNS", "PRIM_TNS", socketPort,
                  QString::number(mirrorWebPort));
        return true;
    }

    void start() {
        for (const auto& [name, ip, process] :
             {std::tuple<const char*, const char*, QProcess*>{"primary", kPrimaryIp, &primary},
              {"mirror", kMirrorIp, &mirror}}) {
            const QString folder = root.path() + "/" + name + "/app";
            process->setProcessEnvironment(environment(ip));
            process->setStandardInputFile(QProcess::nullDevice());
            process->setStandardOutputFile(folder + "/../stdout.txt");
            process->setStandardErrorFile(folder + "/../stderr.txt");
            process->start(folder + "/Duplanexis", {QString(name) + "_ORCL.mdb"});
            process->waitForStarted(60000);
        }
    }

    ~Pair() {
        for (QProcess* process : {&mirror, &primary}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(30000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    int applied() const {
        for (const QString& line : simctl({"show", "STBY"}).split('\n'))
            if (line.startsWith("last_applied=")) return line.mid(13).toInt();
        return -1;
    }

    bool running() const {
        return primary.state() == QProcess::Running && mirror.state() == QProcess::Running;
    }

    const quint16 mirrorWebPort = freePort();

  private:
    QString peers() const { return root.path() + "/peers"; }
    QString stubs() const { return root.path() + "/bin"; }
    QString simConfig() const { return root.path() + "/sim.conf"; }

    QProcessEnvironment environment(const QString& ip) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DUPLANEXIS_PEER_ROOT", peers());
        env.insert("DUPLANEXIS_SIM_CONFIG", simConfig());
        env.insert("DUPLANEXIS_SIM_HOST", ip);
        env.insert("PATH", stubs() + ":" + env.value("PATH"));
        return env;
    }

    QString simctl(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment(kMirrorIp));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(DUPLANEXIS_SIMCTL),
                      QStringList({"--config", simConfig()}) + arguments);
        process.waitForFinished(60000);
        const QString out = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                   ? out
                   : "FAILED:" + out;
    }

    QString parameterFile(const QString& ip) const {
        const QString hostRoot = peers() + "/" + ip;
        QDirIterator files(hostRoot, {"initORCL.ora"}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? files.next().mid(hostRoot.size()) : QString();
    }

    void configure(const QString& name, const QString& role, const QString& ip,
                   const QString& remoteIp, const QString& localTns, const QString& remoteTns,
                   const QString& socketPort, const QString& webPort) {
        const QString folder = root.path() + "/" + name + "/app";
        copyTree(QStringLiteral(DUPLANEXIS_STAGED_APP_DIR), folder);
        const QString database = folder + "/CONFIG/" + name + "_ORCL.mdb";
        QFile::copy(folder + "/CONFIG/install", database);
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        SqliteDb db;
        db.open(database);
        const std::pair<const char*, QString> rows[] = {
            {"ROLE", role},
            {"LOCAL_SID", "ORCL"},
            {"REMOTE_SID", "ORCL"},
            {"LOCAL_HOST_NAME", name},
            {"REMOTE_HOST_NAME", name == "mirror" ? "primary" : "mirror"},
            {"LOCAL_IP", ip},
            {"REMOTE_IP", remoteIp},
            {"PUBLIC_IP", "10.99.0.1"},
            {"LAN_NAME", "testlan0"},
            {"LOCAL_TNS", localTns},
            {"REMOTE_TNS", remoteTns},
            {"SYS_USER", "sys"},
            {"SYS_PASS", "sys"},
            {"SYSTEM_USER", "system"},
            {"SYSTEM_PASS", "manager"},
            {"ORA_HOME", QStringLiteral(DUPLANEXIS_SIM_ORACLE_HOME)},
            {"INIT.ORA", parameterFile(ip)},
            {"TEMP_MIRROR", "false"},
            {"RecoveryDelay", "0"},
            {"ROLE_SWITCH", "false"},
            {"PINGS_PRIMARY_DB_ALIVE", "2"},
            {"LOG_SWITCH_SECONDS", "1"},
            {"PRE_ERROR_DETECT", "false"},
            {"SMTP_ENABLED", "false"},
            {"SOCKET_PORT", socketPort},
            {"WEB_PORT", webPort},
        };
        for (const auto& [key, value] : rows) {
            db.exec("delete from CONFIG where VAR = ?", {QString(key)});
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {QString(key), value});
        }
    }

    QTemporaryDir root;
    QProcess primary, mirror;
};

void report(const char* name, const std::vector<double>& latencies, int failed) {
    std::printf("%-22s n=%zu failed=%d  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", name,
                latencies.size(), failed, percentile(latencies, 0.5), percentile(latencies, 0.99),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == "--static-responder")
        return runStaticResponder(args[2].toUShort(), args[3].toInt());
    const int rate = args.size() > 1 ? args[1].toInt() : 50;
    const int seconds = args.size() > 2 ? args[2].toInt() : 20;
    if (rate <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: %s [requests per second] [seconds]\n", argv[0]);
        return 2;
    }

    Pair pair;
    if (!pair.create()) return 1;
    const int firstApplied = pair.applied();
    pair.start();
    const QHostAddress mirror(kMirrorIp);
    QElapsedTimer waited;
    waited.start();
    qsizetype pageSize = 0;
    while (fetch(mirror, pair.mirrorWebPort, &pageSize) < 0 || pair.applied() < firstApplied + 2) {
        if (waited.elapsed() > kWaitMs || !pair.running()) {
            std::fprintf(stderr, "the mirror did not start shipping\n");
            return 1;
        }
        QThread::msleep(200);
    }
    std::printf("mirror shipping (applied %d -> %d), page reply %lld bytes\n", firstApplied,
                pair.applied(), static_cast<long long>(pageSize));

    const quint16 peerPort = freePort();
    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(),
               {"--static-responder", QString::number(peerPort), QString::number(pageSize)});
    if (!peer.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the static responder did not start\n");
        return 1;
    }

    std::vector<double> page, picture, staticPeer;
    int pageFailed = 0, pictureFailed = 0, peerFailed = 0;
    const int appliedBefore = pair.applied();
    const qint64 slotNs = 1000000000LL / rate;
    QElapsedTimer run;
    run.start();
    for (int slot = 0; slot < rate * seconds; ++slot) {
        const qint64 due = slot * slotNs;
        while (run.nsecsElapsed() < due) QThread::usleep(200);
        const double pageMs = fetch(mirror, pair.mirrorWebPort, nullptr);
        if (pageMs < 0)
            ++pageFailed;
        else
            page.push_back(pageMs);
        const double pictureMs = fetch(mirror, pair.mirrorWebPort, nullptr, "/b_green.jpg");
        if (pictureMs < 0)
            ++pictureFailed;
        else
            picture.push_back(pictureMs);
        const double peerMs = fetch(QHostAddress::LocalHost, peerPort, nullptr);
        if (peerMs < 0)
            ++peerFailed;
        else
            staticPeer.push_back(peerMs);
    }
    const double elapsedS = run.nsecsElapsed() / 1e9;
    const int appliedAfter = pair.applied();
    peer.kill();
    peer.waitForFinished();

    std::printf("%d requests/s for %d s (took %.1f s); archives applied meanwhile: %d\n", rate,
                seconds, elapsedS, appliedAfter - appliedBefore);
    report("status page (mirror)", page, pageFailed);
    report("picture (mirror)", picture, pictureFailed);
    report("static responder", staticPeer, peerFailed);
    if (!staticPeer.empty())
        std::printf("ratio page/static: p50 %.1fx  p99 %.1fx\n",
                    percentile(page, 0.5) / percentile(staticPeer, 0.5),
                    percentile(page, 0.99) / percentile(staticPeer, 0.99));
    return 0;
}
