#include "controller/PeerLinkInbox.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QDateTime>
#include <QHash>
#include <QTcpSocket>
#include <QTimer>

#include "controller/PeerLink.h"
#include "platform/Clock.h"
#include "platform/ConnectionAge.h"
#include "platform/EventPump.h"
#include "shared_state/Globals.h"
#include "shared_state/ListeningSocket.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"

namespace {

// The platform's numbers for a message too long and for a receiver out of room.
constexpr int kMessageTooLong = 10040;
constexpr int kNoRoom = 10055;

// A stranger's refusal is logged at most once per address in this time.
constexpr qint64 kRefusalLogIntervalMs = 60 * 1000;
// Addresses whose last refusal is remembered; beyond, the others share one entry.
constexpr qsizetype kRefusalAddresses = 256;

// Only the partner host may use the link: anything else that reaches the port could demote the
// primary, make it zip files or answer a zip request in the primary's place.
bool fromPartner(const QHostAddress& peer) {
    const QHostAddress partner(g::Config.REMOTE_IP);
    return !partner.isNull() && partner.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4);
}

}  // namespace

std::function<std::optional<qint64>(qintptr)> PeerLinkInbox::receivedAgo =
    platform::sincePeerLastSent;

PeerLinkInbox::PeerLinkInbox(Names names, ErrorReport report, Handler handle, KeepInsideWaits keep,
                             NeverDropped neverDropped, QObject* parent)
    : QObject(parent),
      names_(std::move(names)),
      report_(std::move(report)),
      handle_(std::move(handle)),
      keepInsideWaits_(std::move(keep)),
      neverDropped_(std::move(neverDropped)) {}

void PeerLinkInbox::listenTo(ListeningSocket& listener) {
    listener_ = &listener;
    QPointer<PeerLinkInbox> self(this);
    listener.takeWhile([self] { return self && self->reading_ < kMaxReading; },
                       kMaxMessageBytes + 1);
    QObject::connect(&listener, &ListeningSocket::connectionRequest, this, &PeerLinkInbox::take);
}

qsizetype PeerLinkInbox::waitingWithinBound() const {
    if (!neverDropped_) return waiting_.size();
    return std::count_if(waiting_.begin(), waiting_.end(),
                         [this](const Message& m) { return !neverDropped_(m.text); });
}

QString PeerLinkInbox::addressText(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
}

// At most one line a minute per address (by the program's clock): a stranger that keeps trying
// must not fill the log. The refusals left unlogged meanwhile are counted into the next line for
// that address. Past kRefusalAddresses remembered addresses, the others share one entry.
void PeerLinkInbox::logRefusal(const QString& address) {
    const QDateTime now = platform::clock().now();
    const auto due = [&now](const Refusals& entry) {
        const qint64 since = entry.logged.msecsTo(now);
        return since >= kRefusalLogIntervalMs || since < 0;
    };
    if (!refusals_.contains(address) && refusals_.size() >= kRefusalAddresses)
        refusals_.removeIf([&due](const auto& item) { return due(item.value()); });
    const QString key = refusals_.contains(address) || refusals_.size() < kRefusalAddresses
                            ? address
                            : QStringLiteral("*");
    Refusals& entry = refusals_[key];
    if (entry.logged.isValid() && !due(entry)) {
        ++entry.unlogged;
        return;
    }
    QString line = "Connection from " + address + " refused (not REMOTE_IP)";
    if (entry.unlogged > 0)
        line += ", " + QString::number(entry.unlogged) + " more refused since the last line";
    entry = Refusals{now, 0};
    modLOG::LOG_FUNC(line);
}

void PeerLinkInbox::take(QTcpSocket* socket) {
    trapStep(names_.request, [&] {
        const QHostAddress peer = ListeningSocket::peerOf(*socket);
        const auto close = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        if (!fromPartner(peer)) {
            logRefusal(addressText(peer));
            close();
            return;
        }
        // The same line for every connection: a flood of them is summarised.
        modLOG::LOG_FUNC(names_.accepted, names_.accepted);
        read(socket);
    });
}

// Collects what the peer sends until it closes its side (so a message split over several TCP
// segments arrives whole), then queues it once. A peer that has not closed within the time-out,
// whose connection fails or whose message grows beyond its limit is dropped unheard. Qt reads
// at most one byte beyond the limit from the connection, so the refusal needs no more memory
// than that whatever the peer sends.
void PeerLinkInbox::read(QTcpSocket* socket) {
    struct Reception {
        QByteArray message;
        bool finished = false;
    };
    ++reading_;
    mostReading_ = std::max(mostReading_, reading_);
    socket->setReadBufferSize(kMaxMessageBytes + 1);
    const QHostAddress peer = ListeningSocket::peerOf(*socket);
    // The sender sends its message as soon as its connection is up: its data, or else the
    // connection itself, came in that long ago, however long it then waited to be taken here.
    const qint64 arrivedMs =
        platform::clock().elapsedMs() -
        std::max<qint64>(receivedAgo(socket->socketDescriptor()).value_or(0), 0);
    auto reception = std::make_shared<Reception>();
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);

    // Ends the reading once, whichever way it ends; false when it had ended already.
    const auto finish = [this, socket, deadline, reception] {
        if (reception->finished) return false;
        reception->finished = true;
        deadline->stop();
        socket->abort();
        socket->deleteLater();
        --reading_;
        placeFreed();
        return true;
    };
    // Takes what has come in, up to one byte beyond the limit; true when that byte came.
    const auto collect = [socket, reception] {
        QByteArray& message = reception->message;
        message.append(socket->read(kMaxMessageBytes + 1 - message.size()));
        return message.size() > kMaxMessageBytes;
    };
    const auto dataCame = [this, reception, collect, finish, peer] {
        if (reception->finished || !collect()) return;
        finish();
        refuseOversized(peer);
        endBusySpellIfIdle();
    };
    const auto ended = [this, reception, collect, finish, peer, arrivedMs] {
        if (reception->finished) return;
        const bool oversized = collect();
        finish();
        if (oversized)
            refuseOversized(peer);
        else
            arrived(reception->message, peer, arrivedMs);
        endBusySpellIfIdle();
    };
    const auto failed = [this, socket, finish](QAbstractSocket::SocketError error) {
        // The peer's close is how every message ends, not an error.
        if (error == QAbstractSocket::RemoteHostClosedError) return;
        const QString description = socket->errorString();
        if (!finish()) return;
        report_(description);
        endBusySpellIfIdle();
    };
    QObject::connect(socket, &QTcpSocket::readyRead, this, dataCame);
    QObject::connect(socket, &QTcpSocket::disconnected, this, ended);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, failed);
    QObject::connect(deadline, &QTimer::timeout, this, [this, finish] {
        if (!finish()) return;
        report_(QStringLiteral("Message not ended in time"));
        endBusySpellIfIdle();
    });
    deadline->start(PeerLink::messageTimeoutMs);
    // A connection the listener held back may have brought its data, or its whole message, or
    // failed, before it was taken: its signals came while nobody listened.
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        if (socket->bytesAvailable() > 0) dataCame();
    } else if (socket->error() == QAbstractSocket::RemoteHostClosedError) {
        ended();
    } else {
        failed(socket->error());
    }
}

void PeerLinkInbox::refuseOversized(const QHostAddress& peer) {
    logRepeatedError(names_.arrival, kMessageTooLong,
                     "Message from " + addressText(peer) + " longer than " +
                         QString::number(kMaxMessageBytes) + " bytes refused",
                     QStringLiteral("message too long"));
}

void PeerLinkInbox::placeFreed() {
    if (!listener_) return;
    // From the event loop: the listener hands the next connection over to take(), which must
    // not run inside the handling of the connection that just ended.
    QTimer::singleShot(0, listener_.data(), [listener = listener_] {
        if (listener) listener->takeWaiting();
    });
}

void PeerLinkInbox::arrived(const QByteArray& message, const QHostAddress& peer, qint64 arrivedMs) {
    const QString text = QString::fromLatin1(message);
    if (neverDropped_ && neverDropped_(text)) {
        // The same order waits already and is carried out once.
        if (std::any_of(waiting_.begin(), waiting_.end(),
                        [&text](const Message& m) { return m.text == text; }))
            return;
    } else if (const qsizetype within = waitingWithinBound(); within >= kMaxWaiting) {
        turnAway(names_.arrival, kNoRoom,
                 QString::number(within) + " messages waiting: message from " + addressText(peer) +
                     " dropped");
        return;
    }
    waiting_.push_back({text, peer, arrivedMs});
    mostWaiting_ = std::max(mostWaiting_, qsizetype(waiting_.size()));
    // The handling starts from the event loop, after the socket's own signal has returned.
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        handleWaiting();
    });
}

QStringList PeerLinkInbox::takeWaiting(const std::function<bool(const QString&)>& which) {
    QStringList taken;
    const auto from = std::stable_partition(waiting_.begin(), waiting_.end(),
                                            [&which](const Message& m) { return !which(m.text); });
    for (auto m = from; m != waiting_.end(); ++m) taken << std::move(m->text);
    waiting_.erase(from, waiting_.end());
    return taken;
}

void PeerLinkInbox::turnAway(const QString& procedure, int number, const QString& text) {
    if (turnedAway_++ == 0)
        logRepeatedError(procedure, number, text + " (further ones unlogged)",
                         QStringLiteral("turned away"));
}

bool PeerLinkInbox::keptNow(const QString& message, bool insideWait) const {
    return insideWait && keepInsideWaits_ && keepInsideWaits_(message);
}

void PeerLinkInbox::handleWaiting() {
    // Called again from inside a handler (it lets events run), it leaves the new message
    // waiting: the loop below takes it once the current handler has returned.
    if (handling_) return;
    handling_ = true;
    const bool insideWait = platform::insideWait();
    const auto due = [this, insideWait](const Message& m) { return !keptNow(m.text, insideWait); };
    // The next message handed over now, oldest first; a kept one stays where it is, in the
    // queue and its bound, while a message handed over at once passes it.
    for (auto next = std::find_if(waiting_.begin(), waiting_.end(), due); next != waiting_.end();
         next = std::find_if(waiting_.begin(), waiting_.end(), due)) {
        const Message message = std::move(*next);
        waiting_.erase(next);
        trapStep(names_.arrival, [&] { handle_(message.text, message.peer, message.arrivedMs); });
    }
    handling_ = false;
    if (!waiting_.empty() && !afterWaits_) {
        afterWaits_ = true;
        platform::whenWaitsEnd(this, [this] {
            afterWaits_ = false;
            handleWaiting();
        });
    }
    endBusySpellIfIdle();
}

void PeerLinkInbox::endBusySpellIfIdle() {
    if (turnedAway_ == 0 || handling_ || !waiting_.empty() || reading_ > 0) return;
    // A partner that floods the link may start busy spell after busy spell.
    modLOG::LOG_FUNC("Peer link was busy: " + QString::number(turnedAway_) +
                         " messages or connections turned away",
                     QStringLiteral("Peer link was busy"));
    turnedAway_ = 0;
}
