#pragma once

#include <functional>

#include <QString>

// An alarm the operator must see, raised by the settings loader and the cluster-address steps:
// a function-log entry, LastError (which the main window and the status page show until it is
// acknowledged) and a mail. The mail goes through the sender the main window installs when it
// loads (the alert mail sits on a floor above); until then, or without one, no mail is sent. The
// caller writes its own error-log line.
namespace OperatorAlarm {

using MailSender = std::function<void(const QString& subject, const QString& body)>;

// Installs the mail sender (an empty one: no mail).
void setMailSender(MailSender sender);

void raise(const QString& subject, const QString& text);

}  // namespace OperatorAlarm
