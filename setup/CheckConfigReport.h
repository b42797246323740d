#pragma once

#include <QString>
#include <QStringList>

// The self-check report of this host and its partner: version, paths, addresses, the partner's
// system, pings, share access, SQL*Plus logons to both databases, the Oracle net and parameter
// files of both hosts, both configurations without passwords and the database's parameters.
namespace CheckConfigReport {

// Where the report goes: program folder + "/duplanexis_check.log".
QString reportPath();

// The support address named in the closing message.
inline const QString kSupportAddress = QStringLiteral("support@duplanexis.example");

// Longest wait for one SQL*Plus logon probe: longer than the Oracle client's default connect
// time-out (60 s), so that a partner cut off is reported by Oracle's own ORA-12170.
inline constexpr int kProbeTimeoutMs = 90000;

// Loads the settings of the active configuration (ConfigFile) through a connection of its own,
// scrambling plain passwords there as the settings loader does, without applying any role.
// False, with the reason in `unreadable`, when its CONFIG table could not be read (no database,
// a file that is no database, no CONFIG table).
bool readConfig(QString* unreadable = nullptr);

// Writes the report; returns its lines (as written). When the settings cannot be read, the
// report holds its head and the reason alone, and the reason goes to `unreadable`.
QStringList write(QString* unreadable = nullptr);

// A file as the report shows it: each comma-separated item of each line on a line of its own,
// then one empty line. A file that gives nothing (not there, unreadable, empty, no answer in
// time) gives the line that says why, "(empty: ...)", then the empty line.
QStringList contentBlock(const QString& path);

}  // namespace CheckConfigReport
