// Instance state transitions driven by the scripts the program sends to the standby and
// the primary, checked through the open-mode query and the messages on the way.
#include "sim_fixture.h"

namespace {

class OpenModeTest : public simtest::SimTest {
  protected:
    // A DoSelect run as SYS; logon through the alias unless bequeath is asked for.
    std::string asSys(const std::string& alias, const std::string& statements) {
        std::string connect = alias.empty() ? "connect sys/sys as sysdba;\n"
                                            : "connect sys/sys@" + alias + " as sysdba;\n";
        return simtest::fold(sqlplus(simtest::doSelectHeader(spoolPath().string()) + connect +
                                     statements + "exit;\n"));
    }
    std::string openMode(const std::string& alias) {
        return asSys(alias, "select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;\n");
    }
    std::string standbyPfile() {
        return host("10.0.0.2", SIM_ORACLE_HOME "/dbs/initORCL.ora").string();
    }
    // Copies of the primary's control files as "<path>_cpy" on the standby's host.
    void copyPrimaryControlFiles() {
        for (const std::string ctl : {kControl1, kControl2})
            std::filesystem::copy_file(host("10.0.0.1", ctl), host("10.0.0.2", ctl + "_cpy"),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // The primary archives 10 and 11, the standby recovers them and stops, as the activation's
    // final recovery leaves it.
    void applyTwoMoreArchivesAndStop() {
        ASSERT_EQ(simctl({"switch", "PRIM", "2"}).exitCode, 0);
        for (const char* archive :
             {"/u01/arch/ORCL/1_10_600000001.dbf", "/u01/arch/ORCL/1_11_600000001.dbf"})
            std::filesystem::copy_file(host("10.0.0.1", archive), host("10.0.0.2", archive));
        asSys("",
              "alter database recover automatic standby database until cancel;\n"
              "alter database recover cancel;\nshutdown abort;\n");
        ASSERT_EQ(show("STBY", "last_applied"), "11");
    }
    void putCopiesInPlace() {
        for (const std::string ctl : {kControl1, kControl2})
            std::filesystem::copy_file(host("10.0.0.2", ctl + "_cpy"), host("10.0.0.2", ctl),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    static constexpr const char* kControl1 = "/u01/oradata/ORCL/control01.ctl";
    static constexpr const char* kControl2 = "/u01/oradata/ORCL/control02.ctl";
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(OpenModeTest, StandbyReadOnlyAndBackToStandby) {
    EXPECT_TRUE(has(openMode("STBY_TNS"), "MOUNTED"));
    std::string ro =
        asSys("STBY_TNS", "alter database recover cancel;\nalter database open read only;\n");
    EXPECT_TRUE(has(ro, "ORA-01112: media recovery not started"));
    EXPECT_TRUE(has(ro, "Database altered."));
    EXPECT_TRUE(has(openMode("STBY_TNS"), "READ ONLY "));
    // Read only admits temp files, not a log switch. The standby control file lists the
    // primary's temp file already: that name is refused, whether its file exists or not.
    const std::string listed = "/u01/oradata/ORCL/temp01.dbf";
    const std::string added = "/u01/oradata/ORCL/temp02.dbf";
    for (const auto& [name, known] :
         {std::pair{listed, true}, std::pair{added, false}, std::pair{added, true}}) {
        std::string temp =
            asSys("STBY_TNS", "alter tablespace TEMP add tempfile '" + name + "' size 50M;\n");
        EXPECT_EQ(has(temp, "ORA-01537: cannot add file '" + name +
                                "' - file already part of database\n"),
                  known)
            << temp;
        EXPECT_EQ(has(temp, "Tablespace altered."), !known) << temp;
    }
    EXPECT_FALSE(std::filesystem::exists(host("10.0.0.2", listed)));
    EXPECT_TRUE(std::filesystem::exists(host("10.0.0.2", added)));

    std::string back =
        asSys("", "shutdown abort;\nstartup nomount pfile=" + standbyPfile() +
                      ";\nselect OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;\n"
                      "alter database mount standby database;\n");
    EXPECT_TRUE(has(back,
                    "ORACLE instance shut down.\nORACLE instance started.\n\nTotal System Global "
                    "Area  167772160 bytes\n"));
    EXPECT_TRUE(has(back, "ORA-01507: database not mounted"));
    EXPECT_TRUE(has(back, "Database altered."));
    EXPECT_TRUE(has(openMode("STBY_TNS"), "MOUNTED"));
}

// A standby is recovered only with the standby option: the plain forms, also with a backup
// control file, are refused and change nothing.
TEST_F(OpenModeTest, AStandbyIsRecoveredOnlyWithTheStandbyOption) {
    const std::string out =
        asSys("",
              "alter database recover cancel;\nalter database recover database until cancel;\n"
              "alter database recover automatic database using backup controlfile until "
              "cancel;\n");
    const std::string refused = "ORA-01666: control file is for a standby database";
    size_t count = 0;
    for (size_t at = out.find(refused); at != std::string::npos; at = out.find(refused, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << out;
    EXPECT_EQ(show("STBY", "controlfile_type"), "STANDBY");
    EXPECT_TRUE(has(openMode(""), "MOUNTED"));
}

TEST_F(OpenModeTest, DownAndNomountInstancesThroughAliasAndBequeath) {
    asSys("", "shutdown immediate;\n");
    EXPECT_EQ(show("STBY", "status"), "DOWN");
    EXPECT_TRUE(has(openMode("STBY_TNS"),
                    "ORA-12514: TNS:listener does not currently know of service requested in "
                    "connect descriptor"));
    std::string idle = openMode("");
    EXPECT_TRUE(has(idle,
                    "Connected to an idle instance.\nselect OPEN_MODE as COL1, 'DUMMY' as COL2 "
                    "from v$database\n*\n"
                    "ERROR at line 1:\nORA-01034: ORACLE not available\n"));
    // A mount needs a started instance, and one not mounted yet.
    EXPECT_TRUE(has(asSys("", "alter database mount standby database;\n"),
                    "ORA-01034: ORACLE not available"));
    asSys("", "startup nomount pfile=" + standbyPfile() + ";\n");
    EXPECT_TRUE(has(openMode("STBY_TNS"), "ORA-12528"));
    EXPECT_TRUE(has(openMode(""), "ORA-01507: database not mounted"));
    std::string again = asSys("", "startup nomount;\n");
    EXPECT_TRUE(has(again, "ORA-01081: cannot start already-running ORACLE - shut it down first"));
    EXPECT_EQ(show("STBY", "status"), "STARTED");
    EXPECT_TRUE(has(asSys("", "alter database mount standby database;\n"), "Database altered."));
    EXPECT_TRUE(has(asSys("", "alter database mount standby database;\n"),
                    "ORA-01100: database already mounted"));
    EXPECT_EQ(show("STBY", "status"), "MOUNTED");
}

TEST_F(OpenModeTest, MissingControlFileLeavesTheInstanceNomount) {
    asSys("", "shutdown abort;\n");
    std::filesystem::remove(host("10.0.0.2", "/u01/oradata/ORCL/control02.ctl"));
    std::string out = asSys("", "startup nomount pfile=" + standbyPfile() +
                                    ";\nalter database mount standby database;\n");
    EXPECT_TRUE(
        has(out, "ORA-00205: error in identifying control file, check alert log for more info"));
    EXPECT_EQ(show("STBY", "status"), "STARTED");
    EXPECT_TRUE(has(simtest::readFile(host("10.0.0.2", "/u01/admin/ORCL/bdump/alert_ORCL.log")),
                    "ORA-00202: control file: '/u01/oradata/ORCL/control02.ctl'"));
}

TEST_F(OpenModeTest, PrimaryRestartAndLogMode) {
    std::string out = asSys("PRIM_TNS", "alter database noarchivelog;\n");
    EXPECT_TRUE(has(
        out, "ORA-01126: database must be mounted in this instance and not open in any instance"));
    std::string script = "spool " + spoolPath().string() +
                         "\nconnect sys/sys@PRIM_TNS as sysdba\nshutdown immediate;\n"
                         "connect sys/sys@PRIM_TNS as sysdba\n";
    std::string down = sqlplus(script + "exit\n");
    EXPECT_EQ(down,
              "Connected.\nDatabase closed.\nDatabase dismounted.\nORACLE instance shut down.\n"
              "ERROR:\nORA-12514: TNS:listener does not currently know of service requested in "
              "connect descriptor\n\n\n");
    // Only a clean shut-down allows switching to ARCHIVELOG.
    simctl({"fault", "PRIM", "static-registration"});
    std::string restart = asSys(
        "PRIM_TNS",
        "startup mount;\nalter database noarchivelog;\nalter database archivelog;\n"
        "alter database open;\nselect LOG_MODE as COL1, OPEN_MODE as COL2 from v$database;\n");
    EXPECT_TRUE(has(
        restart,
        "Database mounted.\n\nDatabase altered.\n\n\nDatabase altered.\n\n\nDatabase altered.\n"));
    EXPECT_TRUE(has(restart, "ARCHIVELOG |x|READ WRITE"));
    std::string aborted =
        asSys("PRIM_TNS", "shutdown abort;\nstartup mount;\nalter database archivelog;\n");
    EXPECT_TRUE(has(aborted, "ORA-00265: instance recovery required, cannot set ARCHIVELOG mode"));
}

TEST_F(OpenModeTest, ActivationWithThePrimarysControlFiles) {
    // What the activation does: stop the standby, put copies of the primary's control
    // files in place, start on them, recover, open with resetlogs.
    asSys("", "alter database recover cancel;\nshutdown abort;\n");
    for (const char* ctl : {"/u01/oradata/ORCL/control01.ctl", "/u01/oradata/ORCL/control02.ctl"}) {
        std::filesystem::copy_file(host("10.0.0.1", ctl), host("10.0.0.2", ctl),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::string out = asSys(
        "", "startup mount pfile=" + standbyPfile() +
                ";\nalter database recover until cancel;\nalter database recover cancel;\n"
                "alter database open resetlogs;\nalter database activate standby database;\n");
    EXPECT_TRUE(has(out, "Database mounted."));
    EXPECT_TRUE(has(out, "ORA-01126"));  // activation after the open finds the database open
    EXPECT_TRUE(has(openMode(""), "READ WRITE "));
    EXPECT_EQ(show("STBY", "controlfile_type"), "CURRENT");
    EXPECT_EQ(show("STBY", "incarnation"), "2");
}

// Copies of the primary's control files taken before the standby applied more archives: its
// datafiles are newer than what those control files recorded. Recovery and open refuse them as
// an old control file, and a current control file cannot be activated.
TEST_F(OpenModeTest, ControlFilesOlderThanTheDatafilesAreRefused) {
    copyPrimaryControlFiles();
    applyTwoMoreArchivesAndStop();
    putCopiesInPlace();
    std::string out = asSys(
        "", "startup mount pfile=" + standbyPfile() +
                ";\nalter database recover until cancel;\nalter database recover cancel;\n"
                "alter database open resetlogs;\nalter database activate standby database;\n");
    const std::string old =
        "ORA-01122: database file 1 failed verification check\n"
        "ORA-01110: data file 1: '/u01/oradata/ORCL/system01.dbf'\n"
        "ORA-01207: file is more recent than control file - old control file\n";
    EXPECT_TRUE(has(out, "Database mounted."));
    EXPECT_TRUE(
        has(out, "ERROR at line 1:\nORA-00283: recovery session canceled due to errors\n" + old))
        << out;
    EXPECT_TRUE(has(out, "ORA-01112: media recovery not started"));
    EXPECT_TRUE(has(out, "alter database open resetlogs\n*\nERROR at line 1:\n" + old)) << out;
    EXPECT_TRUE(has(out, "ORA-01665: control file is not a standby control file"));
    EXPECT_TRUE(has(openMode(""), "MOUNTED "));
    EXPECT_EQ(show("STBY", "controlfile_type"), "CURRENT");
}

// A backup control file ("backup controlfile to") is marked as one: older than the datafiles,
// it is not refused as old, but it is recovered only as a backup, and recovery goes on from the
// datafiles' checkpoint.
TEST_F(OpenModeTest, ABackupControlFileIsRecoveredOnlyAsOne) {
    asSys("PRIM_TNS",
          std::string("alter database backup controlfile to '") + kControl1 + "_cpy';\n");
    std::filesystem::copy_file(host("10.0.0.1", std::string(kControl1) + "_cpy"),
                               host("10.0.0.2", std::string(kControl1) + "_cpy"));
    std::filesystem::copy_file(host("10.0.0.1", std::string(kControl1) + "_cpy"),
                               host("10.0.0.2", std::string(kControl2) + "_cpy"));
    applyTwoMoreArchivesAndStop();
    putCopiesInPlace();
    std::string out =
        asSys("", "startup mount pfile=" + standbyPfile() +
                      ";\nalter database recover until cancel;\n"
                      "alter database recover until cancel using backup controlfile;\n");
    EXPECT_FALSE(has(out, "ORA-01207")) << out;
    EXPECT_TRUE(has(out,
                    "alter database recover until cancel\n*\nERROR at line 1:\n"
                    "ORA-00283: recovery session canceled due to errors\n"
                    "ORA-01610: recovery using the BACKUP CONTROLFILE option must be done\n"))
        << out;
    EXPECT_TRUE(has(out, "for thread 1 is in sequence #12")) << out;
}

// The activation's fall-back: copies of the primary's control files taken before the standby
// applied more archives, recovered as backup control files. Recovery starts from the datafiles,
// applies the next archive by name (12, made after the copies) and asks for the one after it;
// cancelled there, the database opens only with RESETLOGS, and the control files stay backups
// until then, across a restart too.
TEST_F(OpenModeTest, OldControlFilesRecoverAsBackupControlFilesAndOpenWithResetlogs) {
    copyPrimaryControlFiles();
    applyTwoMoreArchivesAndStop();
    ASSERT_EQ(simctl({"switch", "PRIM"}).exitCode, 0);
    const std::string archive12 = "/u01/arch/ORCL/1_12_600000001.dbf";
    const std::string archive13 = "/u01/arch/ORCL/1_13_600000001.dbf";
    std::filesystem::copy_file(host("10.0.0.1", archive12), host("10.0.0.2", archive12));
    putCopiesInPlace();
    const std::string mount = "startup mount pfile=" + standbyPfile() + ";\n";
    std::string recovered =
        asSys("", mount +
                      "alter database recover automatic database using backup controlfile until "
                      "cancel;\nalter database recover cancel;\n");
    EXPECT_FALSE(has(recovered, "ORA-01207")) << recovered;
    EXPECT_TRUE(has(recovered, "ORA-00289: suggestion : " + archive13 + "\n")) << recovered;
    EXPECT_TRUE(has(recovered, "for thread 1 is in sequence #13\n")) << recovered;
    EXPECT_TRUE(has(recovered, "ORA-00278: log file '" + archive12 +
                                   "' no longer needed for this recovery\n"
                                   "ORA-00308: cannot open archived log '" +
                                   archive13 + "'\n"))
        << recovered;
    EXPECT_TRUE(has(recovered, "Database altered."));  // the cancel
    EXPECT_EQ(show("STBY", "last_applied"), "12");

    std::string refused = asSys("", "shutdown abort;\n" + mount +
                                        "alter database recover automatic database until cancel;\n"
                                        "alter database open;\nalter database open noresetlogs;\n");
    EXPECT_TRUE(
        has(refused, "ORA-01610: recovery using the BACKUP CONTROLFILE option must be done"))
        << refused;
    EXPECT_TRUE(
        has(refused, "ORA-01589: must use RESETLOGS or NORESETLOGS option for database open"))
        << refused;
    EXPECT_TRUE(has(refused, "ORA-01588: must use RESETLOGS option for database open")) << refused;
    EXPECT_TRUE(has(openMode(""), "MOUNTED "));

    std::string opened = asSys("", "alter database open resetlogs;\n");
    EXPECT_TRUE(has(opened, "Database altered.")) << opened;
    EXPECT_TRUE(has(openMode(""), "READ WRITE "));
    EXPECT_EQ(show("STBY", "controlfile_type"), "CURRENT");
    EXPECT_EQ(show("STBY", "incarnation"), "2");
}

// The documented activation: the standby's recovery finished, mounted on its own standby control
// files, converted to a primary, then opened (here after a restart, which every release allows).
TEST_F(OpenModeTest, ActivationOnItsOwnStandbyControlFiles) {
    copyPrimaryControlFiles();
    applyTwoMoreArchivesAndStop();
    std::string out =
        asSys("", "startup mount pfile=" + standbyPfile() +
                      ";\nalter database activate standby database;\nshutdown immediate;\n"
                      "startup pfile=" +
                      standbyPfile() +
                      ";\nselect DATABASE_ROLE as COL1, OPEN_MODE as COL2 from v$database;\n");
    EXPECT_TRUE(has(out,
                    "Database mounted.\n\nDatabase altered.\n\nORA-01109: database not "
                    "open\n\nDatabase dismounted.\nORACLE instance shut down."))
        << out;
    EXPECT_TRUE(has(out, "PRIMARY |x|READ WRITE"));
    EXPECT_EQ(show("STBY", "controlfile_type"), "CURRENT");
    EXPECT_EQ(show("STBY", "incarnation"), "2");
    const std::string alert =
        simtest::readFile(host("10.0.0.2", "/u01/admin/ORCL/bdump/alert_ORCL.log"));
    EXPECT_TRUE(has(alert, "ACTIVATE STANDBY: Complete - Database mounted as primary"));
}

// A recovery statement cannot prompt for the logs' names: without AUTOMATIC or LOGFILE it names
// the first log it needs and applies nothing, though that log is there; it then waits for the
// next statement. With AUTOMATIC the same archives are applied.
TEST_F(OpenModeTest, RecoveryWithoutAutomaticOrLogfileAppliesNothing) {
    ASSERT_EQ(simctl({"switch", "PRIM", "2"}).exitCode, 0);
    for (const char* archive :
         {"/u01/arch/ORCL/1_10_600000001.dbf", "/u01/arch/ORCL/1_11_600000001.dbf"})
        std::filesystem::copy_file(host("10.0.0.1", archive), host("10.0.0.2", archive));
    const std::string before = show("STBY", "last_applied");
    const std::string prompted =
        asSys("",
              "alter database recover standby database until cancel;\n"
              "select min(SEQUENCE#) as COL1, 'DUMMY' as COL2 from V$RECOVERY_LOG;\n"
              "alter database recover cancel;\n");
    EXPECT_TRUE(has(prompted, "ERROR at line 1:\nORA-00279: change ")) << prompted;
    EXPECT_TRUE(has(prompted,
                    "ORA-00289: suggestion : /u01/arch/ORCL/1_10_600000001.dbf\n"
                    "ORA-00280: change "))
        << prompted;
    EXPECT_TRUE(has(prompted, " for thread 1 is in sequence #10\n")) << prompted;
    EXPECT_FALSE(has(prompted, "ORA-00308")) << prompted;
    EXPECT_TRUE(has(prompted, "10|x|DUMMY")) << prompted;         // the recovery waits for log 10
    EXPECT_TRUE(has(prompted, "Database altered.")) << prompted;  // and is cancelled
    EXPECT_FALSE(has(prompted, "ORA-01112")) << prompted;
    EXPECT_EQ(show("STBY", "last_applied"), before);
    const std::string alert =
        simtest::readFile(host("10.0.0.2", "/u01/admin/ORCL/bdump/alert_ORCL.log"));
    EXPECT_FALSE(has(alert, "Media Recovery Log /u01/arch/ORCL/1_10_600000001.dbf"));

    const std::string automatic =
        asSys("", "alter database recover automatic standby database until cancel;\n");
    EXPECT_TRUE(has(automatic,
                    "ORA-00308: cannot open archived log "
                    "'/u01/arch/ORCL/1_12_600000001.dbf'"))
        << automatic;
    EXPECT_EQ(show("STBY", "last_applied"), "11");
}

TEST_F(OpenModeTest, ActivateStandbyDatabaseConvertsItsControlFile) {
    std::string out = asSys(
        "",
        "alter database open resetlogs;\nalter database activate standby database;\n"
        "alter database open;\nselect DATABASE_ROLE as COL1, OPEN_MODE as COL2 from v$database;\n");
    EXPECT_TRUE(has(out, "ORA-01666: control file is for a standby database"));
    EXPECT_TRUE(has(out, "PRIMARY |x|READ WRITE"));
    auto control = simtest::readFile(host("10.0.0.2", "/u01/oradata/ORCL/control01.ctl"));
    EXPECT_TRUE(has(control, "type=CURRENT"));
}

}  // namespace

// Managed recovery on a standby open read only: from 11g on it applies there and V$DATABASE
// says READ ONLY WITH APPLY; 10g refuses it.
class Release11OpenModeTest : public OpenModeTest {
  protected:
    std::vector<std::string> pairOptions() const override { return {"--version", "11.2.0.4.0"}; }
};

// From 10g on the activated standby stays mounted as the primary and opens without a restart;
// before, the instance must be shut down and started again.
TEST_F(Release11OpenModeTest, ActivatedStandbyOpensWithoutARestart) {
    std::string out = asSys("",
                            "alter database recover cancel;\n"
                            "alter database activate standby database;\nalter database open;\n"
                            "select DATABASE_ROLE as COL1, OPEN_MODE as COL2 from v$database;\n");
    EXPECT_TRUE(has(out, "PRIMARY |x|READ WRITE")) << out;
}

class Release9OpenModeTest : public OpenModeTest {
  protected:
    std::vector<std::string> pairOptions() const override { return {"--version", "9.2.0.8.0"}; }
};

TEST_F(Release9OpenModeTest, ActivatedStandbyNeedsARestartBeforeItOpens) {
    std::string out = asSys("",
                            "alter database recover cancel;\n"
                            "alter database activate standby database;\nalter database open;\n"
                            "shutdown immediate;\nstartup pfile=" +
                                standbyPfile() +
                                ";\nselect DATABASE_ROLE as COL1, OPEN_MODE as COL2 from "
                                "v$database;\n");
    EXPECT_TRUE(has(out,
                    "Database altered.\n\nalter database open\n*\nERROR at line 1:\n"
                    "ORA-01507: database not mounted"))
        << out;
    EXPECT_TRUE(has(out, "PRIMARY |x|READ WRITE")) << out;
    const std::string alert =
        simtest::readFile(host("10.0.0.2", "/u01/admin/ORCL/bdump/alert_ORCL.log"));
    EXPECT_TRUE(has(alert, "ACTIVATE STANDBY: Complete - Database shutdown required"));
}

TEST_F(Release11OpenModeTest, ManagedRecoveryOnAReadOnlyStandbyIsReadOnlyWithApply) {
    asSys("STBY_TNS", "alter database recover cancel;\nalter database open read only;\n");
    std::string started = asSys(
        "STBY_TNS", "alter database recover managed standby database disconnect from session;\n");
    EXPECT_TRUE(has(started, "Database altered.")) << started;
    EXPECT_TRUE(has(openMode("STBY_TNS"), "READ ONLY WITH APPLY |x|DUMMY"));
    EXPECT_EQ(show("STBY", "open_mode"), "READ ONLY WITH APPLY");
    // It applies what arrives while open.
    simctl({"switch", "PRIM"});
    std::filesystem::copy_file(host("10.0.0.1", "/u01/arch/ORCL/1_10_600000001.dbf"),
                               host("10.0.0.2", "/u01/arch/ORCL/1_10_600000001.dbf"));
    EXPECT_EQ(show("STBY", "last_applied"), "10");
    // Opening again is refused while it applies; cancelled, the mode is plain READ ONLY.
    asSys("", "shutdown abort;\nstartup nomount pfile=" + standbyPfile() +
                  ";\nalter database mount standby database;\n"
                  "alter database recover managed standby database disconnect;\n");
    EXPECT_TRUE(has(asSys("", "alter database open read only;\n"), "ORA-10456"));
    asSys("",
          "alter database recover managed standby database cancel;\n"
          "alter database open read only;\n"
          "alter database recover managed standby database disconnect;\n"
          "alter database recover managed standby database cancel;\n");
    EXPECT_EQ(show("STBY", "open_mode"), "READ ONLY");
}

TEST_F(OpenModeTest, Release10RefusesManagedRecoveryOnAnOpenStandby) {
    asSys("STBY_TNS", "alter database recover cancel;\nalter database open read only;\n");
    EXPECT_TRUE(
        has(asSys("STBY_TNS", "alter database recover managed standby database disconnect;\n"),
            "ORA-01126"));
    EXPECT_EQ(show("STBY", "open_mode"), "READ ONLY");
    asSys("", "shutdown abort;\nstartup nomount pfile=" + standbyPfile() +
                  ";\nalter database mount standby database;\n"
                  "alter database recover managed standby database disconnect;\n");
    EXPECT_TRUE(has(asSys("", "alter database open read only;\n"), "ORA-01154"));
}

// Before 10g a standby control file is mounted only with the standby option: STARTUP MOUNT
// refuses it and leaves the instance started; STARTUP NOMOUNT and ALTER DATABASE MOUNT STANDBY
// DATABASE mount it, and the activated database opens after its restart.

TEST_F(Release9OpenModeTest, StandbyControlFileMountsOnlyAsAStandby) {
    asSys("", "shutdown abort;\n");
    const std::string plain = asSys("", "startup mount pfile=" + standbyPfile() + ";\n");
    EXPECT_TRUE(has(plain, "ORACLE instance started.")) << plain;
    EXPECT_TRUE(has(plain, "ORA-01666: control file is for a standby database")) << plain;
    EXPECT_FALSE(has(plain, "Database mounted.")) << plain;
    EXPECT_EQ(show("STBY", "status"), "STARTED");
    EXPECT_TRUE(has(asSys("", "alter database mount;\n"),
                    "ORA-01666: control file is for a standby database"));

    const std::string standby =
        asSys("", "shutdown abort;\nstartup nomount pfile=" + standbyPfile() +
                      ";\nalter database mount standby database;\n"
                      "alter database activate standby database;\nshutdown immediate;\n"
                      "startup pfile=" +
                      standbyPfile() +
                      ";\nselect DATABASE_ROLE as COL1, OPEN_MODE as COL2 from v$database;\n");
    EXPECT_FALSE(has(standby, "ORA-01666")) << standby;
    EXPECT_TRUE(has(standby, "PRIMARY |x|READ WRITE")) << standby;
    EXPECT_EQ(show("STBY", "controlfile_type"), "CURRENT");
}
