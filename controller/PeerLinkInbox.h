#pragma once

#include <deque>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ListeningSocket;
class QTcpSocket;

// The receiving end of one listening socket of the peer link.
//
// A connection from any host but the partner (REMOTE_IP) is closed at once. The partner sends
// one message per connection and ends it by closing its side. A message is read up to
// kMaxMessageBytes and within PeerLink::messageTimeoutMs; a longer one is refused and its
// connection closed, and reading stops there, so a sender never fills this host's memory. At
// most kMaxReading connections are read at once; the listener holds the others back until a
// reading place frees (one read ahead up to the same limit, the rest in the system's backlog of
// its port): a connection is never closed unread for want of a place, as it may carry an order
// the partner counts as delivered.
// Whole messages wait in a bounded queue and are handed to the handler one at a time, in
// arrival order: a message that arrives while another is handled (the handler lets events run)
// waits until that handler has returned, so no handling ever runs inside another. The messages
// whose handling starts outside calls (`keepInsideWaits`) are also kept while any other handler
// of the program waits, and handed over once those waits are over: an outside call started
// inside that wait would hold it until it ended; they stay in the queue meanwhile and count
// against its bound. The others are handed over at once, past the kept ones. The queue's bound
// never drops a message `neverDropped` names: such a message waits beyond it, and one that
// finds the same text waiting joins it (the waiting one carries out the same order), so at most
// one of each text waits beyond the bound. A handler that deals with messages of one kind
// together takes the others of that kind that wait with the one it was handed (`takeWaiting`):
// however many of them came, they cost it one handling.
class PeerLinkInbox : public QObject {
  public:
    // `arrivedMs`: when the message came in, on the program's monotonic clock (Clock::elapsedMs):
    // when the system received the sender's data, also if the connection then waited in the
    // port's backlog or for a reading place; a handler that answers within a time the sender
    // waits counts from then.
    using Handler =
        std::function<void(const QString& message, const QHostAddress& peer, qint64 arrivedMs)>;
    // How long ago the system received a connection's data (platform::sincePeerLastSent); tests
    // replace it.
    static std::function<std::optional<qint64>(qintptr descriptor)> receivedAgo;
    // Reports a connection that failed or was not ended in time, with the reason.
    using ErrorReport = std::function<void(const QString& description)>;

    // The procedures its error lines name and the function-log line of an accepted connection.
    struct Names {
        QString request;
        QString arrival;
        QString accepted;
    };

    // Longest message taken, in bytes: the link's messages are a few hundred bytes.
    static constexpr qsizetype kMaxMessageBytes = 4096;
    // Most messages waiting for their turn (kept ones included); further ones are dropped,
    // except those the bound never drops.
    static constexpr qsizetype kMaxWaiting = 32;
    // Most connections being read at once; further ones wait in the listener's backlog.
    static constexpr int kMaxReading = 16;

    // Whether a message waits until no other handler waits; empty: none does.
    using KeepInsideWaits = std::function<bool(const QString& message)>;
    // Whether the bound of the queue never drops a message; empty: it drops any.
    using NeverDropped = std::function<bool(const QString& message)>;

    PeerLinkInbox(Names names, ErrorReport report, Handler handle, KeepInsideWaits keep,
                  NeverDropped neverDropped, QObject* parent);

    // Takes the connections of `listener` from now on, as many at once as may be read.
    void listenTo(ListeningSocket& listener);
    // Takes a new connection; the inbox owns it from now on.
    void take(QTcpSocket* socket);

    // Takes every waiting message that `which` names out of the queue, oldest first, for the
    // handler to deal with along with the one it handles.
    QStringList takeWaiting(const std::function<bool(const QString& message)>& which);

    // Messages waiting now, and the most that ever waited at once.
    qsizetype waiting() const { return waiting_.size(); }
    qsizetype mostWaiting() const { return mostWaiting_; }
    // Connections being read now, and the most that were ever read at once.
    int reading() const { return reading_; }
    int mostReading() const { return mostReading_; }

    // An address as the settings write it: a peer reached over IPv4 shows as its dotted form.
    static QString addressText(const QHostAddress& address);

  private:
    struct Message {
        QString text;
        QHostAddress peer;
        qint64 arrivedMs;
    };

    struct Refusals {
        QDateTime logged;
        qint64 unlogged = 0;
    };

    void logRefusal(const QString& address);
    void read(QTcpSocket* socket);
    void arrived(const QByteArray& message, const QHostAddress& peer, qint64 arrivedMs);
    void refuseOversized(const QHostAddress& peer);
    // Counts a message or connection turned away; the first of a busy spell is logged.
    void turnAway(const QString& procedure, int number, const QString& text);
    // Messages waiting that the bound may drop.
    qsizetype waitingWithinBound() const;
    // Whether `message` waits until the program's waits are over, now.
    bool keptNow(const QString& message, bool insideWait) const;
    void handleWaiting();
    // A reading place freed: the listener hands over what it holds back.
    void placeFreed();
    // Once nothing is read, waiting or handled, says how many were turned away meanwhile.
    void endBusySpellIfIdle();

    Names names_;
    ErrorReport report_;
    Handler handle_;
    KeepInsideWaits keepInsideWaits_;
    NeverDropped neverDropped_;
    QPointer<ListeningSocket> listener_;
    QHash<QString, Refusals> refusals_;
    // In arrival order; kept messages stay here while the ones handed over at once pass them.
    std::deque<Message> waiting_;
    qsizetype mostWaiting_ = 0;
    int reading_ = 0;
    int mostReading_ = 0;
    bool handling_ = false;
    bool scheduled_ = false;
    // Handing over is due once the program's waits are over.
    bool afterWaits_ = false;
    // Messages and connections turned away since the inbox was last idle.
    qint64 turnedAway_ = 0;
};
