#include "web_status/WebIntake.h"

#include <algorithm>
#include <utility>

#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTimer>

#include "controller/PeerLinkInbox.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/PeerClosed.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"
#include "web_status/CommandAccess.h"
#include "web_status/HttpHeader.h"
#include "web_status/WebRequest.h"
#include "web_status/getContent.h"

namespace modWebServer {

namespace {

const QString kRequestName = QStringLiteral("frm_MAIN.wsWEB_ConnectionRequest()");
const QString kArrivalName = QStringLiteral("frm_MAIN.wsWEB_DataArrival()");

// The platform's numbers for a message too long, no room, a socket not connected, a time-out.
constexpr int kMessageTooLong = 10040;
constexpr int kNoRoom = 10055;
constexpr int kNotConnected = 10057;
constexpr int kTimedOut = 10060;

const QByteArray kTooLargeReply = QByteArrayLiteral(
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
    "Content-Type: text/html\r\n\r\n");
// The head of an answer when the intake is given none.
const QByteArray kPlainHead = QByteArrayLiteral("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
// Most bytes sent beyond a request that are read and let go before its reply.
constexpr qint64 kMaxDiscardedBytes = 64 * 1024;

QString addressOf(const QHostAddress& peer) { return PeerLinkInbox::addressText(peer); }

QDateTime deadlineIn(qint64 ms) { return platform::clock().now().addMSecs(ms); }

// A reply without its head (the text up to its first empty line), sent after a head that has
// gone out already; a reply without one goes whole.
QByteArray withoutHead(const QByteArray& reply) {
    const qsizetype head = headerLength(reply);
    return head < 0 ? reply : reply.mid(head);
}

}  // namespace

WebIntake::WebIntake(Responder respond, QObject* parent, JobTest startsJob, HeadOf headOf)
    : QObject(parent),
      respond_(std::move(respond)),
      startsJob_(std::move(startsJob)),
      headOf_(std::move(headOf)),
      peers_([this](qintptr descriptor, platform::PeerState state) {
          peerChanged(descriptor, state);
      }),
      sweep_(kSweepMs, true),
      ackPoll_(kAckPollMs, false) {
    connect(&sweep_, &platform::WindowTimer::tick, this, &WebIntake::dropOverdue);
    connect(&ackPoll_, &platform::WindowTimer::tick, this, &WebIntake::pollAcknowledgements);
}

WebIntake::~WebIntake() {
    for (const ConnectionPtr& connection : connections_)
        if (connection->socket) connection->socket->disconnect(this);
}

int WebIntake::openConnectionsFrom(const QHostAddress& peer) const {
    const QString address = addressOf(peer);
    int open = 0;
    for (const ConnectionPtr& connection : connections_)
        if (addressOf(connection->peer) == address) ++open;
    return open;
}

qsizetype WebIntake::bytesBeingRead() const {
    qsizetype bytes = 0;
    for (const ConnectionPtr& connection : connections_)
        if (connection->phase == Phase::Reading) bytes += connection->received.size();
    return bytes;
}

int WebIntake::sharedPlacesTaken() const {
    return int(std::count_if(connections_.begin(), connections_.end(),
                             [](const ConnectionPtr& c) { return !c->commandAddress; }));
}

qsizetype WebIntake::sharedWaiting() const {
    return std::count_if(waiting_.begin(), waiting_.end(),
                         [](const ConnectionPtr& c) { return !c->commandAddress; });
}

qsizetype WebIntake::keptFrom(const QHostAddress& peer) const {
    const QString address = addressOf(peer);
    return std::count_if(waiting_.begin(), waiting_.end(), [&](const ConnectionPtr& c) {
        return c->startsJob && addressOf(c->peer) == address;
    });
}

QString WebIntake::noRoomFor(const QHostAddress& peer, bool commandAddress) const {
    const QString address = addressOf(peer);
    if (const int fromPeer = openConnectionsFrom(peer); fromPeer >= kMaxOpenPerAddress)
        return QString::number(fromPeer) + " connections open from " + address +
               ": connection closed";
    if (!commandAddress && sharedPlacesTaken() >= kMaxOpen)
        return QString::number(sharedPlacesTaken()) + " connections open: connection from " +
               address + " closed";
    return QString();
}

WebIntake::ConnectionPtr WebIntake::displacedFor(const QHostAddress& peer) const {
    QHash<QString, int> held;
    for (const ConnectionPtr& connection : connections_)
        if (!connection->commandAddress) ++held[addressOf(connection->peer)];
    const int heldByPeer = held.value(addressOf(peer));
    ConnectionPtr displaced;
    int heldByDisplaced = 0;
    for (const ConnectionPtr& connection : connections_) {
        // A request read whole is answered: only a header still coming may make room, and only
        // in a shared place.
        if (connection->phase != Phase::Reading || connection->commandAddress) continue;
        const int count = held.value(addressOf(connection->peer));
        if (count <= heldByPeer) continue;
        if (!displaced || count > heldByDisplaced ||
            (count == heldByDisplaced && connection->serial < displaced->serial)) {
            displaced = connection;
            heldByDisplaced = count;
        }
    }
    return displaced;
}

void WebIntake::take(QTcpSocket* socket) {
    trapStep(kRequestName, [&] {
        const QHostAddress peer = socket->peerAddress();
        const bool commandAddress = commandsAllowedFrom(peer);
        if (!commandAddress && sharedPlacesTaken() >= kMaxOpen) {
            if (const ConnectionPtr displaced = displacedFor(peer)) {
                turnAway(kNoRoom, QString::number(sharedPlacesTaken()) +
                                      " connections open: the oldest from " +
                                      addressOf(displaced->peer) + " closed for one from " +
                                      addressOf(peer));
                close(displaced);
            }
        }
        if (const QString full = noRoomFor(peer, commandAddress); !full.isEmpty()) {
            turnAway(kNoRoom, full);
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->setParent(this);
        // Qt stops taking data from the connection one byte beyond the limit, so a client
        // that sends on and on costs no more memory than that.
        socket->setReadBufferSize(kMaxRequestBytes + 1);
        auto connection = std::make_shared<Connection>();
        connection->key = socket;
        connection->socket = socket;
        connection->descriptor = socket->socketDescriptor();
        connection->peer = socket->peerAddress();
        connection->deadline = deadlineIn(kHeaderTimeoutMs);
        connection->serial = ++accepted_;
        connection->commandAddress = commandAddress;
        connections_.insert(socket, connection);
        peers_.watch(connection->descriptor);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { read(connection); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, connection] { clientGone(connection); });
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, connection] { clientGone(connection); });
        read(connection);
    });
}

// Collects the request until its header has come whole, then queues it; a header beyond the
// limit is answered with 431.
void WebIntake::read(const ConnectionPtr& connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket || connection->phase != Phase::Reading) return;
    // What has come stays in the socket's buffer until the header is whole.
    QByteArray& received = connection->received;
    received = socket->peek(kMaxRequestBytes + 1);
    const qsizetype length = headerLength(received);
    if (length >= 0 && length <= kMaxRequestBytes) {
        // The socket reads no further: its buffer counts as full. Reading on, it would take the
        // end of the stream of a client that has only ended its sending side (shutdown for
        // writing, as "nc -N" does) for the client's going and close the connection before the
        // reply. Whether a waiting client has gone is asked of the system instead (clientOf).
        socket->setReadBufferSize(std::max<qint64>(1, socket->bytesAvailable()));
        received.truncate(length);
        queue(connection);
        return;
    }
    if (received.size() <= kMaxRequestBytes) return;
    turnAway(kMessageTooLong, "Request from " + addressOf(connection->peer) + " longer than " +
                                  QString::number(kMaxRequestBytes) + " bytes refused");
    send(connection, kTooLargeReply);
}

void WebIntake::queue(const ConnectionPtr& connection) {
    if (!connection->commandAddress && sharedWaiting() >= kMaxWaiting) {
        turnAway(kNoRoom, QString::number(sharedWaiting()) + " requests waiting: request from " +
                              addressOf(connection->peer) + " dropped");
        close(connection);
        return;
    }
    connection->phase = Phase::Waiting;
    connection->path = requestPath(requestLine(connection->received), &connection->noHttpLine);
    connection->request = requestFacts(connection->received);
    connection->startsJob =
        !startsJob_ || startsJob_(connection->path, connection->peer, connection->request);
    if (connection->commandAddress && connection->startsJob &&
        keptFrom(connection->peer) >= kMaxKeptPerAddress) {
        const QString client = addressOf(connection->peer);
        turnAway(kNoRoom, QString::number(kMaxKeptPerAddress) + " commands from " + client +
                              " wait for their turn: request answered 503");
        send(connection,
             serviceUnavailableReply(QString::number(kMaxKeptPerAddress) + " commands from " +
                                     client + " already wait for the job in progress to end."));
        return;
    }
    waiting_.push_back(connection);
    scheduleHandling();
}

void WebIntake::clientGone(const ConnectionPtr& connection) {
    if (connection->phase == Phase::Closed) return;
    if (connection->phase == Phase::Waiting) ++dropped_;
    close(connection);
    // A command behind it may have waited for its client's answer.
    if (!waiting_.empty()) scheduleHandling();
    endBusySpellIfIdle();
}

void WebIntake::peerChanged(qintptr descriptor, platform::PeerState state) {
    ConnectionPtr connection;
    for (const ConnectionPtr& open : connections_)
        if (open->descriptor == descriptor) connection = open;
    // A request still coming is the socket's own affair (it reads on), one being answered or sent
    // learns of its client when its answer goes out.
    if (!connection || connection->phase != Phase::Waiting) return;
    if (state == platform::PeerState::Gone) {
        clientGone(connection);
        return;
    }
    if (connection->held && !connection->headSent) sendHead(connection);
}

WebIntake::ClientState WebIntake::clientOf(const ConnectionPtr& connection, bool itsTurn) {
    QTcpSocket* socket = connection->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return ClientState::Gone;
    const qintptr descriptor = socket->socketDescriptor();
    switch (platform::peerState(descriptor)) {
        case platform::PeerState::Gone:
            return ClientState::Gone;
        case platform::PeerState::Open:
            return ClientState::Waits;
        case platform::PeerState::DoneSending:
            break;
    }
    // A request answered as it comes is answered: a client that has half-closed reads the answer,
    // to one that has closed it costs an answer. A command that waited for a job runs only for a
    // client that still reads when its turn comes.
    if (!connection->held) return ClientState::Waits;
    const bool asking = !connection->headSent || (itsTurn && !connection->headEnd.isEmpty());
    if (!connection->headSent) sendHead(connection);
    if (itsTurn && !connection->headEnd.isEmpty()) endHead(connection);
    if (asking) return ClientState::Asked;
    if (platform::unacknowledgedBytes(descriptor) == 0) return ClientState::Waits;
    return platform::clock().now() < connection->deadline ? ClientState::Asked : ClientState::Gone;
}

void WebIntake::hold(const ConnectionPtr& connection) {
    if (connection->held) return;
    connection->held = true;
    QTcpSocket* socket = connection->socket;
    if (socket &&
        platform::peerState(socket->socketDescriptor()) == platform::PeerState::DoneSending)
        sendHead(connection);
}

void WebIntake::sendHead(const ConnectionPtr& connection) {
    QTcpSocket* socket = connection->socket;
    if (!socket || connection->headSent) return;
    connection->headSent = true;
    const QByteArray head = headOf_ ? headOf_(connection->path) : kPlainHead;
    // The line end that ends the head (its empty line) is kept for the command's turn.
    const qsizetype kept = head.endsWith("\r\n") ? 2 : std::min<qsizetype>(1, head.size());
    connection->headEnd = head.right(kept);
    write(connection, head.chopped(kept));
}

void WebIntake::endHead(const ConnectionPtr& connection) {
    const QByteArray end = std::exchange(connection->headEnd, QByteArray());
    write(connection, end);
    ackPoll_.setEnabled(true);
}

void WebIntake::write(const ConnectionPtr& connection, const QByteArray& bytes) {
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    connection->deadline = deadlineIn(kTimeoutMs);
    // A write that fails closes the socket, which the next look at its state finds; its signals
    // would end the connection in the middle of a walk through the waiting requests.
    const QSignalBlocker quiet(socket);
    socket->write(bytes);
    socket->flush();
}

void WebIntake::pollAcknowledgements() {
    // Polled until no command whose head has ended waits for its client's system any more: an
    // acknowledgement comes with no event of its own (a reset does: PeerWatch).
    const bool awaited = std::any_of(waiting_.begin(), waiting_.end(), [](const ConnectionPtr& c) {
        return c->headSent && c->headEnd.isEmpty() && c->socket &&
               platform::unacknowledgedBytes(c->socket->socketDescriptor()) != 0;
    });
    if (!awaited) ackPoll_.setEnabled(false);
    scheduleHandling();
}

// The answer starts from the event loop, after the socket's own signal has returned.
void WebIntake::scheduleHandling() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        handleWaiting();
    });
}

WebIntake::ConnectionPtr WebIntake::takeAnswerable() {
    bool jobsMayStart = answering_ == 0 && !platform::insideWait();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        const ConnectionPtr& candidate = *it;
        // The requests behind a waiting command are not held up by it, but a command never
        // overtakes the command before it.
        if (candidate->startsJob) {
            if (!jobsMayStart) {
                hold(candidate);
                continue;
            }
            if (clientOf(candidate, true) == ClientState::Asked) {
                jobsMayStart = false;
                continue;
            }
        }
        ConnectionPtr next = candidate;
        waiting_.erase(it);
        return next;
    }
    return nullptr;
}

void WebIntake::handleWaiting() {
    // Called again from inside an answer (a command's job lets events run), it answers what may
    // be answered there: the page, not another command.
    while (const ConnectionPtr next = takeAnswerable()) {
        if (clientOf(next) == ClientState::Gone) {
            ++dropped_;
            close(next);
            continue;
        }
        ++answering_;
        answer(next);
        --answering_;
    }
    // A command left waiting because a job was running at this level gets its turn when the
    // job's waits are over; one left behind an answer in progress, when that answer's loop goes on.
    if (!waiting_.empty() && answering_ == 0 && platform::insideWait() && !retryAfterWaits_) {
        retryAfterWaits_ = true;
        platform::whenWaitsEnd(this, [this] {
            retryAfterWaits_ = false;
            handleWaiting();
        });
    }
    endBusySpellIfIdle();
}

void WebIntake::answer(const ConnectionPtr& connection) {
    connection->phase = Phase::Answering;
    QByteArray reply;
    trapStep(kArrivalName, [&] {
        const QString client = addressOf(connection->peer);
        const QString& path = connection->path;
        const QString label = logLabel(path);
        // Any client can send such lines without end: once a minute, the others summarised.
        if (connection->noHttpLine)
            logRepeatedError(kArrivalName, dxerr::kInvalidArgument,
                             "No HTTP in the request line from " + client + ": " + label,
                             QStringLiteral("No HTTP"));
        // The same request again and again (a browser refreshing, a flood) is summarised.
        const QString line = "WEB (" + client + "): " + label;
        if (label.startsWith(QLatin1Char('?'))) modLOG::LOG_FUNC(line, line);
        reply = respond_(path, connection->peer, connection->request);
    });
    send(connection, connection->headSent
                         ? std::exchange(connection->headEnd, QByteArray()) + withoutHead(reply)
                         : reply);
}

// Sends the reply (none when it is empty) and ends the connection once it has gone out.
void WebIntake::send(const ConnectionPtr& connection, const QByteArray& reply) {
    QTcpSocket* socket = connection->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState ||
        platform::peerState(socket->socketDescriptor()) == platform::PeerState::Gone) {
        if (!reply.isEmpty())
            logRepeatedError(
                kArrivalName, kNotConnected,
                "Reply not sent: " + addressOf(connection->peer) + " has closed the connection",
                QStringLiteral("reply not sent"));
        close(connection);
        return;
    }
    connection->phase = Phase::Sending;
    connection->deadline = deadlineIn(kTimeoutMs);
    platform::discardReceived(socket->socketDescriptor(), kMaxDiscardedBytes);
    if (!reply.isEmpty()) socket->write(reply);
    // Closes once the reply has gone out; the disconnected signal then ends the connection.
    socket->disconnectFromHost();
}

void WebIntake::close(const ConnectionPtr& connection) {
    connection->phase = Phase::Closed;
    connections_.remove(connection->key);
    std::erase(waiting_, connection);
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    // Only while the socket still holds it: a descriptor the socket has closed may be another's.
    if (socket->socketDescriptor() == connection->descriptor) peers_.forget(connection->descriptor);
    connection->socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void WebIntake::dropOverdue() {
    // A waiting request whose client has gone frees its place, and so does a command whose client
    // has not acknowledged the head of its answer in time.
    const std::deque<ConnectionPtr> waiting = waiting_;
    for (const ConnectionPtr& connection : waiting) {
        if (clientOf(connection) != ClientState::Gone) continue;
        ++dropped_;
        close(connection);
    }
    // A command whose client has answered has its turn.
    if (!waiting_.empty()) scheduleHandling();
    const QDateTime now = platform::clock().now();
    const QList<ConnectionPtr> open = connections_.values();
    for (const ConnectionPtr& connection : open) {
        if (connection->phase == Phase::Waiting || connection->phase == Phase::Answering ||
            connection->deadline > now)
            continue;
        // A connection that has sent nothing is a browser's spare one, opened ahead of a request
        // that never came: it is closed without a word, as nothing was asked on it.
        if (connection->phase == Phase::Reading && connection->received.isEmpty()) {
            close(connection);
            continue;
        }
        const QString client = addressOf(connection->peer);
        turnAway(kTimedOut, connection->phase == Phase::Reading
                                ? "Request from " + client + " not complete in time: closed"
                                : "Reply to " + client + " not taken in time: closed");
        close(connection);
    }
    endBusySpellIfIdle();
}

void WebIntake::turnAway(int number, const QString& text) {
    if (turnedAway_++ == 0) logError(kArrivalName, number, text + " (further ones unlogged)");
}

void WebIntake::endBusySpellIfIdle() {
    if (answering_ > 0 || !waiting_.empty()) return;
    if (dropped_ > 0) {
        // A client that sends and closes without end writes one line a minute.
        modLOG::LOG_FUNC("Web server dropped " + QString::number(dropped_) +
                             " requests whose clients had closed before their turn",
                         QStringLiteral("WEB dropped"));
        dropped_ = 0;
    }
    if (turnedAway_ == 0 || !connections_.isEmpty()) return;
    modLOG::LOG_FUNC("Web server was busy: " + QString::number(turnedAway_) +
                     " requests or connections turned away");
    turnedAway_ = 0;
}

void attach() {
    static QPointer<WebIntake> installed;
    if (installed) return;
    frm_MAIN_State& main = mainState();
    // The token of this start is made now, before any page carries it.
    commandToken();
    installed = new WebIntake(getContent, &main, startsJob, getHTTPHeader);
    QObject::connect(&main.wsWEB, &ListeningSocket::connectionRequest, installed.data(),
                     &WebIntake::take);
}

}  // namespace modWebServer
