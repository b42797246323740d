#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// Small services many jobs lean on: the busy marker that keeps the long jobs apart, the test
// whether a program runs, and the sequence number in an Oracle log file's header.
namespace modTOOLS {

// Claims the busy marker (the caption of lbl_PROCESS) for `name`. True means busy: another
// job holds it and nothing changed. The test and the claim are not separated by any event
// processing, so no other event can claim it in between.
bool check_active(const QString& name);
// Empties the busy marker, whoever holds it.
void uncheck_active(const QString& name);

// True when a running process was started from `path`, a whole command line: its first word,
// looked up on PATH when it holds no "/", is the process's executable (for a script, the script
// its interpreter runs) and the words after it are the process's arguments, exactly. So
// "sh /opt/x/app.sh" is seen only while that script runs, never for any other shell. An empty
// path names no program and counts as running, so nothing is started for it.
bool IsEXERunning(const QString& path);

// The log sequence number in the header of an archived log or online redo member: the ten
// characters after the first "Seq# " within the file's first 1001 bytes (bytes below 20
// dropped), as a number. 0 when the tag is absent; 0 and an error line when the file cannot be
// read, does not answer in time (another host's file), or the ten characters are no number.
double fread_binary_seq(const QString& path);

// The size of the part of a log file that holds its header.
inline constexpr qint64 kLogHeaderBytes = 1001;

// What the header of an archived log or online redo member says as text: its sequence (the "Seq# "
// tag read as fread_binary_seq reads it; 0 when absent or no number). The incarnation a log
// belongs to is kept in binary, where Oracle does not document it: it is never read from here.
struct LogHeader {
    double sequence = 0;
};
// The header in `bytes`, the first kLogHeaderBytes bytes of a log file.
LogHeader logHeaderOf(const QByteArray& bytes);
// Reads the header of `path` on the caller's thread, without a time bound and without a log
// line, for code that already runs bounded; nothing when the file cannot be read.
std::optional<LogHeader> readLogHeader(const QString& path);

}  // namespace modTOOLS
