#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// The role switch: the mirror host takes over as primary.
namespace modSWITCH {

// Brings over what the reachable primary still holds of the redo stream, activates the standby,
// takes over the cluster address, starts the services and stores the role PRIMARY (mirror host
// only). The primary's online redo logs and archive folder are those it named last, also before
// the program's start (the CONFIG rows the mirror stores them in). `primaryTold`: whether the
// primary host received "SWITCH" before. What the switch could not verify (the primary not told,
// its last redo not rescued, archives the activation did not apply or could not name, the
// cluster address not taken, the role not stored) ends in one alarm: function and error log,
// LastError, mail.
void SWITCH(bool primaryTold = true);
// At the program's start, a takeover that was under way when the program stopped (the CONFIG row
// TAKEOVER): when this host's database is no standby any more, its activation (begun by this
// host) is finished and the role switch completed as SWITCH completes it; the primary counts as
// told when no step-down is owed. A database that is still a standby, or says nothing, raises
// the alarm instead. True when this host holds the role PRIMARY afterwards.
bool resumeTakeover();
// Whether this host reaches the network beyond the primary: its default gateway (another
// address than the primary's) answers on its interface within a few seconds. `verified`
// receives what was found, as a log text. A mirror that does not must not take over: it may be
// the one cut off.
bool networkBeyondPrimary(QString* verified);
// 1 when `address` is exactly one of this host's interface addresses, else -1.
int IsSetPupIP(const QString& address);

// Longest wait for the old primary to release the cluster address: this many polls of at most
// kPublicIpPollMs each, each ending at the first look (every kPublicIpLookMs) that finds the
// address free.
inline constexpr int kPublicIpPolls = 30;
inline constexpr int kPublicIpPollMs = 2000;
inline constexpr int kPublicIpLookMs = 250;

// The echo test of a host ("OK", "NOK", or modPING::kNotSent and the reason when no echo could
// be sent): modPING::DoPing unless a test puts another in place.
extern std::function<QString(const QString& host)> ping;
// This host's interface addresses: read in-process from the interface list unless a test puts
// another list in place.
extern std::function<QStringList()> interfaceAddresses;

}  // namespace modSWITCH
