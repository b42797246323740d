// Renders every page of the setup wizard, the archive-log window and the self-check window to
// PNG files for a reviewer: ./setup_screenshots <staged program folder> <output folder>.
// Sample values stand in for what the probes would find; nothing is looked up or started.

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include "platform/OperatorPrompt.h"
#include "platform/ProgramFolder.h"
#include "setup/SetupServices.h"
#include "setup/frm_BringInArchiveLogMode.h"
#include "setup/frm_SETUP.h"
#include "setup/frm_check_config.h"

namespace {

// Boxes are not part of the pictures: every one is answered at once.
class SilentPrompt final : public platform::OperatorPrompt {
  public:
    void inform(const QString&, const QString&, Icon) override {}
    bool ask(const QString&, const QString&, Icon, bool) override { return false; }
};

bool save(QWidget& window, const QString& path) {
    window.show();
    QApplication::processEvents();
    const bool saved = window.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: setup_screenshots <program folder> <output folder>\n");
        return 2;
    }
    platform::setProgramFolder(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    SilentPrompt prompt;
    platform::setOperatorPrompt(&prompt);
    setup::Services services = setup::services();
    services.openFile = [](const QString&) {};
    setup::setServices(&services);

    frm_SETUP w;
    w.chk_AGREE[1]->setChecked(true);
    w.txt_PRI_IP->setText("192.168.10.11");
    w.txt_PRI_HOST->setText("dbprim");
    w.cmb_ADAPT->addItems({"eth0", "eth1"});
    w.cmb_ADAPT->setEditText("eth0");
    w.txt_PUB_IP->setText("192.168.10.20");
    w.txt_MIR_HOST->setText("dbstby");
    w.txt_MIR_IP->setText("192.168.10.12");
    w.txt_ORA_HOME->setText("/u01/app/oracle/product/19.0.0/dbhome_1");
    w.cmb_SID->addItem("ORCL");
    w.cmb_SID->setEditText("ORCL");
    w.cmd_modify_tns->setEnabled(true);
    w.txt_VERSION->setText("19.0.0.0.0");
    w.txt_LOGMODE->setText("ARCHIVELOG");
    w.txt_trace->setText("/u01/app/oracle/diag/rdbms/orcl/ORCL/trace/");
    w.txt_alert->setText("/u01/app/oracle/diag/rdbms/orcl/ORCL/trace/alert_ORCL.log");
    w.cmb_INIT->addItem("/u01/app/oracle/product/19.0.0/dbhome_1/dbs/initORCL.ora");
    w.cmd_FINISH->setEnabled(true);
    bool ok = true;
    for (int page = 0; page < w.ATAB->count(); ++page) {
        w.ATAB->setTabEnabled(page, true);
        w.ATAB->setCurrentIndex(page);
        ok &= save(w, QStringLiteral("%1/setup_page%2.png").arg(out).arg(page + 1));
    }
    frm_BringInArchiveLogMode archive(&w);
    archive.txt_logpath->setText("/u02/arch/ORCL");
    ok &= save(archive, out + "/setup_archivelog.png");
    frm_check_config check;
    check.T_check.setEnabled(false);
    ok &= save(check, out + "/check_config.png");
    return ok ? 0 : 1;
}
