// The peer link: one message per TCP connection, Latin-1 text, fields separated by ";". The
// mirror sends ACT, ZIP and SWITCH to the primary's SOCKET_PORT; the primary answers a zip
// request on a second connection to the mirror's reply port.

#include "controller/PeerLink.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>

#include "controller/PeerLinkInbox.h"
#include "controller/RefusedOrders.h"
#include "controller/StepDownOrder.h"
#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/RoleState.h"
#include "shared_state/frm_MAIN_State.h"
#include "standby_engine/PartnerLink.h"
#include "standby_engine/archive_files.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/OperatorTables.h"
#include "startup_config/PortListening.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "statement_services/OpenMode.h"
#include "statement_services/modZipArchive.h"

namespace PeerLink {

QString MirrorHost;
QDateTime lastStatusReport;
int messageTimeoutMs = 3000;
std::function<void()> afterStepDown;
std::function<int(const QString&)> zipArchive = modZipArchive::ZipArchiveLog;

namespace {

const QString kSenderName = QStringLiteral("PeerLink.sendToPrimary()");
const QString kPrimaryRequestName = QStringLiteral("frm_MAIN.wsPRIMARY_ConnectionRequest()");
const QString kPrimaryArrivalName = QStringLiteral("frm_MAIN.wsPRIMARY_DataArrival()");
const QString kZipRequestName = QStringLiteral("frm_MAIN.wsZIP_ConnectionRequest()");
const QString kZipArrivalName = QStringLiteral("frm_MAIN.wsZIP_DataArrival()");
const QString kListeningAgain = QStringLiteral("Socket_Server Listening...");

QPointer<PeerLinkInbox> primaryMessages;
QPointer<PeerLinkInbox> zipReplies;
const char* const kWiredProperty = "peerLinkWired";

// The platform's numbers for a field that is not there and for a failed connection.
constexpr int kSubscriptOutOfRange = 9;
constexpr int kSocketError = 10053;
const QString kSubscriptKind = QStringLiteral("missing field ");

// A function-log line that each message from the partner may bring: the partner can send them
// as fast as it likes, so the line is its own kind, written once a minute and then summarised.
void logPerMessage(const QString& line) { modLOG::LOG_FUNC(line, line); }

// The connection pattern of one sender: a pause after starting the connection, then at most
// `polls` looks at the socket with `pollPauseMs` between them.
struct SenderPattern {
    int firstPauseMs;
    int pollPauseMs;
    int polls;
    // The watchdog starts a new connection attempt after every look that found none.
    bool reconnectBetweenPolls;
};

SenderPattern patternOf(Sender sender) {
    switch (sender) {
        case Sender::StatusReport:
            return {0, 100, 21, false};
        case Sender::ZipRequest:
            return {500, 100, 21, false};
        case Sender::WatchdogSwitch:
            return {500, 2000, 21, true};
        case Sender::StepDownOffer:
            return {500, 100, 5, false};
        case Sender::MaintenanceSwitch:
            break;
    }
    return {500, 100, 21, false};
}

// The wait for the zip reply's connection: well inside the requester's 10 s.
constexpr int kReplyConnectPolls = 21;
constexpr int kReplyPollMs = 100;

// The requester waits ten passes of a second for the zip reply, from about the moment its
// request arrives here; then it copies the archive the plain way and fetches no zip. So a zip is
// answered "OK" only within this time of the request's arrival, a second inside that wait (the
// hosts' clocks, the network); later it gets "NOK".
constexpr qint64 kOkWithinMs = 9000;

// One pause of a poll: it ends when the connection is up or as soon as a connection under way
// comes up, so the polls bound the wait without adding to it; otherwise (no connection under way,
// or it failed) the thread serves its events for the rest of the pause (the page is answered,
// commands wait for the send to end).
void pauseForConnection(QTcpSocket& socket, int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    const auto state = socket.state();
    if (state == QAbstractSocket::ConnectedState) return;
    if ((state == QAbstractSocket::ConnectingState || state == QAbstractSocket::HostLookupState) &&
        socket.waitForConnected(ms))
        return;
    const qint64 rest = ms - elapsed.elapsed();
    platform::clock().serveEventsFor(rest > 0 ? static_cast<int>(rest) : 0);
}

// The receivers' pause after a message arrived, at most 250 ms: it gives the rest of a message
// sent in pieces time to come in. A message reaches a receiver only once its sender has closed
// the connection, whole, so the pause has nothing left to wait for and ends at once.
void pauseForWholeMessage() {}

// Makes `socket` listen on `port` unless it already listens; a port it cannot have waits for
// T_LISTEN's retry, with its alarm.
void listenAgain(ListeningSocket& socket, quint16 port, const QString& procedure) {
    if (socket.isListening()) return;
    socket.setLocalPort(port);
    PortListening::listen(socket, procedure);
}

// The partner accepts the link only from this host's LOCAL_IP: a connection leaves from it
// (not from whatever address the route picks on a host with several) where this host holds it;
// otherwise the system chooses.
void bindToLocalAddress(QTcpSocket& socket) {
    const QHostAddress local(g::Config.LOCAL_IP);
    // Every 127.x address is this host's (the loopback interface holds the whole block).
    if (!local.isNull() &&
        (local.isLoopback() || QNetworkInterface::allAddresses().contains(local)))
        socket.bind(local);
}

quint16 socketPort() {
    bool isNumber = false;
    const uint port = g::Config.SOCKET_PORT.trimmed().toUInt(&isNumber);
    return isNumber && port <= 65535 ? static_cast<quint16>(port) : 0;
}

// ---------------------------------------------------------------------------------------------
// The primary's step down on "SWITCH"

const QString kNewMirrorText = QStringLiteral("!!! Create new mirror on this primary machine !!!");

void stopConfiguredServices() {
    g::SqlText = OperatorTables::kServicesForRole;
    const std::shared_ptr<AccRecordset> rows = modACC::ACC_RS_FILL(g::SqlText);
    for (int i = 0; i < rows->recordCount(); ++i) {
        trapStep(kPrimaryArrivalName, [&] {
            rows->moveTo(i);
            modACC::stopServiceRow(rows->text(QStringLiteral("TYPE")),
                                   rows->text(QStringLiteral("CMD_START")));
        });
    }
}

// Since when the database of a host that steps down served on its own: the mirror's last status
// report is the last sign that a mirror followed it. A status report proves nothing of a partner
// whose database is still the one this host took over from: from this host's activation on, its
// writes are on no other database.
QString servedAloneSince() {
    const QString report =
        lastStatusReport.isValid()
            ? "the mirror's last status report here at " +
                  lastStatusReport.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            : QStringLiteral(
                  "an unknown time (no status report from the mirror since "
                  "this program started)");
    const std::optional<modACC::ActivationRecord> record = modACC::activationRecord();
    if (!record) return report;
    return "its activation at " + record->activatedAt +
           " (the takeover from the partner; where the partner's database is still the one it "
           "took over from), else " +
           report;
}

// The alarm of a step down: the partner is the primary now, and what this database took since
// the mirror last followed it is not on the new primary.
void reportSteppedDown() {
    const QString since = servedAloneSince();
    const QString text = kNewMirrorText + " Stepped down on \"SWITCH\" from " +
                         g::Config.REMOTE_IP + ", the PRIMARY now: this database served on its " +
                         "own since " + since +
                         "; writes it took since then are not on the new primary. Save what is "
                         "needed before building the new mirror here.";
    logError(kPrimaryArrivalName, dxerr::kUnexpected, text);
    OperatorAlarm::raise(QStringLiteral("PRIMARY stepped down !!!"), text);
    RoleState::setNextStep("save the writes this database took since " + since +
                           " (the new primary " + g::Config.REMOTE_IP +
                           " lacks them), then build a new mirror on this host.");
}

void stepDown() {
    frm_MAIN_State& main = mainState();
    main.T_DBPing.setEnabled(false);
    trapStep(kPrimaryArrivalName, [] { modACC::runAddressScript(false); });
    modLOG::LOG_FUNC("Release public IP: " + g::Config.PUBLIC_IP);
    // Stored before the role: from now on this host's database is an old primary's, whose
    // archive folders take no copies until a standby is created here, also after a restart.
    trapStep(kPrimaryArrivalName,
             [] { modACC::storeSteppedDown(platform::clock().now(), g::Config.REMOTE_IP); });
    // A role that cannot be stored is kept in memory (the reload applies it) and retried.
    if (modACC::storeRole(QStringLiteral("MIRROR")))
        modLOG::LOG_FUNC(QStringLiteral("Update Role on ACC to MIRROR"));
    // A host that steps down has no takeover of its own under way: its database is an old
    // primary's, never one it activated.
    trapStep(kPrimaryArrivalName, [] { modACC::storeTakeover(QString()); });
    main.lbl_ROLE.setCaption(QStringLiteral("MIRROR"));
    // The host's own database counts as the mirror's from now on.
    main.lbl_mirror_open_mode.setCaption(main.lbl_primary_open_mode.caption());
    stopConfiguredServices();
    g::Config.ROLE = QStringLiteral("MIRROR");
    modLOG::LOG_FUNC(kNewMirrorText);
    g::LastError = kNewMirrorText;
    modACC::ACC_READ_CONFIG();
    reportSteppedDown();
    // A host that stepped down took over from nobody any more.
    trapStep(kPrimaryArrivalName, [] { modACC::storeActivationRecord(std::nullopt); });
    modLOG::LOG_FUNC(QStringLiteral("ROLE SWITCH is ready"));
    if (afterStepDown) afterStepDown();
}

// ---------------------------------------------------------------------------------------------
// The mirror's status report (ACT)

// The words that open every next step asking for a new mirror on the partner.
QString newMirrorStepStart() { return "build a new mirror on " + g::Config.REMOTE_IP; }

// A partner whose database reports a standby's open mode follows this database again: a next
// step still asking for the new mirror is done.
void noteMirrorRebuilt(const QString& mom) {
    if (mom != openmode::kMounted && mom != openmode::kReadOnly &&
        mom != openmode::kReadOnlyWithApply)
        return;
    if (!RoleState::nextStep().startsWith(newMirrorStepStart())) return;
    RoleState::setNextStep(QString());
    modLOG::LOG_FUNC("The mirror " + g::Config.REMOTE_IP + " reports its database " + mom +
                     ": a standby follows this database again");
}

void showMirrorStatus(const QStringList& fields) {
    frm_MAIN_State& main = mainState();
    lastStatusReport = platform::clock().now();
    if (fields.size() > 1) noteMirrorRebuilt(fields[1]);
    UiLabel* const labels[] = {&main.lbl_mirror_open_mode, &main.lbl_mirror_last_arc,
                               &main.lbl_primary_last_arc, &main.lbl_last_copied_log};
    for (int i = 0; i < 4; ++i) {
        // A missing field leaves its label as it was.
        if (i + 1 < fields.size())
            labels[i]->setCaption(fields[i + 1]);
        else
            logRepeatedError(kPrimaryArrivalName, kSubscriptOutOfRange,
                             QStringLiteral("Subscript out of range"),
                             kSubscriptKind + QString::number(i + 1));
    }
}

// ---------------------------------------------------------------------------------------------
// The zip service on the primary

// The primary database's archive destinations, as it reports them. A destination that sends to
// the recovery area stands for the recovery area's folder.
QStringList archiveDestinations() {
    QStringList folders;
    std::shared_ptr<ResultTable> rows = std::make_shared<ResultTable>();
    g::SqlText = QStringLiteral(
        "select DESTINATION as COL1, 'DUMMY' as COL2 from v$archive_dest "
        "where DESTINATION is not null");
    if (!DB_FUNC::DoSelect(g::SqlText, QStringLiteral("LOCAL"), QStringLiteral("SYS"), rows,
                           QStringLiteral("zip_dest")))
        return folders;
    bool recoveryArea = false;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
        const QString destination = rows->field(QStringLiteral("COL1"));
        const bool toRecoveryArea = destination.compare(QLatin1String("USE_DB_RECOVERY_FILE_DEST"),
                                                        Qt::CaseInsensitive) == 0;
        if (toRecoveryArea)
            recoveryArea = true;
        else
            folders << destination;
    }
    if (!recoveryArea) return folders;
    g::SqlText = QStringLiteral(
        "select VALUE as COL1, 'DUMMY' as COL2 from v$parameter "
        "where NAME = 'db_recovery_file_dest'");
    if (DB_FUNC::DoSelect(g::SqlText, QStringLiteral("LOCAL"), QStringLiteral("SYS"), rows,
                          QStringLiteral("zip_dest")))
        folders << rows->field(QStringLiteral("COL1"));
    return folders;
}

// The database is asked for its archive destinations at most this often: every zip request
// that names a file needs them, and the partner may send requests as fast as it likes. A change
// of the destinations is seen within this time; a request meanwhile for a folder not yet known
// is answered "NOK", and the mirror copies that archive the plain way.
constexpr qint64 kDestinationsReadSpacingMs = 60 * 1000;

// The archive destinations as this host reaches them, as the database last named them.
QStringList destinationFolders() {
    struct Known {
        QString database;  // whose destinations: the host's tree and SID
        std::optional<qint64> readAtMs;
        QStringList folders;
    };
    static Known known;
    const QString database =
        platform::peer_path(g::Config.LOCAL_IP, QStringLiteral("/")) + " " + g::Config.LOCAL_SID;
    const qint64 now = platform::clock().elapsedMs();
    if (known.database == database && known.readAtMs && now >= *known.readAtMs &&
        now - *known.readAtMs < kDestinationsReadSpacingMs)
        return known.folders;
    known = Known{database, now, {}};
    for (const QString& destination : archiveDestinations()) {
        if (destination.startsWith('/'))
            known.folders << platform::peer_path(g::Config.LOCAL_IP, destination);
    }
    return known.folders;
}

// `file` when it is an existing regular file that lies, symbolic links and ".." resolved,
// inside one of `folders`; empty otherwise. Runs on a worker thread.
QString fileInsideFolders(const QString& file, const QStringList& folders) {
    const QFileInfo info(file);
    if (!info.isFile()) return QString();
    const QString canonicalFile = info.canonicalFilePath();
    for (const QString& folder : folders) {
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (!canonicalFolder.isEmpty() && canonicalFile.startsWith(canonicalFolder + "/"))
            return info.absoluteFilePath();
    }
    return QString();
}

// The file a zip request may have zipped, as this host reaches it: an existing regular file
// inside one of the database's archive destinations. Empty for anything else, which is logged.
// The archive folders may lie on a network mount: the look is given up when it hangs.
QString archivedLogFile(const QString& path) {
    if (path.startsWith('/')) {
        const QString file = platform::peer_path(g::Config.LOCAL_IP, path);
        // A path that names no file is refused before the database is asked for its archive
        // destinations: the partner may send such requests as fast as it likes.
        const std::optional<bool> isFile =
            platform::runBounded<bool>([file] { return QFileInfo(file).isFile(); });
        std::optional<QString> found;
        if (isFile && !*isFile) found = QString();
        if (isFile && *isFile) {
            const QStringList folders = destinationFolders();
            found = platform::runBounded<QString>(
                [file, folders] { return fileInsideFolders(file, folders); });
        }
        if (!found) {
            logRepeatedError(kPrimaryArrivalName, dxerr::kPathNotFound,
                             "No answer in time looking at " + printable(path),
                             QStringLiteral("No answer looking"));
            return QString();
        }
        if (!found->isEmpty()) return *found;
    }
    modLOG::LOG_FUNC(
        "ZIP: refused, not an archived log in an archive destination: " + printable(path),
        QStringLiteral("ZIP: refused"));
    return QString();
}

// Deletes the zip of `file` that no requester will fetch, so that it does not stay beside the
// archive; `why` says why nobody will.
void discardZip(const QString& file, const QString& why) {
    const QString zip = archive_files::zipCopyOf(file);
    const archive_files::ZipCopyRemoval removal =
        archive_files::removeZipCopy(zip, QFileInfo(file).fileName());
    if (removal.removed) {
        modLOG::LOG_FUNC("ZIP: " + why + ", zip deleted: " + printable(zip),
                         "ZIP: " + why + ", zip deleted");
        return;
    }
    // Gone already, or no zip of the archive any more: nothing of this request's is left.
    if (removal.answered && removal.error == 0) return;
    logRepeatedError(kPrimaryArrivalName, dxerr::kPermissionDenied,
                     (removal.answered ? "Cannot delete " : "No answer deleting ") + printable(zip),
                     QStringLiteral("zip not deleted"));
}

// A zip being written on a worker. Once nobody waits for it (its answer can no longer be "OK" in
// time), the worker deletes the zip itself when it has written it; whichever of the two comes
// last, the caller's giving up or the worker's end, sees to it under the lock.
struct ZipJob {
    std::mutex lock;
    bool done = false;
    bool abandoned = false;
};

// The zips whose worker has not ended yet, by archive: a second request for the same archive
// meanwhile is refused, as both would write the same zip and one would delete the other's.
std::map<QString, std::shared_ptr<ZipJob>>& unfinishedZips() {
    static std::map<QString, std::shared_ptr<ZipJob>> jobs;
    return jobs;
}

bool stillZipping(const QString& file) {
    auto& jobs = unfinishedZips();
    for (auto job = jobs.begin(); job != jobs.end();) {
        const std::lock_guard<std::mutex> held(job->second->lock);
        job = job->second->done ? jobs.erase(job) : std::next(job);
    }
    return jobs.count(file) > 0;
}

// Zips the archived log beside it, waiting at most `boundMs` (the time left to answer "OK" in
// time); a zip not written by then counts as failed, and is deleted by its worker once written.
bool zipArchivedLog(const QString& file, qint64 boundMs) {
    auto job = std::make_shared<ZipJob>();
    const std::optional<int> result = platform::runBounded<int>(
        [file, job, zip = zipArchive] {
            const int zipped = zip(file);
            const std::lock_guard<std::mutex> held(job->lock);
            job->done = true;
            if (job->abandoned && zipped == 1)
                archive_files::removeZipCopyNow(archive_files::zipCopyOf(file),
                                                QFileInfo(file).fileName());
            return zipped;
        },
        static_cast<int>(std::clamp<qint64>(boundMs, 0, platform::kPeerFileTimeoutMs)));
    if (result) return *result == 1;
    bool finished = false;
    {
        const std::lock_guard<std::mutex> held(job->lock);
        job->abandoned = true;
        finished = job->done;
    }
    modLOG::LOG_FUNC("ZIP: not zipped in time, the zip is deleted once written: " + printable(file),
                     QStringLiteral("ZIP: not zipped in time"));
    if (finished)
        discardZip(file, QStringLiteral("not zipped in time"));
    else
        unfinishedZips()[file] = job;
    return false;
}

// The socket that carries the zip reply to the mirror; made once for the main window state.
QTcpSocket& replySocket() {
    static QPointer<QTcpSocket> socket;
    if (socket) return *socket;
    socket = new QTcpSocket(&mainState());
    QTcpSocket* reply = socket;
    QObject::connect(reply, &QTcpSocket::connected, reply,
                     [] { logPerMessage(QStringLiteral("ZIP_SOCKET CONNECT")); });
    QObject::connect(reply, &QTcpSocket::bytesWritten, reply, [reply] {
        if (reply->bytesToWrite() > 0) return;
        reply->disconnectFromHost();
        logPerMessage(QStringLiteral("ZIP_SOCKET SendComplete"));
    });
    QObject::connect(reply, &QAbstractSocket::errorOccurred, reply,
                     [reply](QAbstractSocket::SocketError error) {
                         if (error == QAbstractSocket::RemoteHostClosedError) return;
                         modLOG::LOG_FUNC("ZIP_SOCKET ERROR" + reply->errorString(),
                                          QStringLiteral("ZIP_SOCKET ERROR"));
                     });
    return *reply;
}

// The time left, in ms, to answer "OK" in time for the request that arrived at `arrivedMs` on
// the program's monotonic clock; none left once it is 0 or less.
qint64 timeLeftToAnswer(qint64 arrivedMs) {
    return arrivedMs + kOkWithinMs - platform::clock().elapsedMs();
}

// Whether an "OK" sent now is in time for the request that arrived then.
bool answeredInTime(qint64 arrivedMs) { return timeLeftToAnswer(arrivedMs) > 0; }

// Steps 5 to 7: the reply goes to MirrorHost on the reply port, once the connection is up. A
// zip whose "OK" cannot go out in time for the request gets "NOK". True when "OK" went out.
bool sendZipReply(bool zipped, const QString& path, qint64 arrived) {
    QTcpSocket& reply = replySocket();
    reply.abort();
    bindToLocalAddress(reply);
    reply.connectToHost(MirrorHost, frm_MAIN_State::zipReplyPort);
    platform::pumpEvents();
    for (int poll = 0; poll < kReplyConnectPolls; ++poll) {
        const auto state = reply.state();
        if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState)
            break;
        if (zipped && !answeredInTime(arrived)) break;
        platform::pumpEvents();
        pauseForConnection(reply, kReplyPollMs);
    }
    if (reply.state() != QAbstractSocket::ConnectedState) {
        // A refused connection was reported by the socket's error handler already.
        if (reply.state() != QAbstractSocket::UnconnectedState)
            logPerMessage(QStringLiteral("ZIP_SOCKET ERRORConnection timed out"));
        reply.abort();
        return false;
    }
    const bool ok = zipped && answeredInTime(arrived);
    // The reply names the archive it answers (the request's path, as it came): the requester
    // takes no answer for another archive's request. A requester that reads only field 1 reads it
    // as before.
    const QByteArray text = (ok ? "ZIP;OK;" : "ZIP;NOK;") + path.toLatin1();
    const bool sent = reply.write(text) == text.size();
    logPerMessage(ok ? QStringLiteral("ZIP_SOCKET SEND ZIP OK")
                     : QStringLiteral("ZIP_SOCKET SEND ZIP NOK"));
    reply.flush();
    return ok && sent;
}

// A request handled after the requester stopped waiting is not zipped, and a zip that cannot
// be answered "OK" in time (done too late, or its reply not delivered) is deleted again: the
// requester copies the archive the plain way, and nobody else would remove the zip.
void zipService(const QString& message, const QHostAddress& peer, qint64 arrived) {
    const QStringList fields = message.split(';');
    QString path;
    if (fields.size() > 1)
        path = fields[1];
    else
        logRepeatedError(kPrimaryArrivalName, kSubscriptOutOfRange,
                         QStringLiteral("Subscript out of range"), kSubscriptKind + "1");
    // The reply goes back to the host that asked, whatever address its message names.
    MirrorHost = PeerLinkInbox::addressText(peer);
    modLOG::LOG_FUNC("ZIP: " + printable(path), QStringLiteral("ZIP:"));
    QString file;
    bool zipped = false;
    // Looking the archive up asks the database, which may not answer at once.
    if (answeredInTime(arrived)) file = archivedLogFile(path);
    if (!answeredInTime(arrived))
        modLOG::LOG_FUNC("ZIP: too late, not zipped: " + printable(path),
                         QStringLiteral("ZIP: too late, not zipped"));
    else if (!file.isEmpty() && stillZipping(file))
        modLOG::LOG_FUNC("ZIP: an earlier request's zip is still being written: " + printable(path),
                         QStringLiteral("ZIP: still being written"));
    else if (!file.isEmpty())
        zipped = zipArchivedLog(file, timeLeftToAnswer(arrived));
    if (zipped && !answeredInTime(arrived)) {
        discardZip(file, QStringLiteral("too late"));
        zipped = false;
    }
    if (!sendZipReply(zipped, path, arrived) && zipped)
        discardZip(file, QStringLiteral("not answered in time"));
}

// ---------------------------------------------------------------------------------------------
// The receivers

// The kind under which a message's arrival is logged: the message the receiver acts on (a status
// report, a zip request, "SWITCH"), or one kind for every message it does not know, whatever its
// name: a status report comes every cycle, and the partner may flood the link with any names.
// Of each kind only the first line of a minute is written, then a summary. A "SWITCH" that makes
// this primary step down says so in a line of its own, always written.
QString arrivalKind(const QString& message) {
    const QString line = QStringLiteral("SOCKET_EVENT DataArrival: ");
    if (stepdown::isOrder(message)) return line + "SWITCH";
    if (message.startsWith(QLatin1String("ACT;"))) return line + "ACT";
    if (message.startsWith(QLatin1String("ZIP"))) return line + "ZIP";
    return line + "(not a message of the link)";
}

// The order handed over and every other order waiting now, each logged as it arrived: they are
// judged together (RefusedOrders).
QStringList withWaitingOrders(const QString& order) {
    QStringList orders{order};
    if (!primaryMessages) return orders;
    for (const QString& other : primaryMessages->takeWaiting(stepdown::isOrder)) {
        modLOG::LOG_FUNC("SOCKET_EVENT DataArrival: " + printable(other), arrivalKind(other));
        orders << other;
    }
    return orders;
}

void primaryReceiver(const QString& message, const QHostAddress& peer, qint64 arrived) {
    frm_MAIN_State& main = mainState();
    // One entry per message, whatever line ends or terminal controls the partner put in it.
    modLOG::LOG_FUNC("SOCKET_EVENT DataArrival: " + printable(message), arrivalKind(message));
    platform::pumpEvents();
    pauseForWholeMessage();
    platform::pumpEvents();
    if (stepdown::isOrder(message)) {
        // A host that is no longer the primary has nothing to give up.
        if (g::Config.ROLE == QLatin1String("PRIMARY"))
            RefusedOrders::take(withWaitingOrders(message), stepDown);
        else
            modLOG::LOG_FUNC("SWITCH ignored: ROLE is " + g::Config.ROLE,
                             QStringLiteral("SWITCH ignored"));
    }
    if (message.startsWith(QLatin1String("ACT;"))) {
        showMirrorStatus(message.split(';'));
        listenAgain(main.wsPRIMARY, socketPort(), kPrimaryArrivalName);
    }
    if (message.startsWith(QLatin1String("ZIP"))) {
        listenAgain(main.wsPRIMARY, socketPort(), kPrimaryArrivalName);
        zipService(message, peer, arrived);
    }
    listenAgain(main.wsPRIMARY, socketPort(), kPrimaryArrivalName);
    modLOG::LOG_FUNC(kListeningAgain, kListeningAgain);
}

// An answer is taken only for the archive whose request awaits it: one that names another archive
// (a late answer to an earlier request) is only logged, and so is one while no request awaits.
// An answer that names no archive comes from a partner that does not name them: taken as before.
void takeZipReply(const QStringList& fields) {
    if (fields.size() > 2 && fields.mid(2).join(';') != g::ZipAwaited) {
        modLOG::LOG_FUNC("ZIP_EVENT answer for " + printable(fields.mid(2).join(';')) +
                             ", not for the request awaited: not taken",
                         QStringLiteral("ZIP_EVENT answer not taken"));
        return;
    }
    g::ZipReply = fields[1];
}

void zipReplyReceiver(const QString& text) {
    modLOG::LOG_FUNC("ZIP_EVENT DataArrival: " + printable(text),
                     QStringLiteral("ZIP_EVENT DataArrival"));
    platform::pumpEvents();
    pauseForWholeMessage();
    const QStringList fields = text.split(';');
    if (fields.size() > 1 && !fields[1].isEmpty())
        takeZipReply(fields);
    else
        logRepeatedError(kZipArrivalName, kSubscriptOutOfRange,
                         QStringLiteral("Subscript out of range"), kSubscriptKind + "1");
    listenAgain(mainState().wsZIP, frm_MAIN_State::zipReplyPort, kZipArrivalName);
}

// The function log gets the line the operator knows; the error log the cause.
// A partner may fail connection after connection: these lines are repeats too.
void reportPrimaryError(const QString& description) {
    logPerMessage(QStringLiteral("SOCKET_EVENT ERROR !!!"));
    logRepeatedError(kPrimaryArrivalName, kSocketError, description,
                     QStringLiteral("connection failed"));
}

void reportZipError(const QString& description) {
    modLOG::LOG_FUNC("ZIP_SOCKET ERROR" + description, QStringLiteral("ZIP_SOCKET ERROR"));
}

// ---------------------------------------------------------------------------------------------
// Sending

// wsCLIENT closes itself once its message has gone out.
void wireClient(QTcpSocket& client) {
    if (client.property(kWiredProperty).toBool()) return;
    client.setProperty(kWiredProperty, true);
    QObject::connect(&client, &QTcpSocket::bytesWritten, &client, [&client] {
        if (client.bytesToWrite() > 0) return;
        client.disconnectFromHost();
        modLOG::LOG_FUNC(QStringLiteral("CLIENT_SOCKET SendComplete"));
    });
}

void connectClient(QTcpSocket& client) {
    client.abort();
    bindToLocalAddress(client);
    client.connectToHost(g::Config.REMOTE_IP, socketPort());
}

// What a sender does after its first pause, before it looks at the connection.
void afterFirstPause(Sender sender) {
    if (sender == Sender::ZipRequest) {
        listenAgain(mainState().wsZIP, frm_MAIN_State::zipReplyPort, kSenderName);
        modLOG::LOG_FUNC(QStringLiteral("CLIENT_SOCKET SEND ZIP Cmd"));
    } else if (sender == Sender::WatchdogSwitch || sender == Sender::MaintenanceSwitch) {
        modLOG::LOG_FUNC(QStringLiteral("CLIENT_SOCKET CONNECT_SEND -SWITCH-"));
    }
}

void sendMessage(QTcpSocket& client, const QString& message, Sender sender) {
    // A late reply to an earlier request may have come in while the connection was awaited.
    if (sender == Sender::ZipRequest) g::ZipReply.clear();
    client.write(message.toLatin1());
    client.flush();
}

}  // namespace

bool sendToPrimary(const QString& message, Sender sender) {
    bool sent = false;
    trapStep(kSenderName, [&] {
        const SenderPattern pattern = patternOf(sender);
        QTcpSocket& client = mainState().wsCLIENT;
        wireClient(client);
        // An answer left from an earlier request must not stand for this one, even when this
        // one cannot be sent.
        if (sender == Sender::ZipRequest) g::ZipReply.clear();
        connectClient(client);
        platform::pumpEvents();
        if (pattern.firstPauseMs > 0) {
            // The first pause gives the connection time to come up; it ends when it has.
            pauseForConnection(client, pattern.firstPauseMs);
            afterFirstPause(sender);
        }
        for (int poll = 0; poll < pattern.polls; ++poll) {
            if (client.state() == QAbstractSocket::ConnectedState) {
                sendMessage(client, message, sender);
                sent = true;
                break;
            }
            platform::pumpEvents();
            if (pattern.reconnectBetweenPolls) {
                connectClient(client);
                platform::pumpEvents();
            }
            pauseForConnection(client, pattern.pollPauseMs);
        }
    });
    // The status report lets pending events run once more, sent or not.
    if (sender == Sender::StatusReport) platform::pumpEvents();
    return sent;
}

namespace {

// The engine's messages go out through the mirror's sender.
class EngineMessages final : public PartnerLink {
  public:
    bool sendStatusReport(const QString& message) override {
        return sendToPrimary(message, Sender::StatusReport);
    }
    bool sendZipRequest(const QString& message) override {
        return sendToPrimary(message, Sender::ZipRequest);
    }
};

}  // namespace

QString newMirrorStep() {
    return newMirrorStepStart() +
           " (the old primary): until then no standby follows this database.";
}

void carryEngineMessages() {
    static EngineMessages link;
    setPartnerLink(&link);
}

void attach() {
    carryEngineMessages();
    if (primaryMessages) return;
    frm_MAIN_State& main = mainState();
    const auto isSwitch = [](const QString& message) { return stepdown::isOrder(message); };
    primaryMessages = new PeerLinkInbox(
        {kPrimaryRequestName, kPrimaryArrivalName, QStringLiteral("Request from Mirror")},
        reportPrimaryError, primaryReceiver,
        // "SWITCH" is taken at once: its step-down gives up the cluster address, which must
        // not wait for another job while the partner activates its standby.
        [isSwitch](const QString& message) { return !isSwitch(message); },
        // Nor is it ever dropped for the other messages waiting: the mirror cannot tell that
        // it was not heard, and both hosts would hold the primary role.
        isSwitch, &main);
    // The zip reply is what the requester's wait is for.
    zipReplies = new PeerLinkInbox(
        {kZipRequestName, kZipArrivalName, QStringLiteral("ZIP_EVENT ConnectionRequest")},
        reportZipError,
        [](const QString& text, const QHostAddress&, qint64) { zipReplyReceiver(text); },
        PeerLinkInbox::KeepInsideWaits(), PeerLinkInbox::NeverDropped(), &main);
    primaryMessages->listenTo(main.wsPRIMARY);
    zipReplies->listenTo(main.wsZIP);
}

const PeerLinkInbox* primaryInbox() { return primaryMessages; }

}  // namespace PeerLink
