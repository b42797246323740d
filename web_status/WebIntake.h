#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/PeerClosed.h"
#include "platform/WindowTimer.h"
#include "web_status/WebRequest.h"

class QTcpSocket;

namespace modWebServer {

// The HTTP intake on the main window's web socket (wsWEB).
//
// Each connection is read until its request header ends (CR LF CR LF), so a request split over
// several TCP segments arrives whole. A header longer than kMaxRequestBytes gets 431 and its
// connection is closed; a client that has not sent its whole header within kHeaderTimeoutMs (by
// the program's clock) is dropped, and so is one that has not taken its reply within kTimeoutMs,
// so a silent or slow client never holds the server. A connection that has sent nothing at all by
// then (a browser opens one ahead of its next request) is closed as no error and no client turned
// away; one that began a request and did not finish it is both. Whole requests wait in a bounded
// queue and are answered in arrival order, with one exception that keeps the page answering while a
// job runs: a request that starts a job (an operator command that really runs: JobTest) is answered
// only while no other answer is being built and the thread is not inside another handler's wait, so
// no job ever runs inside another; until then it waits and the requests behind it (the page, its
// pictures, every command refused) are answered, also from inside a job's wait. Once the job's
// waits are over, the command's turn comes.
//
// No interim reply is ever sent: every client that sent a whole request gets its final answer,
// whether it ends its sending side after the request (shutdown for writing, as "nc -N" does) or
// not, on HTTP/1.0 and 1.1. A client whose connection is reset or fails is gone: the system tells
// it at once (PeerWatch), its request is dropped, and a command of it never runs. A client that has
// ended its sending side may still read, or may have closed its socket: only a write tells them
// apart, and only at that write, for nothing comes from a client that closes after it. So a
// command that has to wait for a job and whose client ends its sending side is sent the head of
// its final answer (status line and header fields, headOf) at once, all but the line end that ends
// it, and that line end when the command's turn comes: a closed client's system answers either
// write with a reset, so its command is dropped, and the command runs once the client's system has
// acknowledged the head's end. A client that leaves after that acknowledgement (or one whose host
// drops off the network without a word while its connection is open) still has its command run.
// How many requests were dropped is logged once the requests waiting have been dealt with.
//
// Places: beyond kMaxOpenPerAddress connections from one address, further ones are closed at
// once. Below that, a connection from an address commands are taken from (this host, its
// partner, loopback) is always taken, and kMaxKeptPerAddress of its commands are kept waiting for
// a running job; a further one is answered 503. The other addresses share kMaxOpen places and
// kMaxWaiting waiting requests: with kMaxOpen of theirs open, a new one from an address that holds
// fewer than another is taken all the same: the oldest connection of the address holding the most
// that is still sending its header is closed for it, so clients that hold many slow connections
// from a few addresses never keep another address out. The first client turned away in a busy spell
// is logged, and how many were once it is over.
//
// Each request's path (cut from its request line) goes to the responder, with what its request
// line and header lines say (RequestFacts); its reply is sent unchanged and the connection
// closed. A path starting with "?" is logged first as "WEB (<client>): <label>", its token never
// shown (logLabel).
class WebIntake : public QObject {
  public:
    using Responder = std::function<QByteArray(const QString& path, const QHostAddress& client,
                                               const RequestFacts& request)>;
    // Whether the request for `path` from `client` starts a job. Without one, every request
    // counts as one.
    using JobTest = std::function<bool(const QString& path, const QHostAddress& client,
                                       const RequestFacts& request)>;
    // The head of the reply to a request for `path` that starts a job: its status line and header
    // fields up to the empty line that ends them. The reply, once built, is sent without its own
    // head (the text up to its first empty line) when this one has gone out. Without one, a plain
    // "200 OK" head.
    using HeadOf = std::function<QByteArray(const QString& path)>;

    // Most connections open at once (being read, waiting or being answered) from addresses
    // commands are not taken from.
    static constexpr int kMaxOpen = 16;
    // Most of them from one address: as many as a browser opens to one server at once (the
    // page's pictures come in parallel), well below kMaxOpen, so the other addresses always
    // find room.
    static constexpr int kMaxOpenPerAddress = 6;
    // Most whole requests from addresses commands are not taken from waiting for their turn (a
    // client may close while its request waits).
    static constexpr qsizetype kMaxWaiting = 32;
    // Most requests that start a job kept waiting for their turn from one address commands are
    // taken from: an operator who clicks on while a job runs (a backup, a recovery) lines up a
    // few, each of which runs once the job has ended; more would be a queue of jobs nobody
    // expects. The other addresses' requests count among kMaxWaiting.
    static constexpr qsizetype kMaxKeptPerAddress = 4;
    // Longest time a client has to send its header (a browser sends it at once), and to take
    // its reply.
    static constexpr qint64 kHeaderTimeoutMs = 5000;
    static constexpr qint64 kTimeoutMs = 10000;
    // Period of the check for overdue and gone clients.
    static constexpr int kSweepMs = 1000;
    // Period of the look for the acknowledgement of a head's end sent at a command's turn, while
    // one is awaited: the command runs as soon as it has come.
    static constexpr int kAckPollMs = 10;

    WebIntake(Responder respond, QObject* parent, JobTest startsJob = {}, HeadOf headOf = {});
    ~WebIntake() override;

    // Takes a new connection from the listening socket; the intake owns it from now on.
    void take(QTcpSocket* socket);

    // Drops every client past its time-out by the program's clock, and every waiting request
    // whose client has gone or has not acknowledged the head of its answer in time (the sweep
    // timer calls it).
    void dropOverdue();
    platform::WindowTimer& sweepTimer() { return sweep_; }
    platform::WindowTimer& acknowledgementTimer() { return ackPoll_; }

    // Connections open now, requests waiting for their turn, and the bytes of headers still
    // being read.
    int openConnections() const { return int(connections_.size()); }
    int openConnectionsFrom(const QHostAddress& peer) const;
    qsizetype waiting() const { return qsizetype(waiting_.size()); }
    qsizetype bytesBeingRead() const;

  private:
    enum class Phase { Reading, Waiting, Answering, Sending, Closed };
    struct Connection {
        QTcpSocket* key = nullptr;
        QPointer<QTcpSocket> socket;
        qintptr descriptor = -1;  // the socket's, watched while it is open
        QHostAddress peer;
        QByteArray received;
        QString path;             // the request line's path, read once the request is whole
        bool noHttpLine = false;  // the request line names no HTTP version
        RequestFacts request;
        // Commands are taken from its address: it needs no place of the shared ones.
        bool commandAddress = false;
        bool startsJob = true;
        // It starts a job and had to wait for another.
        bool held = false;
        // The head of its answer has gone out (sendHead), all but `headEnd`, its last line end,
        // which goes out at its turn (endHead).
        bool headSent = false;
        QByteArray headEnd;
        quint64 serial = 0;  // order of acceptance
        Phase phase = Phase::Reading;
        QDateTime deadline;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    // Connections open and requests waiting from addresses commands are not taken from.
    int sharedPlacesTaken() const;
    qsizetype sharedWaiting() const;
    // Requests from `peer` waiting for their turn that start a job.
    qsizetype keptFrom(const QHostAddress& peer) const;
    // Why a new connection from `peer` finds no room; empty when it does.
    QString noRoomFor(const QHostAddress& peer, bool commandAddress) const;
    // With every shared place taken, the connection closed for a new one from `peer`: the oldest
    // still being read of the address that holds the most, when that is more than `peer` holds.
    ConnectionPtr displacedFor(const QHostAddress& peer) const;
    void read(const ConnectionPtr& connection);
    // The client closed the connection or it failed: a request waiting for its turn is dropped.
    void clientGone(const ConnectionPtr& connection);
    // The system told that a client has ended its sending side or gone (PeerWatch).
    void peerChanged(qintptr descriptor, platform::PeerState state);
    // What is known of a waiting request's client. Once its header is whole, the socket reads no
    // further, so the system is asked: a reset or failed connection is gone; one whose client has
    // ended its sending side is answered, unless it is a command that had to wait for a job: such
    // a client may have half-closed (and waits for the answer) or closed (and waits for nothing),
    // which only a write tells. It is sent the head of its answer without its end, and at
    // `itsTurn` that end; it waits while its system has not acknowledged what was sent (a closed
    // socket's system resets the connection instead), kTimeoutMs at most after the last write: a
    // client whose host has left the network would hold every command behind it.
    enum class ClientState { Waits, Asked, Gone };
    ClientState clientOf(const ConnectionPtr& connection, bool itsTurn = false);
    // Marks a command that has to wait for a job, and sends the head of its answer to a client
    // that has ended its sending side.
    void hold(const ConnectionPtr& connection);
    void sendHead(const ConnectionPtr& connection);
    // Sends the head's end at the command's turn, and looks for its acknowledgement.
    void endHead(const ConnectionPtr& connection);
    // Writes part of a head; the client has kTimeoutMs from now to acknowledge it.
    void write(const ConnectionPtr& connection, const QByteArray& bytes);
    // The acknowledgement timer's tick: the commands whose head has ended have their turn again.
    void pollAcknowledgements();
    void queue(const ConnectionPtr& connection);
    void handleWaiting();
    // The first waiting request that may be answered now; none when every one must wait.
    ConnectionPtr takeAnswerable();
    void scheduleHandling();
    void answer(const ConnectionPtr& connection);
    void send(const ConnectionPtr& connection, const QByteArray& reply);
    void close(const ConnectionPtr& connection);
    // Counts a client turned away; the first of a busy spell is logged.
    void turnAway(int number, const QString& text);
    // Once no request waits or is being answered: the busy spell's count, and how many requests
    // were dropped because their clients had gone.
    void endBusySpellIfIdle();

    Responder respond_;
    JobTest startsJob_;
    HeadOf headOf_;
    QHash<QTcpSocket*, ConnectionPtr> connections_;
    platform::PeerWatch peers_;
    std::deque<ConnectionPtr> waiting_;
    platform::WindowTimer sweep_;
    platform::WindowTimer ackPoll_;
    // Answers being built now (a page may be answered inside a job's answer).
    int answering_ = 0;
    bool scheduled_ = false;
    bool retryAfterWaits_ = false;
    qint64 turnedAway_ = 0;
    qint64 dropped_ = 0;
    quint64 accepted_ = 0;
};

// Connects an intake answering with getContent to wsWEB; called once at start.
void attach();

}  // namespace modWebServer
