/*
 * Tests for RecordsetModel once SEV_TOOLS has bound it to a table view. They check the column
 * names of an empty result, locked columns, and whole-number edits written back to the exact
 * source row. They also cover a write refused while another connection holds a lock, and deleting
 * one of two equal rows. GridTest::bind prepares the view, then attaches the model filled by
 * ACC_RS_FILL; calling it again rebinds and locks every column again.
 */
#include <QHeaderView>
#include <QTableView>

#include "operator_windows/RecordsetModel.h"
#include "operator_windows/SEV_TOOLS.h"
#include "tests/operator_windows/OperatorWindowsTest.h"

namespace {

class GridTest : public ConfigDbTest {
  protected:
    void bind(const QString& query) {
        SEV_TOOLS::Grid_Prepare1(&grid);
        SEV_TOOLS::Grid_Prepare2(&grid, &model, modACC::ACC_RS_FILL(query));
    }
    QTableView grid;
    RecordsetModel model;
};

}  // namespace

TEST_F(GridTest, AnEmptyResultGivesItsNamedColumnsAllLockedAndUnsorted) {
    // The HDD table is empty here, yet its five column names still come through.
    bind("select * from HDD order by MACHINE1, HDD1");
    ASSERT_EQ(grid.model(), &model);
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "MACHINE1");
    for (int c = 0; c < 5; ++c) EXPECT_TRUE(model.isLocked(c));
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(grid.isSortingEnabled());
    EXPECT_TRUE(grid.horizontalHeader()->sectionsMovable());
}

// Two rows with the same visible values: an edit reaches exactly the row it was made in.
TEST_F(GridTest, AnEditIsWrittenToTheRowItCameFromAmongEqualRows) {
    // Two identical rows: ordering by rowid shows which physical row received the edit.
    for (int i = 0; i < 2; ++i) db.exec("insert into HDD values ('LOCAL', '/u01', 100, 50, 0)");
    bind("select * from HDD order by MACHINE1, HDD1");
    // Only an unlocked column restricted to whole numbers accepts this edit.
    model.setLocked(4, false);
    model.setWholeNumbers(4);

    EXPECT_TRUE(model.setData(model.index(1, 4), "700"));
    EXPECT_EQ(model.data(model.index(1, 4)).toLongLong(), 700);
    EXPECT_EQ(column("select ALERT1 from HDD order by rowid"), QVariantList({0, 700}));

    // Locked columns and texts that are no whole number from 0 up are refused.
    for (const QVariant& refused : {QVariant("abc"), QVariant("-1"), QVariant("")})
        EXPECT_FALSE(model.setData(model.index(0, 4), refused)) << refused.toString().toStdString();
    // Column 3 stays locked, so it is neither written nor reported as editable.
    EXPECT_FALSE(model.setData(model.index(0, 3), "1"));
    EXPECT_FALSE(model.flags(model.index(0, 3)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(model.flags(model.index(0, 4)).testFlag(Qt::ItemIsEditable));
    EXPECT_EQ(rows("select FREE1, ALERT1 from HDD order by rowid"),
              QList<QVariantList>({{50, 0}, {50, 700}}));

    // A rebind locks the unlocked column again.
    bind("select * from HDD order by MACHINE1, HDD1");
    EXPECT_TRUE(model.isLocked(4));
}

TEST_F(GridTest, ARefusedWriteKeepsWhatTheTableHolds) {
    db.exec("insert into TS values ('USERS', 10, 5, 3)");
    // Another program holds the database locked: the write fails after the busy wait.
    SqliteDb::busyTimeoutMs = 0;
    modACC::ACC_Connect();
    bind("select * from TS order by TS_NAME");
    model.setLocked(3, false);
    model.setWholeNumbers(3);
    SqliteDb other;
    other.open(path);
    // An exclusive transaction on a second connection blocks the model's write until the rollback.
    other.exec("begin exclusive");
    EXPECT_FALSE(model.setData(model.index(0, 3), "9"));
    other.exec("rollback");
    SqliteDb::busyTimeoutMs = 5000;
    // After the refused write the model still shows 3, matching what the table holds.
    EXPECT_EQ(model.data(model.index(0, 3)).toLongLong(), 3);
    EXPECT_EQ(column("select ALERT1 from TS"), QVariantList({3}));
}

TEST_F(GridTest, DeletingOneOfTwoEqualRowsLeavesTheOther) {
    for (const char* folderName : {"/data/a", "/data/b", "/data/a"})
        db.exec("insert into FILE_SYNC values (?)", {QString::fromLatin1(folderName)});
    // The rows sort as /data/a, /data/a, /data/b, so row 1 is the second /data/a.
    bind("select * from FILE_SYNC order by FOLDERNAME");
    ASSERT_EQ(model.field(1, "FOLDERNAME").toString(), "/data/a");
    EXPECT_TRUE(model.deleteRow(1));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(column("select FOLDERNAME from FILE_SYNC order by FOLDERNAME"),
              QVariantList({"/data/a", "/data/b"}));
    // A row index beyond the model yields an invalid QVariant instead of a value.
    EXPECT_FALSE(model.field(7, "FOLDERNAME").isValid());
}
