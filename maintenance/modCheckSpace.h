#pragma once

#include <array>
#include <functional>

#include <QString>
#include <QVariant>

// The disk and tablespace space checks: figures against the operator's thresholds in HDD and
// TS, alert mails, and the last results in two process-wide tables the status page renders.
namespace modCheckSpace {

// A results table: row 0 and column 0 unused; cells empty, a text or a number.
inline constexpr int kColumns = 8;
using InfoRow = std::array<QVariant, kColumns>;

// Disks of the last CheckSpace call, rows 1 to 50: name, size MB, free MB, used MB, whole free
// percentage, ALERT1 (empty without an HDD row), empty.
inline constexpr int kDiskRows = 50;
extern std::array<InfoRow, kDiskRows + 1> hdd_info;
// Tablespaces of the last answered CheckTableSpace call, rows 1 to 1000: name, total MB, free
// MB, used MB (two decimals, truncated), used percentage, ALERT1.
inline constexpr int kTablespaceRows = 1000;
extern std::array<InfoRow, kTablespaceRows + 1> ts_info;

// The disks of the partner host ("PRIMARY") or of this host (anything else); every critical
// disk is logged and mailed.
void CheckSpace(const QString& which);
// The tablespaces of the primary database; only on a host whose ROLE is not "PRIMARY". Every
// critical tablespace is logged and mailed, as is a recycle bin too full to check.
void CheckTableSpace();

// Where the alert mails go: modSMTP::SendMail unless replaced (tests record them); an empty
// function restores it.
using MailSender = std::function<void(const QString& subject, const QString& body)>;
void setMailSender(MailSender sender);

// The tablespace query, exactly as sent.
extern const QString kTablespaceQuery;

}  // namespace modCheckSpace
