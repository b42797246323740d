// Archives shipped by the mirroring cycle (primary_last_arc: the primary's last archive,
// copy_arc, the last copied archive), plain and zipped, against tools doing the same copies in
// the same run. Run by hand; it asserts nothing but that every archive arrived intact.
//
//   standby_engine_transport_benchmark [archives] [KiB per archive] [rounds] [zipped]
//                                                              (default 20 8192 3, no zipped)
//
// The files lie in the system temp folder (TMPDIR): run it once with TMPDIR on a disk and once on
// tmpfs. Peers, each run interleaved with the cycle round by round:
// - `rsync -rtW --fsync` of the primary's archive folder (the whole folder in one process);
// - a shell loop of `cp SRC DST && sync -f DST`, one archive at a time, as the cycle goes;
// - FileCopy of each archive in turn, the copier started as the cycle starts it: not a goal but
//   the measure of what the cycle adds to the copies themselves;
// - the copier started the same way once per archive with nothing to copy (it refuses at once):
//   the process start that one copier run per archive cannot avoid, the floor of the cycle.
// The mirror is opened read only, so the cycle ships archives without recovering them: the
// figure measures the transport, not the simulator's recovery.
//
// With "zipped" the zipped transfer runs too, on the real clock with all its pauses: the ZIP
// request goes through the peer link's sender to a stand-in for the primary's receiver on
// loopback in this process, which zips the archive and hands the answer to the mirror's reply
// receiver through the event loop (the reply's own loopback connection is left out).

#include <sys/vfs.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "controller/PeerLink.h"
#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/mirror_transport.h"
#include "standby_engine/primary.h"
#include "startup_config/execShell.h"
#include "startup_config/modFileCopy.h"
#include "statement_services/modZipArchive.h"
#include "tests/standby_engine/benchmark_archives.h"
#include "tests/support/SimPair.h"

namespace {

using namespace benchmark_archives;

struct Options {
    int archives = 20;
    int kib = 8192;
    int rounds = 3;
    bool zipped = false;
};

QByteArray checksum(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Pads an archive to its size behind the header that carries its sequence, and dates it like a
// running primary would. The bytes look like redo to a compressor: 512-byte blocks, each a
// header, some records of names, numbers and binary values, and a zero-filled tail.
bool padArchive(const QString& path, qint64 bytes, const QDateTime& archived,
                std::mt19937_64& random) {
    static const QByteArray words[] = {"ORDERS",  "CUSTOMER",   "INVOICE_LINE", "PENDING",
                                       "SHIPPED", "2026-12-14", "EUR",          "Berlin"};
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) return false;
    QByteArray data;
    for (quint32 block = 0; file.size() + data.size() < bytes; ++block) {
        QByteArray one(reinterpret_cast<const char*>(&block), 4);
        while (one.size() < 16) one += char(random() & 0xFF);
        const int used = 200 + static_cast<int>(random() % 300);
        while (one.size() < used) {
            switch (random() % 3) {
                case 0:
                    for (int i = 0; i < 8; ++i) one += char(random() & 0xFF);
                    break;
                case 1:
                    one += words[random() % 8];
                    break;
                default:
                    one += QByteArray::number(static_cast<qulonglong>(random() % 100000));
            }
        }
        one.resize(512, '\0');
        data += one;
    }
    data.truncate(bytes - file.size());
    return file.write(data) == data.size() && file.flush() &&
           file.setFileTime(archived, QFileDevice::FileModificationTime);
}

// Puts a copy with the primary's time on the mirror (the archives it holds already).
bool placeOnMirror(const SimPair& pair, int sequence) {
    const QString from = pair.hostPath(SimPair::kPrimaryIp, archiveName(sequence));
    const QString to = pair.hostPath(SimPair::kMirrorIp, archiveName(sequence));
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    if (!QFile::copy(from, to)) return false;
    QFile copy(to);
    return copy.open(QIODevice::ReadWrite) &&
           copy.setFileTime(QFileInfo(from).lastModified(), QFileDevice::FileModificationTime);
}

double seconds(const QElapsedTimer& elapsed) {
    return static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
}

const char* filesystemOf(const QString& path) {
    struct statfs info {};
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0) return "unknown";
    return info.f_type == 0x01021994 ? "tmpfs" : "not tmpfs";
}

// The primary's receiver in this process, on loopback: reads a ZIP request until the sender
// closes, zips the archive as the zip service does and answers through the event loop.
class PrimaryStandIn {
  public:
    explicit PrimaryStandIn(QString peerRoot) : peerRoot_(std::move(peerRoot)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto message = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead,
                                 [socket, message] { *message += socket->readAll(); });
                QObject::connect(socket, &QTcpSocket::disconnected, [this, socket, message] {
                    *message += socket->readAll();
                    socket->deleteLater();
                    answer(QString::fromLatin1(*message));
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

  private:
    void answer(const QString& message) {
        const QString archive = peerRoot_ + "/" + SimPair::kPrimaryIp + message.section(';', 1, 1);
        const QString reply = modZipArchive::ZipArchiveLog(archive) == 1 ? "OK" : "NOK";
        QTimer::singleShot(0, [reply] { g::ZipReply = reply; });
    }

    QString peerRoot_;
    QTcpServer server_;
};

class Bench {
  public:
    explicit Bench(const Options& options)
        : options_(options), last_(kFirstNew + options.archives - 1) {}

    bool prepare() {
        g::Config.LOCAL_HOST_NAME = "stby";
        g::DetailLog = true;  // as in the running program
        if (pair_.simctl({"switch", "PRIM", QString::number(options_.archives)})
                .startsWith("FAILED"))
            return false;
        std::mt19937_64 random(42);
        const QDateTime start = QDateTime::currentDateTime().addSecs(-3 * 3600);
        for (int sequence = 5; sequence <= last_; ++sequence) {
            const QString path = pair_.hostPath(SimPair::kPrimaryIp, archiveName(sequence));
            const qint64 bytes = sequence >= kFirstNew ? qint64(options_.kib) << 10 : 0;
            if (!padArchive(path, bytes, start.addSecs(sequence), random)) return false;
            if (sequence < kFirstNew && !placeOnMirror(pair_, sequence)) return false;
            if (sequence >= kFirstNew) sources_ << path;
        }
        frm_MAIN_State& window = mainState();
        window.lbl_mirror_open_mode.setCaption("READ ONLY");
        window.lbl_mirror_last_arc.setCaption(QString::number(kFirstNew - 1));
        standIn_ = std::make_unique<PrimaryStandIn>(peerRoot());
        g::Config.SOCKET_PORT = QString::number(standIn_->port());
        // The sender connects to the stand-in on loopback; the archive paths keep the
        // primary's address.
        mirror::sendZipRequest = [](const QString& message) {
            const QString primary = g::Config.REMOTE_IP;
            g::Config.REMOTE_IP = QStringLiteral("127.0.0.1");
            const bool sent = PeerLink::sendToPrimary(message, PeerLink::Sender::ZipRequest);
            g::Config.REMOTE_IP = primary;
            return sent;
        };
        QProcess::execute("/bin/sync", {});
        return true;
    }

    QString peerRoot() const { return pair_.folder.peerRoot(); }

    // Seconds for one cycle that ships every new archive; -1 when one did not arrive intact.
    double cycle(bool zipped) {
        clearMirror();
        mainState().chkZIP.setValue(zipped ? 1 : 0);
        QElapsedTimer elapsed;
        elapsed.start();
        primary::primary_last_arc();
        const double took = seconds(elapsed);
        for (int sequence = kFirstNew; sequence <= last_; ++sequence) {
            const QByteArray copy =
                checksum(pair_.hostPath(SimPair::kMirrorIp, archiveName(sequence)));
            if (copy.isEmpty() ||
                copy != checksum(pair_.hostPath(SimPair::kPrimaryIp, archiveName(sequence))))
                return -1;
        }
        if (mainState().lbl_last_copied_log.caption() != QString::number(last_)) return -1;
        clearMirror();
        return took;
    }

    // `rsync -rtW --fsync` of the primary's archive folder into an empty folder.
    double rsync() {
        const QString target = emptyTarget();
        QElapsedTimer elapsed;
        elapsed.start();
        if (QProcess::execute("rsync", {"-rtW", "--fsync", QFileInfo(sources_[0]).path() + "/",
                                        target + "/"}) != 0)
            return -1;
        return seconds(elapsed);
    }

    // A shell loop of `cp SRC DST && sync -f DST` over the archives, one at a time.
    double cpSyncLoop() {
        const QString target = emptyTarget();
        QStringList arguments = {"-c",
                                 "t=$1; shift; for f; do d=\"$t/${f##*/}\"; "
                                 "cp \"$f\" \"$d\" && sync -f \"$d\" || exit 1; done",
                                 "sh", target};
        arguments << sources_;
        QElapsedTimer elapsed;
        elapsed.start();
        if (QProcess::execute("/bin/sh", arguments) != 0) return -1;
        return seconds(elapsed);
    }

    // FileCopy of each archive, one after the other, as the cycle starts the copier: the cycle's
    // time less this is the engine's own work per archive.
    double fileCopyLoop() {
        const QString target = emptyTarget();
        QElapsedTimer elapsed;
        elapsed.start();
        for (const QString& source : sources_)
            if (!modFileCopy::FileCopy(source, target + "/" + QFileInfo(source).fileName()))
                return -1;
        return seconds(elapsed);
    }

    // The copier started and waited for as FileCopy does, once per archive, with an empty
    // request it refuses before touching any file.
    double startOnlyLoop() {
        const platform::ProcessSpec spec{
            platform::subFolder(QStringLiteral("FILES")) + QStringLiteral("Porterax"), {QString()}};
        QElapsedTimer elapsed;
        elapsed.start();
        for (qsizetype i = 0; i < sources_.size(); ++i) {
            QString error;
            const qint64 pid = platform::processes().start(spec, &error);
            if (pid == 0 || !execShell::waitForProcess(pid, QStringLiteral("bench"), 1, 60000))
                return -1;
        }
        return seconds(elapsed);
    }

  private:
    void clearMirror() {
        for (int sequence = kFirstNew; sequence <= last_; ++sequence)
            QFile::remove(pair_.hostPath(SimPair::kMirrorIp, archiveName(sequence)));
    }
    QString emptyTarget() {
        const QString target = peerRoot() + "/../peer-copy";
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        return target;
    }

    Options options_;
    int last_;
    SimPair pair_;
    QStringList sources_;
    std::unique_ptr<PrimaryStandIn> standIn_;
};

// Runs the peer and the cycle alternately, `rounds` times each, and prints both medians and
// their ratio.
bool compare(const char* what, int rounds, int archives, const std::function<double()>& peer,
             const std::function<double()>& cycle) {
    std::vector<double> peers, cycles;
    for (int round = 0; round < rounds; ++round) {
        peers.push_back(peer());
        cycles.push_back(cycle());
        std::printf("  round %d: %s %.3f s, cycle %.3f s\n", round + 1, what, peers.back(),
                    cycles.back());
        std::fflush(stdout);
        if (peers.back() < 0 || cycles.back() < 0) return false;
    }
    const double p = median(peers), c = median(cycles);
    std::printf(
        "%s: median %.3f s, cycle %.3f s: cycle takes %.2fx the time of %s (%.1f against %.1f "
        "archives/s)\n",
        what, p, c, c / p, what, archives / c, archives / p);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1) options.archives = arguments[1].toInt();
    if (arguments.size() > 2) options.kib = arguments[2].toInt();
    if (arguments.size() > 3) options.rounds = arguments[3].toInt();
    options.zipped = arguments.contains("zipped");

    Bench bench(options);
    if (!bench.prepare()) {
        std::fprintf(stderr, "cannot prepare the simulated pair\n");
        return 1;
    }
    std::printf("%d archives of %d KiB in %s (%s)\n", options.archives, options.kib,
                qPrintable(QFileInfo(bench.peerRoot()).canonicalFilePath()),
                filesystemOf(bench.peerRoot()));
    const int n = options.archives;
    const auto plain = [&] { return bench.cycle(false); };
    if (!compare(
            "rsync -rtW --fsync", options.rounds, n, [&] { return bench.rsync(); }, plain) ||
        !compare(
            "cp && sync -f loop", options.rounds, n, [&] { return bench.cpSyncLoop(); }, plain) ||
        !compare(
            "FileCopy loop", options.rounds, n, [&] { return bench.fileCopyLoop(); }, plain) ||
        !compare(
            "copier start only", options.rounds, n, [&] { return bench.startOnlyLoop(); }, plain))
        return 1;
    if (options.zipped) {
        std::vector<double> zipped;
        for (int round = 0; round < options.rounds; ++round) {
            zipped.push_back(bench.cycle(true));
            if (zipped.back() < 0) return 1;
        }
        std::printf("zipped transfer: median %.3f s, %.2f archives/s\n", median(zipped),
                    n / median(zipped));
    }
    return 0;
}
