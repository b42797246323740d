// Status page latency of a running mirror while it ships archives, against a static responder
// measured in the same run. Run by hand; it asserts nothing.
//
//   web_status_benchmark [requests per second] [seconds] [failover]   (default 50 20)
//
// Two real Duplanexis processes run headless against the simulated pair: the loopback pair the
// two-host tests run (primary on 127.0.0.2, mirror on 127.0.0.3), with a forced log switch every
// second so the mirror keeps shipping and applying. Once the mirror has applied its first archives,
// the requests go out on a fixed schedule, one "GET /" to the mirror's WEB_PORT per slot, each
// followed by a picture from the same server (the intake without the page build) and by a request
// to the peer: this program run again as a static responder, asked for a reply of exactly the size
// of the page just received (pages grow and shrink with the log, so each comparison is made on
// equal bytes). A slot whose requests overrun it delays the next. Each latency runs from the
// connect to the server's close, so it holds the whole exchange; the longest one, failed
// requests included, is the longest time a request to the mirror went unanswered.
//
// With "failover", the automatic role switch is on and the primary's database is stopped a
// third into the run: the page is loaded on through the mirror's detection, activation and
// takeover, and the run goes on until 5 s after the mirror's role switch has ended (at most
// twice as long).
//
//   web_status_benchmark --static-responder <port>
//
// runs the static responder alone: "GET /<bytes>" gets a reply of that many bytes in all.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "tests/e2e/pair/DemoPair.h"

namespace {

constexpr int kWaitMs = 180000;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// Largest reply the static peer makes.
constexpr qsizetype kMaxStaticReply = 64 * 1024 * 1024;

const QByteArray kStaticHeader =
    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\n\r\n";

// The size a request to the static peer asks for: the number in "GET /<bytes> ", bounded; the
// header alone for anything else.
qsizetype requestedSize(const QByteArray& request) {
    const qsizetype start = request.indexOf(" /");
    const qsizetype end = request.indexOf(' ', start + 2);
    if (start < 0 || end < 0) return 0;
    bool number = false;
    const qsizetype size = request.mid(start + 2, end - start - 2).toLongLong(&number);
    return number ? std::clamp<qsizetype>(size, 0, kMaxStaticReply) : 0;
}

// The static peer: answers every request, once its header has come, with a reply of the size it
// asks for (the fixed header, then filler), and closes.
int runStaticResponder(quint16 port) {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, port)) return 1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, [socket, received] {
                received->append(socket->readAll());
                if (!received->contains("\r\n\r\n")) return;
                const qsizetype size = requestedSize(*received);
                socket->write(kStaticHeader +
                              QByteArray(std::max<qsizetype>(0, size - kStaticHeader.size()), 'x'));
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Longest a request is waited for: well beyond any freeze the run should show.
constexpr int kRequestTimeoutMs = 60000;

// The longest a request to the mirror waited, answered or not.
double longestWaitMs = 0;

// One exchange; its latency in ms and the reply's size, or -1 when it failed (the time it took
// still counts into longestWaitMs when `counted`).
double fetch(const QHostAddress& host, quint16 port, qsizetype* size,
             const QByteArray& target = "/", bool counted = true) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTcpSocket socket;
    socket.connectToHost(host, port);
    bool connected = socket.waitForConnected(kRequestTimeoutMs);
    QByteArray reply;
    if (connected) {
        socket.write("GET " + target + " HTTP/1.1\r\nHost: bench\r\n\r\n");
        while (socket.state() == QAbstractSocket::ConnectedState &&
               socket.waitForReadyRead(kRequestTimeoutMs))
            reply += socket.readAll();
        reply += socket.readAll();
    }
    const double ms = elapsed.nsecsElapsed() / 1e6;
    if (counted) longestWaitMs = std::max(longestWaitMs, ms);
    if (size) *size = reply.size();
    if (!reply.startsWith("HTTP/1.1 200 OK")) return -1;
    return ms;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(share * (values.size() - 1) + 0.5));
    return values[index];
}

// The loopback pair with a forced log switch every second, so the mirror keeps shipping and
// applying; the automatic role switch only for a run through a failover.
DemoPair::Options pairOptions(bool failover) {
    DemoPair::Options options;
    options.mode = DemoPair::Mode::Loopback;
    options.freePorts = true;
    options.changes = {
        {"PUBLIC_IP", "10.99.0.1"},
        {"LAN_NAME", "testlan0"},
        {"ROLE_SWITCH", failover ? "true" : "false"},
        {"PINGS_PRIMARY_DB_ALIVE", "2"},
        {"LOG_SWITCH_SECONDS", "1"},
        {"PRE_ERROR_DETECT", "false"},
    };
    return options;
}

int applied(const DemoPair& pair) {
    const QString sequence = pair.show("STBY", "last_applied");
    return sequence.isEmpty() ? -1 : sequence.toInt();
}

bool running(const DemoPair& pair) {
    return pair.running(DemoPair::Primary) && pair.running(DemoPair::Mirror);
}

// Makes the pair and starts both programs; what failed, or an empty text. `firstApplied`: the
// standby's sequence before the start.
QString startPair(DemoPair& pair, int* firstApplied) {
    if (const QString failed = pair.prepare(); !failed.isEmpty()) return failed;
    *firstApplied = applied(pair);
    for (DemoPair::Host host : {DemoPair::Primary, DemoPair::Mirror})
        if (const QString failed = pair.start(host); !failed.isEmpty()) return failed;
    return QString();
}

void report(const char* name, const std::vector<double>& latencies, int failed) {
    std::printf("%-22s n=%zu failed=%d  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", name,
                latencies.size(), failed, percentile(latencies, 0.5), percentile(latencies, 0.99),
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == "--static-responder")
        return runStaticResponder(args[2].toUShort());
    const int rate = args.size() > 1 ? args[1].toInt() : 50;
    const int seconds = args.size() > 2 ? args[2].toInt() : 20;
    const bool failover = args.size() > 3 && args[3] == "failover";
    if (rate <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: %s [requests per second] [seconds] [failover]\n", argv[0]);
        return 2;
    }

    DemoPair::removeLeftovers();
    DemoPair pair(pairOptions(failover));
    int firstApplied = 0;
    if (const QString failed = startPair(pair, &firstApplied); !failed.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failed));
        return 1;
    }
    const QHostAddress mirror(pair.address(DemoPair::Mirror));
    const quint16 mirrorWebPort = pair.webPort(DemoPair::Mirror).toUShort();
    QElapsedTimer waited;
    waited.start();
    qsizetype pageSize = 0;
    while (fetch(mirror, mirrorWebPort, &pageSize, "/", false) < 0 ||
           applied(pair) < firstApplied + 2) {
        if (waited.elapsed() > kWaitMs || !running(pair)) {
            std::fprintf(stderr, "the mirror did not start shipping\n%s\n",
                         qPrintable(pair.programErrors(DemoPair::Mirror).right(2000)));
            return 1;
        }
        QThread::msleep(200);
    }
    std::printf("mirror shipping (applied %d -> %d), page reply %lld bytes\n", firstApplied,
                applied(pair), static_cast<long long>(pageSize));

    const quint16 peerPort = freePort();
    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(),
               {"--static-responder", QString::number(peerPort)});
    if (!peer.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the static responder did not start\n");
        return 1;
    }

    std::vector<double> page, picture, staticPeer;
    int pageFailed = 0, pictureFailed = 0, peerFailed = 0, sizeMismatches = 0;
    qsizetype smallestPage = pageSize, largestPage = pageSize;
    const int appliedBefore = applied(pair);
    const qint64 slotNs = 1000000000LL / rate;
    const int stopSlot = failover ? rate * seconds / 3 : -1;
    double stoppedAt = -1;
    double readWriteAt = -1;
    double readyAt = -1;
    QElapsedTimer run;
    run.start();
    int slotCount = rate * seconds;
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slot == stopSlot) {
            pair.simctl({"fault", "PRIM", "down"});
            stoppedAt = run.nsecsElapsed() / 1e9;
        }
        // Once a second after the stop: whether the mirror reads READ WRITE yet and whether its
        // role switch has ended; the run goes on until 5 s after that end, at most twice as long.
        if (stoppedAt >= 0 && readyAt < 0 && slot % rate == 0) {
            const double now = run.nsecsElapsed() / 1e9;
            if (readWriteAt < 0 && pair.show("STBY", "open_mode") == "READ WRITE")
                readWriteAt = now;
            if (pair.logs(DemoPair::Mirror).contains("ROLE SWITCH is ready")) {
                readyAt = now;
                // The slots are due by the time since the start, also when requests ran late.
                slotCount = std::max(slotCount, static_cast<int>((now + 5) * rate));
            } else if (slot >= slotCount - rate) {
                slotCount += rate;
            }
            slotCount = std::min(slotCount, 2 * rate * seconds);
        }
        const qint64 due = slot * slotNs;
        while (run.nsecsElapsed() < due) QThread::usleep(200);
        qsizetype received = 0;
        const double pageMs = fetch(mirror, mirrorWebPort, &received);
        if (pageMs < 0) {
            ++pageFailed;
        } else {
            page.push_back(pageMs);
            pageSize = received;
            smallestPage = std::min(smallestPage, pageSize);
            largestPage = std::max(largestPage, pageSize);
        }
        const double pictureMs = fetch(mirror, mirrorWebPort, nullptr, "/b_green.jpg");
        if (pictureMs < 0)
            ++pictureFailed;
        else
            picture.push_back(pictureMs);
        // The reference reply has the size of the page just received (the last good one when
        // this page failed).
        qsizetype peerSize = 0;
        const double peerMs = fetch(QHostAddress::LocalHost, peerPort, &peerSize,
                                    "/" + QByteArray::number(pageSize), false);
        if (peerMs < 0)
            ++peerFailed;
        else
            staticPeer.push_back(peerMs);
        if (peerSize != pageSize) ++sizeMismatches;
    }
    const double elapsedS = run.nsecsElapsed() / 1e9;
    const int appliedAfter = applied(pair);
    peer.kill();
    peer.waitForFinished();

    std::printf("%d requests/s for %d s (took %.1f s); archives applied meanwhile: %d\n", rate,
                slotCount / rate, elapsedS, appliedAfter - appliedBefore);
    if (failover) {
        std::printf(
            "primary database stopped at %.1f s; mirror READ WRITE at %.1f s, role switch "
            "ended at %.1f s (-1: not by the end of the run)\n",
            stoppedAt, readWriteAt, readyAt);
    }
    report("status page (mirror)", page, pageFailed);
    report("picture (mirror)", picture, pictureFailed);
    report("static responder", staticPeer, peerFailed);
    std::printf(
        "page replies %lld to %lld bytes; static replies of the same size as their page: "
        "%d of %d\n",
        static_cast<long long>(smallestPage), static_cast<long long>(largestPage),
        slotCount - sizeMismatches, slotCount);
    if (!staticPeer.empty())
        std::printf("ratio page/static: p50 %.1fx  p99 %.1fx\n",
                    percentile(page, 0.5) / percentile(staticPeer, 0.5),
                    percentile(page, 0.99) / percentile(staticPeer, 0.99));
    std::printf(
        "longest a request to the mirror went unanswered (page or picture, failed ones "
        "too): %.0f ms\n",
        longestWaitMs);
    return 0;
}
