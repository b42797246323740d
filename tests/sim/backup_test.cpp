// What the backup jobs ask of a database: the list of all its files, backup mode per
// tablespace as v$backup shows it, and control-file copies written on the database's host.
#include "sim_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class BackupTest : public simtest::SimTest {
  protected:
    std::string primary(const std::string& statements) {
        return sqlplus(simtest::doSelectHeader(spoolPath().string()) +
                       "connect sys/sys@PRIM_TNS as sysdba;\n" + statements + "exit;\n");
    }
    std::string activeFiles() {
        return primary(
            "select count(*) as COL_number, 'DUMMY' as COL2 from v$backup where STATUS = "
            "'ACTIVE';\n");
    }
};

}  // namespace

TEST_F(BackupTest, FileListNamesEveryKindOfFile) {
    const std::string files = primary(
        "select NAME as COL1, 'DUMMY' as COL2 from v$datafile UNION SELECT name as COL1, "
        "'DUMMY' as COL2 FROM v$tempfile UNION SELECT name as COL1, 'DUMMY' as COL2 FROM "
        "v$controlfile UNION SELECT MEMBER as COL1, 'DUMMY' as COL2 FROM v$logfile ;\n");
    for (const char* file : {"system01.dbf", "users01.dbf", "temp01.dbf", "control01.ctl",
                             "control02.ctl", "redo01.log", "redo03.log"})
        EXPECT_TRUE(
            has(simtest::fold(files), std::string("/u01/oradata/ORCL/") + file + " |x|DUMMY"))
            << file;
}

TEST_F(BackupTest, BackupModeIsTrackedPerTablespace) {
    EXPECT_TRUE(has(activeFiles(), "         0|x|DUMMY"));
    EXPECT_TRUE(has(primary("alter tablespace \"USERS\" begin backup;\n"), "Tablespace altered."));
    EXPECT_TRUE(has(primary("select FILE# as COLn1, STATUS as COL2 from v$backup where STATUS = "
                            "'ACTIVE';\n"),
                    "         4|x|ACTIVE"));
    EXPECT_TRUE(has(primary("alter tablespace USERS end backup;\n"), "Tablespace altered."));
    EXPECT_TRUE(has(activeFiles(), "         0|x|DUMMY"));
}

// The end of a backup brings the headers up to the database's checkpoint and the control file
// records it: a restart afterwards opens, not taking its own control file for an old one.
TEST_F(BackupTest, PrimaryRestartedAfterABackupOpens) {
    primary(
        "alter tablespace USERS begin backup;\nalter system switch logfile;\n"
        "alter tablespace USERS end backup;\n");
    const std::string restarted = primary("shutdown abort;\nstartup;\n");
    EXPECT_TRUE(has(restarted, "Database opened.")) << restarted;
    EXPECT_FALSE(has(restarted, "ORA-01207")) << restarted;
}

TEST_F(BackupTest, ControlFileCopiesAreWrittenOnTheDatabaseHost) {
    const std::string made = primary(
        "alter system switch logfile;\n"
        "alter database backup controlfile to '/u01/dbs/backup.ctl' REUSE;\n"
        "alter database create standby controlfile as '/u01/dbs/Duplanexis.ctl' REUSE;\n");
    // The folder does not exist yet: Oracle does not make it.
    EXPECT_TRUE(has(made, "ORA-01580")) << made;
    std::filesystem::create_directories(host("10.0.0.1", "/u01/dbs"));
    const std::string again = primary(
        "alter database backup controlfile to '/u01/dbs/backup.ctl' REUSE;\n"
        "alter database create standby controlfile as '/u01/dbs/Duplanexis.ctl' REUSE;\n"
        "alter database backup controlfile to '/u01/dbs/backup.ctl';\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(host("10.0.0.1", "/u01/dbs/backup.ctl")));
    EXPECT_TRUE(std::filesystem::is_regular_file(host("10.0.0.1", "/u01/dbs/Duplanexis.ctl")));
    EXPECT_FALSE(std::filesystem::exists(host("10.0.0.2", "/u01/dbs/backup.ctl")));
    // Without REUSE an existing file is not overwritten.
    EXPECT_TRUE(has(again, "Database altered.\n\n\nDatabase altered.\n")) << again;
    EXPECT_TRUE(has(again, "ORA-01580: error creating control backup file")) << again;
}
