// Log switches and archives on the primary; recovery of the standby from the archives
// present on its host.
#include "sim_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The sequence in a redo header as the program reads it: the first 1001 bytes, bytes
// below 20 dropped, ten characters after "Seq# ".
std::string headerSequence(const std::filesystem::path& file) {
    std::string bytes = simtest::readFile(file).substr(0, 1001);
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 20) text += static_cast<char>(c);
    }
    std::size_t at = text.find("Seq# ");
    return at == std::string::npos ? "" : text.substr(at + 5, 10);
}

class RedoTest : public simtest::SimTest {
  protected:
    std::string standby(const std::string& statements) {
        return sqlplus(simtest::doSelectHeader(spoolPath().string()) +
                       "connect sys/sys as sysdba;\n" + statements + "exit;\n");
    }
    std::string recover(const std::string& untilClause = "until cancel") {
        return standby(
            "alter database recover cancel;\n"
            "alter database recover automatic standby database " +
            untilClause +
            " parallel 20;\n"
            "alter database recover cancel;\n");
    }
    std::string lastApplied() {
        return standby(
            "select SEQUENCE# COLn1, 'DUMMY' as COL2 from v$log_history where STAMP = "
            "(select MAX(STAMP) from v$log_history);\n");
    }
    // The standby's answer to "select <expression> as COL1, 'DUMMY' as COL2 from <rest>".
    std::string standbyValue(const std::string& expression, const std::string& rest) {
        const std::string out =
            standby("select " + expression + " as COL1, 'DUMMY' as COL2 from " + rest + ";\n");
        const std::size_t end = out.find("|x|DUMMY");
        if (end == std::string::npos) return "<no row: " + out + ">";
        const std::size_t start = out.rfind('\n', end);
        std::string value = out.substr(start == std::string::npos ? 0 : start + 1,
                                       end - (start == std::string::npos ? 0 : start + 1));
        return value.substr(0, value.find(' '));
    }
    void switchAt(const std::string& time) {
        simctl({"clock", "PRIM", time});
        ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    }
    void ship(int sequence) {
        std::string name = "/u01/arch/ORCL/1_" + std::to_string(sequence) + "_600000001.dbf";
        std::filesystem::copy_file(host("10.0.0.1", name), host("10.0.0.2", name));
    }
};

TEST_F(RedoTest, SwitchArchivesARealFileWithTheSequenceHeader) {
    switchAt("2024-05-17 14:10:00");
    std::filesystem::path archive = host("10.0.0.1", "/u01/arch/ORCL/1_10_600000001.dbf");
    ASSERT_TRUE(std::filesystem::exists(archive));
    EXPECT_EQ(headerSequence(archive), "0000000010");
    // The new current group's member carries the next sequence.
    std::string current = sqlplus(
        simtest::doSelectHeader(spoolPath().string()) +
        "connect sys/sys@PRIM_TNS as sysdba;\n"
        "select MEMBER as COL1, SEQUENCE# as COLn2 from v$logfile F, v$log L "
        "where F.GROUP# = L.GROUP# and L.STATUS = 'CURRENT';\n"
        "select max(SEQUENCE#) as COL_number, 'DUMMY' as COL2 from v$log where archived = 'YES';\n"
        "exit;\n");
    EXPECT_TRUE(has(current, "/u01/oradata/ORCL/redo02.log")) << current;
    EXPECT_TRUE(has(current, "        11\n"));
    EXPECT_TRUE(has(current, "        10|x|DUMMY"));
    EXPECT_EQ(headerSequence(host("10.0.0.1", "/u01/oradata/ORCL/redo02.log")), "0000000011");
    EXPECT_TRUE(
        has(simtest::readFile(host("10.0.0.1", "/u01/admin/ORCL/bdump/alert_ORCL.log")),
            "Fri May 17 14:10:00 2024\nThread 1 advanced to log sequence 11 (LGWR switch)"));
}

TEST_F(RedoTest, RecoveryAppliesArchivesUpToTheFirstGap) {
    for (const char* t : {"2024-05-17 14:10:00", "2024-05-17 14:20:00", "2024-05-17 14:30:00",
                          "2024-05-17 14:40:00"}) {
        switchAt(t);
    }
    ship(10);
    ship(11);
    ship(13);
    std::string out = recover();
    // The change it needs is where the last log applied ended.
    const std::string needed =
        standbyValue("to_char(NEXT_CHANGE#)", "v$log_history where SEQUENCE# = 11");
    EXPECT_TRUE(has(out, "ORA-00280: change " + needed + " for thread 1 is in sequence #12"))
        << out;
    EXPECT_TRUE(has(out,
                    "ORA-00278: log file '/u01/arch/ORCL/1_11_600000001.dbf' no longer needed for "
                    "this recovery"));
    EXPECT_TRUE(
        has(out, "ORA-00308: cannot open archived log '/u01/arch/ORCL/1_12_600000001.dbf'"));
    EXPECT_TRUE(has(out, "\nDatabase altered.\n"));  // the closing cancel
    EXPECT_TRUE(has(lastApplied(), "        11|x|DUMMY"));
    std::string state = standby(
        "select min(SEQUENCE#) as COLn1, 'DUMMY' as COL2 from V$RECOVERY_LOG;\n"
        "select to_char(CHECKPOINT_TIME, 'DD.MM.YYYY hh24:mi:ss') as COL1, 'DUMMY' as COL2 from "
        "v$datafile where ROWNUM = 1;\n");
    // V$RECOVERY_LOG speaks only to the recovering session: this one sees no row.
    EXPECT_TRUE(has(state, "null|x|DUMMY"));
    EXPECT_TRUE(has(state, "17.05.2024 14:20:00"));
    ship(12);
    const std::string records =
        "select count(*) as COLn1, 'DUMMY' as COL2 from v$archived_log where SEQUENCE# >= 10;\n";
    const std::string before = standby(records);
    recover();
    EXPECT_TRUE(has(lastApplied(), "        13|x|DUMMY"));
    // Archives copied by hand and applied by a manual recovery are never registered: the
    // standby's control file gets no record of them.
    EXPECT_EQ(standby(records), before);
    EXPECT_TRUE(has(before, "         0|x|DUMMY")) << before;
    EXPECT_TRUE(
        has(standby("select min(SEQUENCE#) as COLn1, 'DUMMY' as COL2 from V$RECOVERY_LOG;\n"),
            "null|x|DUMMY"));
}

TEST_F(RedoTest, RecoveryLogIsSeenOnlyByTheRecoveringSession) {
    std::string needed = "select min(SEQUENCE#) as COLn1, 'DUMMY' as COL2 from V$RECOVERY_LOG;\n";
    std::string out =
        standby("alter database recover automatic standby database until cancel parallel 20;\n" +
                needed + "alter database recover cancel;\n" + needed);
    // While it waits for sequence 10 the session sees it; once cancelled, no more.
    std::size_t waiting = out.find("        10|x|DUMMY");
    std::size_t cancelled = out.find("Database altered.");
    ASSERT_NE(waiting, std::string::npos) << out;
    ASSERT_NE(cancelled, std::string::npos) << out;
    EXPECT_LT(waiting, cancelled);
    EXPECT_NE(out.find("null|x|DUMMY", cancelled), std::string::npos) << out;
    EXPECT_TRUE(has(standby(needed), "null|x|DUMMY"));
}

TEST_F(RedoTest, RecoveryUntilTimeStopsAtThatPoint) {
    for (const char* t : {"2024-05-17 14:10:00", "2024-05-17 14:20:00", "2024-05-17 14:30:00"})
        switchAt(t);
    for (int s : {10, 11, 12}) ship(s);
    std::string out = recover("until time '2024-05-17:14:20:00'");
    EXPECT_TRUE(has(
        out, "Database altered.\n\nalter database recover cancel\n*\nERROR at line 1:\nORA-01112"))
        << out;
    EXPECT_TRUE(has(lastApplied(), "        11|x|DUMMY"));
}

// The RECOVER clause as the SQL reference gives it: the parallel clause follows the database
// clause with its UNTIL, and an until time is 'YYYY-MM-DD:HH24:MI:SS'. Other forms recover
// nothing.
TEST_F(RedoTest, RecoveryClauseKeepsTheDocumentedGrammar) {
    switchAt("2024-05-17 14:10:00");
    ship(10);
    for (const char* refused :
         {"alter database recover automatic standby database parallel 20 until cancel",
          "alter database recover automatic standby database until time '2024-05-17 14:20:00'",
          "alter database recover automatic standby database until time '17.05.2024 14:20:00'"}) {
        SCOPED_TRACE(refused);
        const std::string statement = refused;
        std::string out = standby(statement + ";\n");
        // The "*" stands under UNTIL, or under the time literal.
        bool misplaced = statement.find("parallel 20 until") != std::string::npos;
        std::string expected = statement + "\n" +
                               std::string(statement.find(misplaced ? "until" : "'"), ' ') +
                               "*\nERROR at line 1:\n" +
                               (misplaced ? "ORA-00933: SQL command not properly ended"
                                          : "ORA-01861: literal does not match format string");
        EXPECT_TRUE(has(out, expected)) << out;
        EXPECT_TRUE(has(lastApplied(), "         9|x|DUMMY"));
    }
    // The SQL*Plus RECOVER command reads its clause the same way.
    EXPECT_TRUE(has(standby("recover automatic standby database parallel 20 until cancel\n"),
                    "ORA-00933: SQL command not properly ended"));
    EXPECT_TRUE(
        has(standby("recover automatic standby database until cancel parallel 20\n"), "ORA-00279"));
    EXPECT_TRUE(has(lastApplied(), "        10|x|DUMMY"));
}

TEST_F(RedoTest, MissingDatafileReportsOra01157) {
    ASSERT_EQ(simctl({"fault", "STBY", "missing-datafile"}).exitCode, 0);
    std::string out = recover();
    EXPECT_TRUE(has(out,
                    "ORA-01157: cannot identify/lock data file 4 - see DBWR trace file\n"
                    "ORA-01110: data file 4: '/u01/oradata/ORCL/users01.dbf'"));
}

TEST_F(RedoTest, NewDatafileOnThePrimaryReachesTheStandbyWithItsControlFile) {
    ASSERT_EQ(simctl({"add-datafile", "PRIM", "USERS", "/u01/oradata/ORCL/users02.dbf", "1048576"})
                  .exitCode,
              0);
    std::string ctl = sqlplus(simtest::doSelectHeader(spoolPath().string()) +
                              "connect sys/sys@PRIM_TNS as sysdba;\n"
                              "alter database create standby controlfile as "
                              "'/u01/oradata/ORCL/stby.ctl' REUSE;\nexit;\n");
    ASSERT_TRUE(has(ctl, "Database altered."));
    standby("shutdown immediate;\n");
    for (const char* target :
         {"/u01/oradata/ORCL/control01.ctl", "/u01/oradata/ORCL/control02.ctl"}) {
        std::filesystem::copy_file(host("10.0.0.1", "/u01/oradata/ORCL/stby.ctl"),
                                   host("10.0.0.2", target),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    standby("startup nomount;\nalter database mount standby database;\n");
    EXPECT_TRUE(
        has(recover(), "ORA-01157: cannot identify/lock data file 5 - see DBWR trace file"));
    std::filesystem::copy_file(host("10.0.0.1", "/u01/oradata/ORCL/users02.dbf"),
                               host("10.0.0.2", "/u01/oradata/ORCL/users02.dbf"));
    EXPECT_FALSE(has(recover(), "ORA-01157"));
}

TEST_F(RedoTest, ManagedRecoveryAppliesInTheBackground) {
    std::string started =
        sqlplus("spool " + spoolPath().string() +
                "\nconnect / as sysdba\nrecover managed standby database disconnect;\n"
                "alter database recover managed standby database disconnect from session;\nexit\n");
    EXPECT_EQ(started,
              "Connected.\nMedia recovery complete.\nalter database recover managed standby "
              "database disconnect from session\n"
              "*\nERROR at line 1:\nORA-01153: an incompatible media recovery is active\n\n\n");
    switchAt("2024-05-17 14:10:00");
    ship(10);
    EXPECT_TRUE(has(lastApplied(), "        10|x|DUMMY"));
    std::string cancel = standby(
        "alter database recover managed standby database cancel;\nalter database recover managed "
        "standby database cancel;\n");
    EXPECT_TRUE(has(cancel, "Database altered."));
    EXPECT_TRUE(has(cancel, "ORA-16136: Managed Standby Recovery not active"));
}

// A datafile copied while its tablespace is in backup mode (as standby creation and the
// structure change copy them) needs the redo up to the backup's end before the standby opens.
class BackupModeCopy : public RedoTest {
  protected:
    std::string primary(const std::string& statements) {
        return sqlplus(simtest::doSelectHeader(spoolPath().string()) +
                       "connect sys/sys@PRIM_TNS as sysdba;\n" + statements + "exit;\n");
    }
    void copyInBackupMode() {
        primary("alter tablespace USERS begin backup;\n");
        std::filesystem::copy_file(host("10.0.0.1", "/u01/oradata/ORCL/users01.dbf"),
                                   host("10.0.0.2", "/u01/oradata/ORCL/users01.dbf"),
                                   std::filesystem::copy_options::overwrite_existing);
        switchAt("2024-05-17 14:10:00");
        primary("alter tablespace USERS end backup;\n");  // recorded in sequence 11
        switchAt("2024-05-17 14:20:00");
    }
    std::string openReadOnly() {
        return standby("alter database recover cancel;\nalter database open read only;\n");
    }
    void expectOpenOnlyAfterTheBackupsEnd(const std::string& refusal) {
        copyInBackupMode();
        ship(10);
        recover();
        std::string refused = openReadOnly();
        EXPECT_TRUE(has(refused, refusal)) << refused;
        EXPECT_EQ(show("STBY", "status"), "MOUNTED");
        ship(11);
        recover();
        EXPECT_TRUE(has(openReadOnly(), "Database altered."));
        EXPECT_EQ(show("STBY", "open_mode"), "READ ONLY");
    }
    // The same copy under a copy of the primary's current control file, recovered as a backup
    // control file: cancelled before the backup's end, the recovery warns that the open would fail,
    // and OPEN RESETLOGS fails; once the archive with the backup's end is applied, it opens.
    void expectResetlogsOnlyAfterTheBackupsEnd(const std::string& inconsistent) {
        copyInBackupMode();
        ship(10);
        recover();
        standby("shutdown abort;\n");
        for (const char* ctl :
             {"/u01/oradata/ORCL/control01.ctl", "/u01/oradata/ORCL/control02.ctl"})
            std::filesystem::copy_file(host("10.0.0.1", ctl), host("10.0.0.2", ctl),
                                       std::filesystem::copy_options::overwrite_existing);
        const std::string recoverAsBackup =
            "alter database recover automatic database using backup controlfile until cancel;\n"
            "alter database recover cancel;\n";
        std::string cancelled =
            standby("startup mount;\n" + recoverAsBackup + "alter database open resetlogs;\n");
        EXPECT_TRUE(has(cancelled,
                        "alter database recover cancel\n*\nERROR at line 1:\n"
                        "ORA-01547: warning: RECOVER succeeded but OPEN RESETLOGS would get error "
                        "below\n" +
                            inconsistent))
            << cancelled;
        EXPECT_TRUE(
            has(cancelled, "alter database open resetlogs\n*\nERROR at line 1:\n" + inconsistent))
            << cancelled;
        EXPECT_EQ(show("STBY", "status"), "MOUNTED");
        ship(11);
        std::string opened = standby(recoverAsBackup + "alter database open resetlogs;\n");
        EXPECT_FALSE(has(opened, "ORA-01547")) << opened;
        EXPECT_EQ(show("STBY", "open_mode"), "READ WRITE");
    }
};

TEST_F(BackupModeCopy, Release10RefusesTheReadOnlyOpenUntilTheBackupsEnd) {
    expectOpenOnlyAfterTheBackupsEnd(
        "ERROR at line 1:\nORA-16004: backup database requires recovery\n"
        "ORA-01194: file 4 needs more recovery to be consistent\n"
        "ORA-01110: data file 4: '/u01/oradata/ORCL/users01.dbf'\n");
}

class Release11BackupModeCopy : public BackupModeCopy {
  protected:
    std::vector<std::string> pairOptions() const override { return {"--version", "11.2.0.4.0"}; }
};

TEST_F(Release11BackupModeCopy, RefusesTheReadOnlyOpenUntilTheBackupsEnd) {
    expectOpenOnlyAfterTheBackupsEnd(
        "ERROR at line 1:\nORA-10458: standby database requires recovery\n"
        "ORA-01152: file 4 was not restored from a sufficiently old backup\n"
        "ORA-01110: data file 4: '/u01/oradata/ORCL/users01.dbf'\n");
}

TEST_F(BackupModeCopy, Release10OpensWithResetlogsOnlyAfterTheBackupsEnd) {
    expectResetlogsOnlyAfterTheBackupsEnd(
        "ORA-01194: file 4 needs more recovery to be consistent\n"
        "ORA-01110: data file 4: '/u01/oradata/ORCL/users01.dbf'\n");
}

TEST_F(Release11BackupModeCopy, OpensWithResetlogsOnlyAfterTheBackupsEnd) {
    expectResetlogsOnlyAfterTheBackupsEnd(
        "ORA-01152: file 4 was not restored from a sufficiently old backup\n"
        "ORA-01110: data file 4: '/u01/oradata/ORCL/users01.dbf'\n");
}

// A datafile added on the primary reaches the standby in the redo of that sequence.
TEST_F(RedoTest, NewDatafileWithManualFileManagementStopsRecoveryAtAnUnnamedFile) {
    ASSERT_EQ(simctl({"add-datafile", "PRIM", "USERS", "/u01/oradata/ORCL/users02.dbf", "1048576"})
                  .exitCode,
              0);
    switchAt("2024-05-17 14:10:00");
    switchAt("2024-05-17 14:20:00");
    ship(10);
    ship(11);
    std::string first = recover();
    EXPECT_TRUE(has(first,
                    "ERROR at line 1:\nORA-00283: recovery session canceled due to errors\n"
                    "ORA-01274: cannot add datafile '/u01/oradata/ORCL/users02.dbf' - file could "
                    "not be created\n"))
        << first;
    EXPECT_TRUE(has(lastApplied(), "         9|x|DUMMY"));
    const std::string unnamed = "'" SIM_ORACLE_HOME "/dbs/UNNAMED00005'";
    EXPECT_TRUE(has(simtest::readFile(host("10.0.0.2", "/u01/admin/ORCL/bdump/alert_ORCL.log")),
                    "File #5 added to control file as 'UNNAMED00005' because\n"
                    "the parameter STANDBY_FILE_MANAGEMENT is set to MANUAL\n"));
    // Every later recovery stops at the file that has no name.
    std::string again = recover();
    EXPECT_TRUE(has(again,
                    "ORA-01111: name for data file 5 is unknown - rename to correct file\n"
                    "ORA-01110: data file 5: " +
                        unnamed +
                        "\nORA-01157: cannot identify/lock data file 5 - see DBWR trace file\n"
                        "ORA-01111: name for data file 5 is unknown - rename to correct file\n"
                        "ORA-01110: data file 5: " +
                        unnamed + "\n"))
        << again;
    EXPECT_TRUE(has(lastApplied(), "         9|x|DUMMY"));
}

TEST_F(RedoTest, NewDatafileWithAutomaticFileManagementIsCreatedOnTheStandby) {
    standby("alter system set standby_file_management=AUTO;\n");
    ASSERT_EQ(simctl({"add-datafile", "PRIM", "USERS", "/u01/oradata/ORCL/users02.dbf", "1048576"})
                  .exitCode,
              0);
    switchAt("2024-05-17 14:10:00");
    switchAt("2024-05-17 14:20:00");
    ship(10);
    ship(11);
    std::string out = recover();
    EXPECT_FALSE(has(out, "ORA-01274")) << out;
    EXPECT_TRUE(has(out, "is in sequence #12"));
    EXPECT_TRUE(has(lastApplied(), "        11|x|DUMMY"));
    EXPECT_TRUE(std::filesystem::exists(host("10.0.0.2", "/u01/oradata/ORCL/users02.dbf")));
    EXPECT_TRUE(
        has(standby("select NAME as COL1, FILE# as COLn2 from v$datafile where FILE# = 5;\n"),
            "/u01/oradata/ORCL/users02.dbf"));
}

// Recovery asks for the next archive by the name the standby's own destination and
// LOG_ARCHIVE_FORMAT give it; it never searches a folder for a fitting header.
TEST_F(RedoTest, RecoveryFindsTheNextArchiveOnlyByItsName) {
    switchAt("2024-05-17 14:10:00");
    std::filesystem::copy_file(host("10.0.0.1", "/u01/arch/ORCL/1_10_600000001.dbf"),
                               host("10.0.0.2", "/u01/arch/ORCL/arch_0010.log"));
    std::string renamed = recover();
    EXPECT_TRUE(
        has(renamed, "ORA-00308: cannot open archived log '/u01/arch/ORCL/1_10_600000001.dbf'"))
        << renamed;
    EXPECT_TRUE(has(lastApplied(), "         9|x|DUMMY"));

    ship(10);
    std::filesystem::create_directories(host("10.0.0.2", "/u01/arch2/ORCL"));
    standby("alter system set log_archive_dest_1='LOCATION=/u01/arch2/ORCL';\n");
    std::string elsewhere = recover();
    EXPECT_TRUE(
        has(elsewhere, "ORA-00308: cannot open archived log '/u01/arch2/ORCL/1_10_600000001.dbf'"))
        << elsewhere;
    EXPECT_TRUE(has(standby("alter system set log_archive_format='arch_%S.log';\n"), "ORA-02095"));

    standby("alter system set log_archive_dest_1='LOCATION=/u01/arch/ORCL';\n");
    recover();
    EXPECT_TRUE(has(lastApplied(), "        10|x|DUMMY"));
}

// V$ARCHIVED_LOG as the control file keeps it: records whose archive is gone name no file,
// aged records are reused, and another incarnation's records stay.
class ArchivedLogRecords : public RedoTest {
  protected:
    std::string primary(const std::string& statements) {
        return sqlplus(simtest::doSelectHeader(spoolPath().string()) +
                       "connect sys/sys@PRIM_TNS as sysdba;\n" + statements + "exit;\n");
    }
    std::string oldestRecord() {
        return primary("select min(SEQUENCE#) as COLn1, count(*) as COLn2 from V$ARCHIVED_LOG;\n");
    }
};

TEST_F(ArchivedLogRecords, ClearedLogLeavesARecordWithoutAName) {
    switchAt("2024-05-17 14:10:00");
    switchAt("2024-05-17 14:20:00");
    ASSERT_EQ(simctl({"fault", "PRIM", "cleared-log", "10"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(host("10.0.0.1", "/u01/arch/ORCL/1_10_600000001.dbf")));
    std::string rows = simtest::fold(
        primary("select NAME as COL1, SEQUENCE# as COLn2 from V$ARCHIVED_LOG where SEQUENCE# >= 10 "
                "order by SEQUENCE#;\n"));
    EXPECT_TRUE(has(rows, "null |x|        10\n/u01/arch/ORCL/1_11_600000001.dbf |x|        11"))
        << rows;
}

TEST_F(ArchivedLogRecords, RecordsAreReusedOnlyAfterTheKeepTime) {
    // Archives 5 to 9 completed at 14:00. Eight days later, with 30 days to keep, a new record
    // takes a new place; with the default 7, each new record reuses the oldest one.
    EXPECT_TRUE(has(oldestRecord(), "         5|x|         5"));
    primary("alter system set control_file_record_keep_time = 30;\n");
    switchAt("2024-05-25 14:00:00");
    EXPECT_TRUE(has(oldestRecord(), "         5|x|         6"));
    primary("alter system set control_file_record_keep_time = 7;\n");
    for (const char* t : {"2024-05-25 14:10:00", "2024-05-25 14:20:00", "2024-05-25 14:30:00"})
        switchAt(t);
    EXPECT_TRUE(has(oldestRecord(), "         8|x|         6"));
    // The archives whose records were reused are still there.
    EXPECT_TRUE(std::filesystem::exists(host("10.0.0.1", "/u01/arch/ORCL/1_5_600000001.dbf")));
}

TEST_F(ArchivedLogRecords, AnActivatedStandbyRecordsWhatItArchivesNotWhatItApplied) {
    switchAt("2024-05-17 14:10:00");
    switchAt("2024-05-17 14:20:00");
    ship(10);
    ship(11);
    recover();
    const std::string applied =
        standbyValue("to_char(NEXT_CHANGE#)", "v$log_history where SEQUENCE# = 11");
    standby("alter database activate standby database;\nalter database open;\n");
    ASSERT_EQ(simctl({"switch", "STBY"}).exitCode, 0);
    // The archives copied by hand and applied got no record; the new incarnation's first archive
    // has one, with the RESETLOGS SCN, which lies past where the standby's recovery stood.
    std::string rows = simtest::fold(standby(
        "select SEQUENCE# as COLn1, RESETLOGS_CHANGE# as COLn2 from V$ARCHIVED_LOG order by "
        "SEQUENCE#;\n"
        "select NAME as COL1, SEQUENCE# as COLn2 from V$ARCHIVED_LOG where RESETLOGS_CHANGE# = "
        "(select RESETLOGS_CHANGE# from v$database);\n"));
    EXPECT_FALSE(has(rows, "        10|x|         1")) << rows;
    EXPECT_TRUE(has(rows, "\n/u01/arch/ORCL/1_1_600000002.dbf |x|         1\n\n")) << rows;
    const std::string resetlogs = standbyValue("to_char(RESETLOGS_CHANGE#)", "v$database");
    EXPECT_EQ(standbyValue("to_char(RESETLOGS_CHANGE#)", "V$ARCHIVED_LOG where SEQUENCE# = 1"),
              resetlogs);
    EXPECT_GT(std::stoll(resetlogs), std::stoll(applied)) << resetlogs << " " << applied;
}

class TwoDestinations : public RedoTest {
  protected:
    std::vector<std::string> pairOptions() const override { return {"--dests", "2"}; }
};

TEST_F(TwoDestinations, EverySequenceIsArchivedOncePerDestination) {
    switchAt("2024-05-17 14:10:00");
    EXPECT_TRUE(std::filesystem::exists(host("10.0.0.1", "/u01/arch2/ORCL/1_10_600000001.dbf")));
    std::string rows = sqlplus(
        simtest::doSelectHeader(spoolPath().string()) +
        "connect sys/sys@PRIM_TNS as sysdba;\n"
        "SELECT A.DEST_ID as COLn1, A.DESTINATION as COL2, A.LOG_SEQUENCE as COLn3, B.NAME as "
        "COL4, "
        "B.SEQUENCE# as COLn5 FROM V$ARCHIVE_DEST A, V$ARCHIVED_LOG B Where A.STATUS = 'VALID' "
        "AND A.DESTINATION IS NOT NULL AND A.DEST_ID = B.DEST_ID AND B.SEQUENCE# > 9 AND "
        "B.SEQUENCE# <= 11 order by A.LOG_SEQUENCE;\nexit;\n");
    EXPECT_TRUE(has(rows, "/u01/arch/ORCL/1_10_600000001.dbf")) << rows;
    EXPECT_TRUE(has(rows, "/u01/arch2/ORCL/1_10_600000001.dbf"));
}

}  // namespace
