#pragma once

#include <optional>

#include <QString>

#include "platform/FileOwnership.h"

// Folders and files the program writes on the mirror for the database. The program runs as root
// and the instance as the Oracle owner, so each keeps its source's owner, group and mode (the
// primary's same folder or file), as cp -p run as root keeps them; where there is no source,
// the Oracle home's owner and group. Every operation runs bounded in time: the primary's paths
// are peer paths, and so are the mirror's wherever a peer root is set.
namespace dbfiles {

// The mode of a folder made for the database where the primary has none to follow: the owner's,
// readable by its group (the dba group), closed to others.
inline constexpr unsigned kFolderMode = 0750;

// The owner, group and mode of `path`; nothing when they cannot be read in time.
std::optional<platform::FileAttributes> attributesOf(const QString& path);

// Makes the folder `folder` (a path as both hosts name it) on this host, with the missing
// folders above it. Each folder made gets the owner, group and mode of the same folder on the
// primary, or, where the primary has none, the Oracle home's owner and group with kFolderMode.
// A folder that exists already is left as it is. True when the folder exists at the end; a
// folder that could not be given its owner writes one error line under `procedure`.
bool makeFolder(const QString& folder, const QString& procedure);

// Gives the file `path` (a peer path of this host) written for the database without a source
// (the password file orapwd makes) the Oracle home's owner and group, with `mode`. False, with
// one error line under `procedure`, when that could not be done.
bool giveToOracleOwner(const QString& path, unsigned mode, const QString& procedure);

}  // namespace dbfiles
