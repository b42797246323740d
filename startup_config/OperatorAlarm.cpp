#include "startup_config/OperatorAlarm.h"

#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"

namespace OperatorAlarm {
namespace {

MailSender& mailSender() {
    static MailSender sender;
    return sender;
}

}  // namespace

void setMailSender(MailSender sender) { mailSender() = std::move(sender); }

void raise(const QString& subject, const QString& text) {
    modLOG::LOG_FUNC(text);
    g::LastError = text;
    // A copy: the mail may run events in which the sender is replaced.
    const MailSender sender = mailSender();
    if (sender) trapStep(QStringLiteral("modSMTP.SendMail()"), [&] { sender(subject, text); });
}

}  // namespace OperatorAlarm
