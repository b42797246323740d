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
            "alter database recover automatic standby database parallel 20 " +
            untilClause +
            ";\n"
            "alter database recover cancel;\n");
    }
    std::string lastApplied() {
        return standby(
            "select SEQUENCE# COLn1, 'DUMMY' as COL2 from v$log_history where STAMP = "
            "(select MAX(STAMP) from v$log_history);\n");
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
    EXPECT_TRUE(has(out, "ORA-00280: change 112002 for thread 1 is in sequence #12")) << out;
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
    EXPECT_TRUE(has(state, "        12|x|DUMMY"));
    EXPECT_TRUE(has(state, "17.05.2024 14:20:00"));
    ship(12);
    recover();
    EXPECT_TRUE(has(lastApplied(), "        13|x|DUMMY"));
    EXPECT_TRUE(
        has(standby("select min(SEQUENCE#) as COLn1, 'DUMMY' as COL2 from V$RECOVERY_LOG;\n"),
            "null|x|DUMMY"));
}

TEST_F(RedoTest, RecoveryUntilTimeStopsAtThatPoint) {
    for (const char* t : {"2024-05-17 14:10:00", "2024-05-17 14:20:00", "2024-05-17 14:30:00"})
        switchAt(t);
    for (int s : {10, 11, 12}) ship(s);
    std::string out = recover("until time '2024-05-17 14:20:00'");
    EXPECT_TRUE(has(
        out, "Database altered.\n\nalter database recover cancel\n*\nERROR at line 1:\nORA-01112"))
        << out;
    EXPECT_TRUE(has(lastApplied(), "        11|x|DUMMY"));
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
