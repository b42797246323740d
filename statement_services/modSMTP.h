#pragma once

#include <QString>

// The alert mail: one mail to the configured recipient, in the program's own form.
namespace modSMTP {

// Bounds of one mail: reaching the server, and the whole dialogue with it.
inline constexpr int kConnectTimeoutMs = 20000;
inline constexpr int kTransferTimeoutMs = 60000;

// Sends one mail unless SMTP_ENABLED is exactly "false". The subject goes out prefixed with
// ROLE and LOCAL_HOST_NAME, the sender as "SMTP_SENDER_NAME [ROLE]"; the body unchanged. The
// outcome is written to the function log only: "send mail <subject>", "Error connecting
// mailserver" or "Error sending mail", each failure followed by its reason on the next line.
void SendMail(const QString& subject, const QString& body);

// The bounds used (tests shorten them).
void setTimeouts(int connectMs, int transferMs);

}  // namespace modSMTP
