// Renders the operator windows to PNG files for a reviewer: operator_screenshots <out folder>.
// Runs against a private copy of the staged program folder with a filled configuration
// database; nothing outside it is touched and no program is started.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "operator_windows/OperatorMenu.h"
#include "operator_windows/frm_BackupFolder.h"
#include "operator_windows/frm_CONFIG.h"
#include "operator_windows/frm_FileSync.h"
#include "operator_windows/frm_INFO.h"
#include "operator_windows/frm_RECOVER_TO.h"
#include "operator_windows/frm_SCHEDULE.h"
#include "operator_windows/frm_SELECT_CONFIG.h"
#include "operator_windows/frm_SERVICE.h"
#include "tests/operator_windows/OperatorWindowsTest.h"

namespace {

// The configuration database of the tests, filled with a few rows of every operator table.
class Screens final : public ConfigDbTest {
  public:
    explicit Screens(QString out) : out_(std::move(out)) { fillSampleRows(); }

    void TestBody() override {}

    void save(QWidget* window, const QString& name) {
        window->show();
        QApplication::processEvents();
        window->grab().save(out_ + "/" + name + ".png");
    }

    void all() {
        frm_CONFIG* config = frm_CONFIG::showWindow();
        for (int page = 0; page < config->SSActiveTabs1->count(); ++page) {
            config->SSActiveTabs1->setCurrentIndex(page);
            save(config, "config_" + QString::number(page + 1) + "_" +
                             config->SSActiveTabs1->tabText(page).replace(' ', '_'));
        }
        config->cmd_EXIT->click();

        frm_SELECT_CONFIG chooser({[] {}, [] {}});
        folder.addConfigDatabase("host1_ORCL.mdb");
        chooser.Form_Load();
        chooser.txt_FILE->setCurrentIndex(1);
        save(&chooser, "select_config");

        frm_SCHEDULE* schedule = frm_SCHEDULE::showWindow();
        schedule->DG_TASKS_CellClick(0);
        save(schedule, "schedule");
        frm_SERVICE* services = frm_SERVICE::showWindow();
        save(services, "services");
        frm_FileSync* folders = frm_FileSync::showWindow();
        save(folders, "filesync");
        frm_RECOVER_TO* recover = frm_RECOVER_TO::showWindow();
        save(recover, "recover_to");
        frm_BackupFolder* backup = frm_BackupFolder::showWindow();
        backup->cmb_BackupFolder->setCurrentIndex(1);
        save(backup, "backup_chooser");
        // The chooser's open list: every set with its date.
        backup->cmb_BackupFolder->showPopup();
        QApplication::processEvents();
        backup->cmb_BackupFolder->view()->window()->grab().save(out_ + "/backup_chooser_open.png");
        backup->cmb_BackupFolder->hidePopup();
        frm_INFO splash;
        splash.Form_Load();
        save(&splash, "splash");
        std::unique_ptr<QMenu> menu(OperatorMenu::build());
        menu->popup(QPoint(100, 100));
        save(menu.get(), "menu");
        menu->hide();
    }

  private:
    QString out_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    Screens screens(out);
    screens.all();
    return 0;
}
