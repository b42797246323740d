#pragma once

#include <optional>

#include <QString>

// The readers of settings whose text the program acts on as a flag or a number, for every place
// that reads one. The settings are text typed by hand as often as chosen in the configuration
// window: a flag reads "true" or "false" in any letter case, a number as textnumber::numberOf
// reads it. A text that reads as neither is raised as a configuration error: an error-log line
// under the reader's procedure, and the operator alarm (function log, LastError, mail) naming the
// key, the text and what the program does instead. It is raised once: readers that run every
// second or every cycle say it again only after the setting held another text.
namespace settings {

// The flag `key` holds in `text`; `safe` when the text is neither "true" nor "false", which is
// raised with `instead` ("automatic failover stays off").
bool flag(const QString& key, const QString& text, bool safe, const QString& instead,
          const QString& procedure);

// The number `key` holds in `text`; none when the text is no number, which is raised with
// `instead`.
std::optional<double> number(const QString& key, const QString& text, const QString& instead,
                             const QString& procedure);

// The flags of the settings record, each with the safe value it keeps when its text is unclear:
// ROLE_SWITCH, automatic failover: off.
bool roleSwitch(const QString& procedure);
// TEMP_MIRROR, a temporary second mirror (no forced log switch, no status report, no failover):
// on.
bool tempMirror(const QString& procedure);
// PRE_ERROR_DETECT, the primary's alert log read before each forced log switch: on.
bool preErrorDetect(const QString& procedure);
// SMTP_ENABLED (the text given: the mail sender reads its own copy of the settings), alert mail:
// on, so that the alarms, this one included, still go out.
bool smtpEnabled(const QString& text, const QString& procedure);

// Forgets what was raised, so that each text is raised again (a test's fresh process state).
void forgetRaised();

}  // namespace settings
