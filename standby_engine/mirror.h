#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "startup_config/LastingState.h"

// The mirror side of the standby engine: the standby database on this host, its open modes,
// the transport of the primary's archived logs, their clean-up and the recovery. Every
// procedure returns at once on the primary host.
namespace mirror {

// The peer path of the newest file found in the mirror's archive folder (empty until found).
extern QString newest_archive_file;
// The mirror's archive folder as a local path of this host: the folder of newest_archive_file,
// or, before an archive was found there, the folder stored when the primary last named its
// archives (the CONFIG row PRIMARY_ARCHIVE_FOLDER); empty when neither is known.
QString knownArchiveFolder();

// Reads the mirror's last applied sequence and open mode into the status labels, reports them
// to the primary (ACT) and, with restart "YES", puts a mirror in no known open mode back into
// standby. Returns mla, or the empty text.
QString mirror_last_arc(const QString& restart);
// The last sequence the standby applied, as it answers now, also written into
// lbl_mirror_last_arc: a value the label kept from an earlier read is no answer of the standby as
// it stands now. None when it gives no answer, its log history is empty or its value is no
// number (that failure is written as an error line of `unanswered`'s procedure). That lasts
// for many runs: `unanswered` says it once, with `heldBack` (what the caller does not do
// meanwhile), counts it and says when it ends, with `resumed` (what the caller does again).
std::optional<double> lastAppliedNow(LastingState& unanswered, const QString& heldBack,
                                     const QString& resumed);
// Stops the recovery and opens the mirror read only. Returns the open mode read afterwards; a
// mode other than read only means Oracle refused the open, which writes an error line.
QString mirror_to_read_only();
// Restarts the mirror as a mounted standby and starts the recovery again.
QString mirror_back_to_standby();

// Copies the primary's archived logs that the mirror lacks.
void copy_arc();
// Reads the sequence of the newest archive on the mirror into lbl_last_copied_log; returns it
// as text, or the empty text when refused. The archive folder is the primary's newest archive's;
// while the primary names none (its database down) it is the one stored when it last did.
QString mirror_last_copied_log();

// Deletes the mirror's archives older than MIRROR_CLEAN_ARC_MINUTES days.
void mirror_clean_arc();

// Applies the copied archives (as far as they reach, or RecoveryDelay minutes behind).
void mirror_recover();
// Reads the mirror's checkpoint time into lbl_TIME.
void mirror_recover_time();
// Repairs a gap of 5 or more sequences between mirror and primary.
void mirror_check_LogGap();

// Brings the standby up to a changed structure of the primary (new datafiles).
void mirror_change_structure();

// Builds (or rebuilds) the whole standby database on this host, from the running primary or
// from a backup set, after the operator's questions.
void mirror_create();
// Opens the mirror read only, adds the primary's temp files and puts it back into standby. The
// busy marker is emptied first, whichever job holds it. True when every temp file of the primary
// was added.
bool mirror_create_tempfiles();

// What mirror_activate did.
enum class Activation {
    // It took the standby to READ WRITE, or finished an activation of this host.
    Activated,
    // Refused before it changed anything: the database is open read write, or mounted on
    // another control file than a standby's, and this host did not activate it.
    NotStandby,
    // Anything else: not asked for, declined, another job running, or the standby did not open.
    NotActivated,
};

// Turns the standby into an open read-write database; with ask "YES" the operator is asked
// first. Each archive received is applied first; those the final recovery could not apply are
// named in the alarm (error log, LastError, mail) and kept; without a known archive folder the
// alarm says that they cannot be named. A database this host activated itself (the CONFIG row
// TAKEOVER says so) is opened rather than refused.
Activation mirror_activate(const QString& ask);
// The received archives the last activation could not apply before it converted the database;
// empty when it applied every one.
QStringList archivesNotApplied();
// Where the last activation keeps them, as its alarm says it ("the archives are kept in
// <folder>", or why some stay in the archive folder); empty when it applied every one.
QString archivesNotAppliedKept();
// What the last activation could not tell of the archives it applied (the archive folder not
// known: the archives left unapplied cannot be listed), also raised as its alarm (error log,
// LastError, mail); empty when it could tell.
QString activationNotKnown();
// The sequence the last activation's final recovery stopped at for want of its archive: it
// applied every received archive below it and none from it on. None when the recovery did not
// say what it applied (refused, no answer, managed recovery running) or did not run.
std::optional<double> recoveryStoppedAt();

}  // namespace mirror
