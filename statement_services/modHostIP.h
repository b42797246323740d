#pragma once

#include <QString>
#include <QVariant>

// Host names to dotted IPv4 addresses and back.
namespace modHostIP {

// Whether the system's name service is usable. Linux needs no start-up: always true.
bool SInit();

// The host's first IPv4 address as a dotted text; the empty text when the name is not found
// (nothing is logged). The empty name stands for this host: the first IPv4 address, not
// loopback, of an interface that is up.
QString GetIPFromHostName(const QString& name);

// The host name of an address given as a dotted text or as a 32-bit whole number in network
// byte order; the empty text when the lookup fails (logged with the resolver's error number).
// Any other kind of value gives the empty text at once, without a lookup.
QString GetHostNameFromIP(const QVariant& ip);

// Low and high byte of a 16-bit value.
int GetLoByte(int value);
int GetHiByte(int value);

}  // namespace modHostIP
