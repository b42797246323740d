#include "setup/frm_check_config.h"

#include <QVBoxLayout>

#include "platform/EventPump.h"
#include "platform/OperatorPrompt.h"
#include "setup/CheckConfigReport.h"
#include "setup/SetupServices.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"

frm_check_config::frm_check_config(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral(" Duplanexis check_config"));
    setStyleSheet(QStringLiteral("background-color: white;"));
    lbl_DO = new QLabel(QStringLiteral("Wait..."));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_DO);
    resize(260, 80);
    connect(&T_check, &platform::WindowTimer::tick, this, [this] { T_check_Timer(); });
    platform::pumpEvents();
}

void frm_check_config::T_check_Timer() {
    // The report is written once per window, whatever ticks come while it is written.
    T_check.setEnabled(false);
    if (ran_) return;
    ran_ = true;
    QString unreadable;
    trapStep(QStringLiteral("frm_check_config.T_check_Timer()"),
             [&] { CheckConfigReport::write(&unreadable); });
    // A configuration that cannot be read is refused as the start refuses it: the reason on
    // standard error, and the program's exit code says so once the report has been shown.
    if (!unreadable.isEmpty()) exitCode_ = modACC::refuseUnreadableConfiguration(unreadable);
    platform::pumpEvents();
    const QString path = CheckConfigReport::reportPath();
    setup::services().openFile(path);
    platform::operatorPrompt().inform("If you have trouble, please send this file \n" + path +
                                          "\n to " + CheckConfigReport::kSupportAddress + ".",
                                      QString(), platform::OperatorPrompt::Icon::Information);
    close();
}
