/*
 * Tests that drive the schedule, service and folder editors against the test configuration
 * database. Each test clicks the editor's buttons, then checks the stored rows together with the
 * insert button's caption and the enabled state of the insert and delete buttons. buttonsOf
 * captures those three values in a Buttons record and expectButtons compares two records. The
 * schedule editor switches its caption between "Save" for a new row and "Update" for a clicked
 * grid row. The service and folder editors keep "Save" and only enable delete after a click.
 */
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>

#include "operator_windows/RecordsetModel.h"
#include "operator_windows/frm_FileSync.h"
#include "operator_windows/frm_SCHEDULE.h"
#include "operator_windows/frm_SERVICE.h"
#include "tests/operator_windows/OperatorWindowsTest.h"
#include "tests/support/FakeClock.h"

namespace {

// One snapshot of an editor's button state, so that a single expectation covers both enabled flags
// and the caption.
struct Buttons {
    bool insert;
    bool remove;
    const char* caption;
};

template <class Window>
Buttons buttonsOf(const Window& window) {
    // The caption is kept in a static buffer, so the returned pointer stays valid only until the
    // next buttonsOf call; every use here passes the result straight into expectButtons.
    static QByteArray caption;
    caption = window.cmd_INSERT->text().toLatin1();
    return {window.cmd_INSERT->isEnabled(), window.cmd_DELETE->isEnabled(), caption.constData()};
}

// Uses EXPECT rather than ASSERT, so a mismatch is reported and the rest of the test still runs;
// the captions are compared as C strings.
void expectButtons(const Buttons& actual, const Buttons& expected) {
    EXPECT_EQ(actual.insert, expected.insert);
    EXPECT_EQ(actual.remove, expected.remove);
    EXPECT_STREQ(actual.caption, expected.caption);
}

// Adds a FakeClock member to the database fixture; it lives for the whole test.
class EditorTest : public ConfigDbTest {
  protected:
    FakeClock clock;
};

}  // namespace

TEST_F(EditorTest, ScheduleSavesUpdatesAndDeletesRowsThroughItsModes) {
    g::Config.LOCAL_SID = "ORCL";
    frm_SCHEDULE window;
    window.Form_Load();
    EXPECT_EQ(window.ls_TASK->count(), 14);
    EXPECT_EQ(window.txt_DATE->date(), QDate(2026, 12, 14));
    EXPECT_EQ(window.txt_time->time(), QTime(0, 0, 0));
    EXPECT_EQ(window.ls_INTERVAL->currentText(), "day(s)");
    EXPECT_EQ(window.txt_INTERVAL->text(), "1");
    expectButtons(buttonsOf(window), {false, false, "Save"});

    // A new row: task 2 ("Backup"), first start on 1 January 2027 at 02:00, daily.
    window.ls_TASK->setCurrentRow(1);
    // Choosing a task with no grid row selected enables saving but not deleting.
    window.ls_TASK_Click();
    EXPECT_EQ(window.lbl_TASK->text(), "HotBackup of PRIMARY");
    expectButtons(buttonsOf(window), {true, false, "Save"});
    window.txt_DATE->setDate(QDate(2027, 1, 1));
    window.txt_time->setTime(QTime(2, 0, 0));
    window.cmd_INSERT->click();
    // A new row has no LASTDATE yet, and STARTDATE is stored as text in the form yyyy-MM-dd
    // HH:mm:ss.
    EXPECT_EQ(rows("select TASK, STARTDATE, LASTDATE, INTERVAL_CNT, INTERVAL_VAL from SCHEDULE"),
              QList<QVariantList>({{"Backup", "2027-01-01 02:00:00", QVariant(), 1, "day(s)"}}));
    expectButtons(buttonsOf(window), {false, false, "Save"});
    EXPECT_EQ(window.txt_DATE->date(), QDate(2026, 12, 14));
    ASSERT_EQ(window.tasks->rowCount(), 1);
    // The first grid column is hidden from the operator.
    EXPECT_TRUE(window.DG_TASKS->isColumnHidden(0));

    // A row whose task is no keyword still loads; a second row is updated by its ID.
    db.exec(
        "insert into SCHEDULE (TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL) values "
        "('Unknown', '2026-12-20 03:04:05', 2, 'week(s)')");
    // The row was inserted behind the editor's back, so it only appears as grid row 1 after this
    // reread.
    window.Fill_DG_TASKS();
    // Clearing the list selection first means the row's unknown task leaves no task chosen, so
    // Update shows the prompt (with the SID set above) instead of writing anything.
    window.ls_TASK->setCurrentRow(-1);
    window.DG_TASKS_CellClick(1);
    expectButtons(buttonsOf(window), {true, true, "Update"});
    EXPECT_EQ(window.txt_DATE->date(), QDate(2026, 12, 20));
    EXPECT_EQ(window.txt_time->time(), QTime(3, 4, 5));
    EXPECT_EQ(window.txt_INTERVAL->text(), "2");
    EXPECT_EQ(window.ls_INTERVAL->currentText(), "week(s)");
    window.cmd_INSERT->click();
    EXPECT_EQ(prompt.shown, QStringList({"Duplanexis ORCL: No task selected"}));
    // List row 8 is position 9, "check space", whose keyword is DiskSpace; the update keeps the
    // clicked row's date and interval.
    window.ls_TASK->setCurrentRow(8);
    window.ls_TASK_Click();
    expectButtons(buttonsOf(window), {true, true, "Update"});
    window.cmd_INSERT->click();
    EXPECT_EQ(rows("select TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL from SCHEDULE order by ID"),
              QList<QVariantList>({{"Backup", "2027-01-01 02:00:00", 1, "day(s)"},
                                   {"DiskSpace", "2026-12-20 03:04:05", 2, "week(s)"}}));

    // An empty count stores nothing; the editor is reset as after a save.
    window.ls_TASK->setCurrentRow(0);
    window.ls_TASK_Click();
    window.txt_INTERVAL->clear();
    window.cmd_INSERT->click();
    // Still two rows: an empty interval count writes nothing.
    EXPECT_EQ(column("select count(*) from SCHEDULE"), QVariantList({2}));
    expectButtons(buttonsOf(window), {false, false, "Save"});

    // Grid row 0 is the Backup row, so DiskSpace is the one that remains.
    window.DG_TASKS_CellClick(0);
    window.cmd_DELETE->click();
    EXPECT_EQ(column("select TASK from SCHEDULE"), QVariantList({"DiskSpace"}));
    expectButtons(buttonsOf(window), {false, false, "Save"});
}

// An empty table proposes position 10. Each save proposes the highest stored position plus 10:
// after 10 the proposal is 20, and after 15 it is 25.
TEST_F(EditorTest, ServicesProposePositionsAndDeleteTheClickedRow) {
    frm_SERVICE window;
    window.Form_Load();
    EXPECT_EQ(window.txt_NO->text(), "10");
    EXPECT_EQ(window.txt_TYPE->currentText(), "");
    expectButtons(buttonsOf(window), {false, false, "Save"});

    // No type chosen: a program.
    window.txt_SERVICE->setText("/opt/app/run --fast");
    // Typing a command alone enables saving; with no type chosen the row is stored as "P".
    expectButtons(buttonsOf(window), {true, false, "Save"});
    window.cmd_INSERT->click();
    EXPECT_EQ(window.txt_NO->text(), "20");
    window.txt_TYPE->setCurrentText("Service");
    EXPECT_EQ(window.serviceCaption->text(), " Servicename");
    EXPECT_TRUE(window.browse->isHidden());
    // A type of "Service" stores "S", and the apostrophe is kept in the stored text.
    window.txt_NO->setText("15");
    window.txt_SERVICE->setText("oracle-listener's");
    window.cmd_INSERT->click();
    window.txt_SERVICE->setText("oracle-listener's");
    window.txt_NO->setText("x");
    // A position of "x" stores nothing, but the editor still resets to the next proposal and an
    // empty command.
    window.cmd_INSERT->click();
    EXPECT_EQ(
        rows("select * from SERVICES order by NO"),
        QList<QVariantList>({{10, "P", "/opt/app/run --fast"}, {15, "S", "oracle-listener's"}}));
    EXPECT_EQ(window.txt_NO->text(), "25");
    EXPECT_EQ(window.txt_SERVICE->text(), "");

    // Saving with an empty command stores nothing.
    window.cmd_INSERT->setEnabled(true);
    window.cmd_INSERT->click();
    expectButtons(buttonsOf(window), {false, false, "Save"});

    // Two equal rows: the clicked one goes.
    db.exec("insert into SERVICES values (15, 'S', 'oracle-listener''s')");
    window.Fill_DG_SERVICE();
    window.DG_SERVICE_CellClick(2);
    // Clicking a service row enables only delete; the caption stays "Save", unlike in the schedule
    // editor.
    expectButtons(buttonsOf(window), {false, true, "Save"});
    window.cmd_DELETE->click();
    EXPECT_EQ(column("select NO from SERVICES order by NO"), QVariantList({10, 15}));
    expectButtons(buttonsOf(window), {false, false, "Save"});
}

TEST_F(EditorTest, FoldersAreAddedAsTypedAndTheClickedOneDeletedWithoutARefill) {
    frm_FileSync window;
    window.Form_Load();
    expectButtons(buttonsOf(window), {false, false, "Save"});
    // Duplicate folders are accepted: /srv/app is stored twice.
    for (const char* path : {"/srv/app", "/srv/o'brien", "/srv/app"}) {
        window.txt_FOLDER->setText(QString::fromUtf8(path));
        expectButtons(buttonsOf(window), {true, false, "Save"});
        window.cmd_INSERT->click();
        expectButtons(buttonsOf(window), {false, false, "Save"});
    }
    window.cmd_INSERT->setEnabled(true);
    window.cmd_INSERT->click();
    EXPECT_FALSE(window.cmd_INSERT->isEnabled());
    // Insertion order would put the second /srv/app at row 2; the grid shows /srv/o'brien there
    // instead.
    ASSERT_EQ(window.folders->rowCount(), 3);
    EXPECT_EQ(window.folders->field(2, "FOLDERNAME"), "/srv/o'brien");

    window.DG_FOLDER_CellClick(1);
    expectButtons(buttonsOf(window), {false, true, "Save"});
    // Deleting row 1 removes it from the model directly, leaving two rows, and exactly one
    // /srv/app remains in the table.
    window.cmd_DELETE->click();
    expectButtons(buttonsOf(window), {false, false, "Save"});
    EXPECT_EQ(window.folders->rowCount(), 2);
    EXPECT_EQ(column("select FOLDERNAME from FILE_SYNC order by FOLDERNAME"),
              QVariantList({"/srv/app", "/srv/o'brien"}));
}
