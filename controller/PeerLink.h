#pragma once

#include <functional>

#include <QDateTime>
#include <QString>

class PeerLinkInbox;

// The link between the two hosts' instances: the mirror's messages to the primary (ACT, ZIP,
// SWITCH) on SOCKET_PORT, the primary's receiver with its step-down and zip service, and the
// zip reply on the mirror's reply port.
namespace PeerLink {

// The senders of messages to the primary; each has its own connection pattern.
// StepDownOffer: the new primary's "SWITCH" again to an old primary that did not hear it, a
// short attempt at each offer.
enum class Sender { StatusReport, ZipRequest, WatchdogSwitch, MaintenanceSwitch, StepDownOffer };

// Sends one message to the primary (REMOTE_IP:SOCKET_PORT) through wsCLIENT with the pattern of
// `sender`. True when the connection came up and the message was sent.
bool sendToPrimary(const QString& message, Sender sender);

// On the primary: the address the last zip reply went to.
extern QString MirrorHost;

// On the primary: when the mirror's last status report arrived (invalid: none since the start).
// A primary that steps down took writes on its own since then at the latest.
extern QDateTime lastStatusReport;

// Runs once this host stepped down on "SWITCH" and its mirror role is applied: the main window
// reads its status values again (it sets this when it is wired); nothing while empty.
extern std::function<void()> afterStepDown;

// The next step on a primary whose partner must be built anew as its mirror (after it took over
// from it). A status report from the partner whose database follows as a standby again (mounted
// or open read only) clears a next step that asks for the new mirror.
QString newMirrorStep();

// Zips one archived log beside it (modZipArchive::ZipArchiveLog) on a worker thread; tests
// replace it.
extern std::function<int(const QString& file)> zipArchive;

// Longest wait, in ms, for a peer to end its message by closing its side of the connection; a
// peer that has not closed by then is dropped unheard. Tests shorten it.
extern int messageTimeoutMs;

// Carries the engine's status reports and zip requests (its partner link); attach() does this.
void carryEngineMessages();

// Connects the receivers to the main window's listening sockets and carries the engine's
// messages; called once at start.
void attach();

// The inbox of the primary's receiver (null before attach()).
const PeerLinkInbox* primaryInbox();

}  // namespace PeerLink
