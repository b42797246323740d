#pragma once

#include <QString>

// The instance's password file made anew by orapwd, holding the SYS password of the settings.
namespace passwordfile {

// How orapwd of a release takes the password: up to 10g only on its command line (password= is
// mandatory there), from 11g on by prompting for it, answered on its standard input. `version`
// as v$instance gives it; an unknown release is prompted, so the password never reaches a
// command line on a guess.
bool passwordOnCommandLine(const QString& version);

// Makes ORA_HOME/dbs/orapw<LOCAL_SID> of this host with orapwd of release `version`. orapwd writes
// the new file under a temporary name beside the old one; it takes the old one's place (with its
// mode, owner and group) only once orapwd ended with exit code 0 and the file is there. Until then,
// and on every failure, the old file stays as it was. True when the new file is in place; a
// failure goes to the error log under `procedure`, to the function log and to LastError, each
// line starting with `job`. The password is never written to a log.
bool remake(const QString& version, const QString& procedure, const QString& job);

}  // namespace passwordfile
