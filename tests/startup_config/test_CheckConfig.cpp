/*
 * Checks ACC_CheckConfig, which adds the default CONFIG rows that are missing, on a fresh database
 * per test. configRows reads through a separate connection in rowid order, so the order of
 * insertion is visible. kDefaults is both the expected contents of an empty table after one run
 * and the order in which rows are added. The tests cover a repeated run, keys already present in
 * other capitals, and databases that cannot be written at the time of the run.
 */
#include <gtest/gtest.h>

#include <QScopeGuard>

#include "shared_state/Globals.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

Rows configRows(const QString& path) {
    SqliteDb db;
    db.open(path);
    // Ordering by rowid gives the order of insertion, which kDefaults is compared against.
    SqliteStatement statement(db, "select VAR, VAL from CONFIG order by rowid");
    Rows rows;
    while (statement.step())
        rows.emplace_back(statement.value(0).toString(), statement.value(1).toString());
    return rows;
}

// Expected rows in the order ACC_CheckConfig inserts them; the four BACKUP_ entries hold one space
// each.
const Rows kDefaults = {
    {"RecoveryDelay", "0"},
    {"TEMP_MIRROR", "false"},
    {"ROLE_SWITCH", "false"},
    {"CONFIGURED", "false"},
    {"SUBNET_MASK", "255.255.255.0"},
    {"LAN_NAME", "LAN_NAME"},
    {"ALERT_LOG", "/"},
    {"ARCHIVE_LOG", "/"},
    {"ARCHIVE_FORMAT", "arc%s.%T"},
    {"TRACE_LOG", "/"},
    {"ORA_HOME", "/"},
    {"WEB_PORT", "50999"},
    {"BACKUP_UNC", " "},
    {"BACKUP_LW", " "},
    {"BACKUP_USER", " "},
    {"BACKUP_PASS", " "},
    {"PRE_ERROR_DETECT", "true"},
    {"CLEAN_APP_LOGS", "14"},
};

}  // namespace

TEST(ACC_CheckConfig, FillsAnEmptyTableWithTheDefaultsInOrder) {
    TestProgramFolder folder;
    FakeClock clock;
    const QString path = folder.addConfigDatabase("h_ORCL.mdb");
    g::ConfigFile = "h_ORCL.mdb";
    modACC::ACC_Connect();
    modACC::ACC_CheckConfig();
    EXPECT_EQ(configRows(path), kDefaults);
    EXPECT_TRUE(TestProgramFolder::readLines(modLOG::errorLogPath()).isEmpty());

    // A second run changes nothing.
    modACC::ACC_CheckConfig();
    // The second run finds every key present and adds no duplicates.
    EXPECT_EQ(configRows(path), kDefaults);
}

// 'recoverydelay' counts as RecoveryDelay, so its value 5 is kept and no second row is added;
// present rows keep their place and the 16 missing defaults follow, which puts TEMP_MIRROR third
// and makes the total equal the default count.
TEST(ACC_CheckConfig, KeysPresentInOtherCapitalsCountAsPresent) {
    TestProgramFolder folder;
    FakeClock clock;
    const QString path = folder.addConfigDatabase("h_ORCL.mdb");
    g::ConfigFile = "h_ORCL.mdb";
    modACC::ACC_Connect();
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('recoverydelay', '5')");
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('WEB_PORT', '8080')");
    modACC::ACC_CheckConfig();
    const Rows rows = configRows(path);
    ASSERT_EQ(rows.size(), kDefaults.size());
    EXPECT_EQ(rows[0], std::make_pair(QString("recoverydelay"), QString("5")));
    EXPECT_EQ(rows[1], std::make_pair(QString("WEB_PORT"), QString("8080")));
    EXPECT_EQ(rows[2].first, "TEMP_MIRROR");
}

// A database that cannot take the defaults costs one try and one clear error line, and is left
// as it was; once it is free again, the next run adds them all.
TEST(ACC_CheckConfig, UnwritableDatabaseGivesUpOnceWithOneError) {
    struct Case {
        const char* name;
        const char* lock;  // held by another connection; nullptr: this connection is not open
        const char* error;
    };
    const Case cases[] = {
        {"locked for everything", "begin exclusive",
         "modACC.ACC_CheckConfig() -  - 5:Missing default settings not added: database is locked"},
        {"locked for writing", "begin immediate",
         "modACC.ACC_CheckConfig() -  - 5:Missing default settings not added: database is locked"},
        {"not connected", nullptr,
         "modACC.ACC_CheckConfig() -  - 3709:Missing default settings not added: The connection "
         "is not open."},
    };
    // A busy timeout of zero makes the locked cases fail at once instead of waiting; the guard
    // restores the old value however the test ends.
    const int busyTimeout = SqliteDb::busyTimeoutMs;
    const auto restore = qScopeGuard([busyTimeout] { SqliteDb::busyTimeoutMs = busyTimeout; });
    SqliteDb::busyTimeoutMs = 0;
    for (const Case& c : cases) {
        TestProgramFolder folder;
        FakeClock clock;
        const QString path = folder.addConfigDatabase("h_ORCL.mdb");
        g::ConfigFile = "h_ORCL.mdb";
        SqliteDb other;
        other.open(path);
        // The lock is taken by the other connection after this one connects; in the nullptr case
        // the test does not connect before the check.
        if (c.lock) {
            modACC::ACC_Connect();
            other.exec(c.lock);
        }
        modACC::ACC_CheckConfig();
        const QStringList errors = TestProgramFolder::readLines(modLOG::errorLogPath());
        // Exactly one line shows a single try with no retries that each log.
        ASSERT_EQ(errors.size(), 1) << c.name << "\n" << errors.join('\n').toStdString();
        EXPECT_TRUE(errors[0].endsWith(c.error)) << c.name << ": " << errors[0].toStdString();

        // Once the lock is released the table must still be empty: a failed run adds none of the
        // rows, not a part of them.
        if (c.lock) other.exec("rollback");
        EXPECT_TRUE(configRows(path).empty()) << c.name;
        // Connecting again gives the not-connected case an open connection; the second run then
        // adds every default and logs nothing more.
        modACC::ACC_Connect();
        modACC::ACC_CheckConfig();
        EXPECT_EQ(configRows(path), kDefaults) << c.name;
        EXPECT_EQ(TestProgramFolder::readLines(modLOG::errorLogPath()).size(), 1) << c.name;
    }
}
