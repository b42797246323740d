// Every operator window shows its captions, list entries and grid texts whole at the size it
// opens with, filled as on a host in use.

#include <functional>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QTreeView>

#include "operator_windows/frm_BackupFolder.h"
#include "operator_windows/frm_FileSync.h"
#include "operator_windows/frm_INFO.h"
#include "operator_windows/frm_RECOVER_TO.h"
#include "operator_windows/frm_SCHEDULE.h"
#include "operator_windows/frm_SELECT_CONFIG.h"
#include "operator_windows/frm_SERVICE.h"
#include "tests/operator_windows/OperatorWindowsTest.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TextFit.h"

namespace {

// Fills the sample rows and adds a second configuration database before any window opens, so the
// windows' lists and grids carry entries as they would on a host in use.
class WindowTextsTest : public ConfigDbTest {
  protected:
    WindowTextsTest() {
        fillSampleRows();
        folder.addConfigDatabase("host1_ORCL.mdb");
    }
    // Clears the backup folder setting, then closes every top-level widget still marked
    // delete-on-close, so no window a test left open carries over into the next one.
    ~WindowTextsTest() override {
        g::Config.BACKUP_FOLDER.clear();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->testAttribute(Qt::WA_DeleteOnClose)) window->close();
    }
    FakeClock clock;
};

// One window as the operator opens it; the window is closed (or deleted) by the fixture.
struct Opening {
    // Passed to SCOPED_TRACE, so a failing check names the window it came from.
    const char* name;
    // Returns the opened window. A window the entry constructs itself goes into `owned` and is
    // deleted when the loop pass ends; a window from showWindow leaves `owned` empty and is closed
    // by the test body.
    std::function<QWidget*(std::unique_ptr<QWidget>& owned)> open;
};

// Each entry puts its window into a chosen state before returning, because a chosen row or entry
// changes which texts the window shows.
const Opening kOpenings[] = {
    {"schedule editor, a row chosen",
     [](std::unique_ptr<QWidget>&) -> QWidget* {
         frm_SCHEDULE* window = frm_SCHEDULE::showWindow();
         // Choosing the first task row makes the editor show that row's texts as well.
         window->DG_TASKS_CellClick(0);
         return window;
     }},
    {"service-list editor",
     [](std::unique_ptr<QWidget>&) -> QWidget* { return frm_SERVICE::showWindow(); }},
    {"folder-list editor",
     [](std::unique_ptr<QWidget>&) -> QWidget* { return frm_FileSync::showWindow(); }},
    {"recover-to window",
     [](std::unique_ptr<QWidget>&) -> QWidget* { return frm_RECOVER_TO::showWindow(); }},
    {"backup chooser, a set chosen",
     [](std::unique_ptr<QWidget>&) -> QWidget* {
         frm_BackupFolder* window = frm_BackupFolder::showWindow();
         // Index 1 picks a set, so the closed combo shows a set's text rather than staying blank.
         window->cmb_BackupFolder->setCurrentIndex(1);
         return window;
     }},
    {"configuration-file chooser, a file chosen",
     [](std::unique_ptr<QWidget>& owned) -> QWidget* {
         // Two empty callbacks, so choosing a file here changes nothing outside the window.
         auto* window = new frm_SELECT_CONFIG({[] {}, [] {}});
         owned.reset(window);
         window->txt_FILE->setCurrentIndex(1);
         window->show();
         return window;
     }},
    {"splash window",
     [](std::unique_ptr<QWidget>& owned) -> QWidget* {
         auto* window = new frm_INFO;
         owned.reset(window);
         // Form_Load runs before show, so the splash is filled when it is first laid out.
         window->Form_Load();
         window->show();
         return window;
     }},
};

}  // namespace

TEST_F(WindowTextsTest, EveryCaptionEntryAndGridTextShowsWholeAtTheOpeningSize) {
    for (const Opening& opening : kOpenings) {
        SCOPED_TRACE(opening.name);
        std::unique_ptr<QWidget> owned;
        QWidget* window = opening.open(owned);
        // Lets the layout settle before the texts are measured.
        QApplication::processEvents();
        // cutTexts lists every text that does not show whole; an empty list means nothing is cut.
        EXPECT_EQ(textFit::cutTexts(window), QStringList());
        // Only the backup chooser also has its open list measured.
        if (auto* chooser = qobject_cast<frm_BackupFolder*>(window)) {
            // The open list shows both columns of every set whole.
            chooser->cmb_BackupFolder->showPopup();
            QApplication::processEvents();
            EXPECT_EQ(textFit::cutTextsOfView(chooser->cmb_BackupFolder->view()), QStringList());
            chooser->cmb_BackupFolder->hidePopup();
        }
        // An owned window is deleted through `owned`; any other window is closed here.
        if (!owned) window->close();
    }
}
