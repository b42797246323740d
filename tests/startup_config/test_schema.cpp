/*
 * Checks the configuration database template from a test program folder: each table's columns, in
 * order, and then how its columns treat rows inserted the way the editors insert them. The insert
 * checks cover schedule numbering, refusal of a malformed date, storage type by column and
 * case-blind matching.
 */
#include <gtest/gtest.h>

#include "startup_config/ErrorLine.h"
#include "startup_config/SqliteDb.h"
#include "tests/support/TestProgramFolder.h"

namespace {

QStringList columns(SqliteDb& db, const QString& table) {
    SqliteStatement statement(db, "select name from pragma_table_info(?) order by cid");
    statement.bind({table});
    QStringList names;
    while (statement.step()) names << statement.value(0).toString();
    return names;
}

}  // namespace

TEST(Template, TablesColumnsAndRules) {
    TestProgramFolder folder;
    SqliteDb db;
    db.open(folder.addConfigDatabase("h_S.mdb"));
    EXPECT_EQ(columns(db, "CONFIG"), QStringList({"VAR", "VAL"}));
    EXPECT_EQ(columns(db, "SCHEDULE"),
              QStringList({"ID", "TASK", "STARTDATE", "LASTDATE", "INTERVAL_CNT", "INTERVAL_VAL"}));
    EXPECT_EQ(columns(db, "SERVICES"), QStringList({"NO", "TYPE", "CMD_START"}));
    EXPECT_EQ(columns(db, "FILE_SYNC"), QStringList({"FOLDERNAME"}));
    EXPECT_EQ(columns(db, "HDD"), QStringList({"MACHINE1", "HDD1", "SIZE1", "FREE1", "ALERT1"}));
    EXPECT_EQ(columns(db, "TS"), QStringList({"TS_NAME", "SIZE1", "FREE1", "ALERT1"}));
    EXPECT_EQ(columns(db, "ORA_ERROR"), QStringList({"O_ERROR"}));

    // Positional inserts as the editors send them, with quoted numbers where they quote them.
    db.exec("insert into SERVICES values (10, 'S', 'oracle-listener')");
    db.exec("insert into FILE_SYNC values ('/u01/app/scripts')");
    db.exec("insert into HDD values ('LOCAL', '/u01', '1024', '512', 0)");
    db.exec("insert into CONFIG (VAR, VAL) values ('RecoveryDelay', 0)");
    // The database numbers schedule rows itself; dates are kept in one fixed form.
    db.exec(
        "insert into SCHEDULE (TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL) "
        "values ('Backup', '2026-12-14 22:00:00', '1', 'day(s)')");
    db.exec(
        "insert into SCHEDULE (TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL) "
        "values ('MirArc', '2026-12-14 23:00:00', '2', 'hour(s)')");
    // The date here is not in the fixed form, so the insert must fail with DxError and leave only
    // the two rows above.
    EXPECT_THROW(db.exec("insert into SCHEDULE (TASK, STARTDATE) values ('X', '14.12.2026 22:00')"),
                 DxError);

    SqliteStatement ids(db, "select ID from SCHEDULE order by ID");
    ASSERT_TRUE(ids.step());
    EXPECT_EQ(ids.value(0).toInt(), 1);
    ASSERT_TRUE(ids.step());
    EXPECT_EQ(ids.value(0).toInt(), 2);

    // One CONFIG row and one HDD row, so the cross join yields exactly one row. The integer 0 is
    // kept as text in VAL, and the quoted '1024' as an integer in SIZE1.
    SqliteStatement typed(db, "select typeof(VAL), typeof(SIZE1) from CONFIG, HDD");
    ASSERT_TRUE(typed.step());
    EXPECT_EQ(typed.value(0).toString(), "text");
    EXPECT_EQ(typed.value(1).toString(), "integer");

    // The row was inserted with TYPE 'S', so matching 's' shows TYPE compares without case.
    SqliteStatement nocase(db, "select count(*) from SERVICES where TYPE = 's'");
    ASSERT_TRUE(nocase.step());
    EXPECT_EQ(nocase.value(0).toInt(), 1);
}
