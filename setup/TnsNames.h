#pragma once

#include <QDateTime>
#include <QString>

// The net service entries the setup writes into tnsnames.ora on both hosts: three aliases for
// this host, the partner and the cluster address, each pointing at the one SID.
namespace TnsNames {

struct Entries {
    QString localAlias, remoteAlias, clusterAlias;
    QString ownAddress, partnerAddress, clusterAddress;
    QString sid;
};

// The block appended to a host's file; `primary` picks the marker of the primary's file.
QString block(const Entries& entries, bool primary, const QDateTime& moment);

// Whether the file already names the local or the remote alias: a line holding either, upper
// case against upper case. A file that cannot be read names none.
bool alreadyModified(const QString& path, const QString& localAlias, const QString& remoteAlias);

// Appends the block to the file (created when missing, its folder must exist). False when it
// could not be written.
bool append(const QString& path, const QString& text);

}  // namespace TnsNames
