#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "standby_engine/BackupSet.h"
#include "standby_engine/DestructiveGuards.h"
#include "standby_engine/PasswordFile.h"
#include "tests/standby_engine/StandbySimTest.h"

// The standby creation against the simulated pair: the mounted standby is rebuilt from the
// running primary or from a backup set.
namespace {

const QString kOradata = "/u01/oradata/ORCL/";

void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
const QStringList kDatafiles = {"sysaux01.dbf", "system01.dbf", "undotbs01.dbf", "users01.dbf"};
const QDateTime kSteppedDownAt(QDate(2024, 5, 17), QTime(14, 0));

class MirrorCreateTest : public StandbySimTest {
  protected:
    explicit MirrorCreateTest(const QStringList& pairOptions = {}) : StandbySimTest(pairOptions) {
        storeSettings();
        // The mirror host's Oracle home, where orapwd writes the password file.
        QDir().mkpath(mirrorFile(g::Config.ORA_HOME + "/dbs"));
        prompt.answers = {{"(re)create mirror?", true},
                          {"(re)create new SID?", false},
                          {"create mirror from backup", false},
                          {"Copy init.ora from PRIMARY to MIRROR?", true},
                          {"Perform full recovery?", false}};
    }
    QString temporaryControlFile() const {
        return primaryFile(QFileInfo(g::Config.INIT_ORA).path() + "/Duplanexis.ctl");
    }
    // A backup set of the primary in the layout the backup jobs write.
    QString makeBackupSet(const QString& name) {
        const QString set = backupRoot.path() + "/" + name;
        for (const QString& file : kDatafiles) {
            const QString target = backupset::filePath(set, kOradata + file);
            QDir().mkpath(QFileInfo(target).path());
            EXPECT_TRUE(QFile::copy(primaryFile(kOradata + file), target));
        }
        for (const char* ctl : {"control01.ctl", "control02.ctl"})
            EXPECT_TRUE(QFile::copy(mirrorFile(kOradata + ctl),
                                    backupset::standbyControlFilePath(set, kOradata + ctl)));
        return set;
    }
    // A mounted standby; the creation counts as complete only when its temp files were made.
    void expectMountedStandby(bool withTempfiles) const {
        EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
        EXPECT_EQ(pair.show("STBY", "controlfile_type"), "STANDBY");
        EXPECT_EQ(mainState().lbl_mirror_open_mode.caption(), "MOUNTED");
        EXPECT_EQ(mainState().cmd_CREATE_MIRROR.backColor(), UiButton::kWhite);
        EXPECT_EQ(mainState().cmd_SWITCH_LOG.backColor(), UiButton::kWhite);
        EXPECT_EQ(functionLog().contains("mirror created sucsessfully !"), withTempfiles);
        EXPECT_EQ(g::LastError.contains("without its temp files"), !withTempfiles)
            << g::LastError.toStdString();
    }

    QTemporaryDir backupRoot;
};

}  // namespace

TEST_F(MirrorCreateTest, OnlineCreationRebuildsTheStandby) {
    prompt.answers["(re)create new SID?"] = true;
    QFile(mirrorFile(QString(kArchiveFolder) + "stale.arc")).open(QIODevice::WriteOnly);
    QDir().mkpath(mirrorFile(QString(kArchiveFolder) + "kept"));
    QFile(temporaryControlFile()).open(QIODevice::WriteOnly);  // an older temporary file
    mainState().chk_recover.setValue(1);
    // This host's primary stepped down before: the new standby, once mounted, ends it.
    ASSERT_TRUE(modACC::storeSteppedDown(kSteppedDownAt, "192.0.2.1"));

    mirror::mirror_create();

    EXPECT_EQ(prompt.asked,
              QStringList({"(re)create mirror?", "create mirror from backup", "(re)create new SID?",
                           "Copy init.ora from PRIMARY to MIRROR?", "Perform full recovery?"}));
    EXPECT_EQ(prompt.titles[1], "Duplanexis create ORCL");
    EXPECT_EQ(prompt.titles[0], "Duplanexis ORCL");
    // Copied in backup mode and not recovered yet, the standby cannot open read only: it is
    // mounted, but without its temp files, and the creation does not call itself complete.
    expectMountedStandby(false);
    EXPECT_EQ(modACC::steppedDown(), "");
    // Declining full recovery leaves the recovery to a point in time.
    EXPECT_EQ(mainState().chk_recover.value(), 0);
    EXPECT_TRUE(mainState().cmd_RECOVER_TO.enabled());
    EXPECT_TRUE(mainState().cmd_MIRROR_ACTIVATE.enabled());

    const QStringList sent = statements();
    const qsizetype shutdown = indexOf(sent, "shutdown abort;");
    const qsizetype logSwitch = indexOf(sent, "alter system switch logfile", shutdown);
    ASSERT_GE(shutdown, 0);
    ASSERT_GT(logSwitch, shutdown);
    // Every datafile in backup mode while it is copied: end + begin, then end, by tablespace.
    qsizetype at = logSwitch;
    for (const char* tablespace : {"SYSAUX", "SYSTEM", "UNDOTBS1", "USERS"}) {
        SCOPED_TRACE(tablespace);
        at = indexOf(sent, QString("alter tablespace %1 begin backup;").arg(tablespace), at);
        ASSERT_GT(at, 0);
        EXPECT_EQ(sent[at - 1], QString("alter tablespace %1 end backup;").arg(tablespace));
        EXPECT_EQ(sent[at + 1], QString("alter tablespace %1 end backup;").arg(tablespace));
    }
    EXPECT_GT(indexOf(sent, "alter database create standby controlfile as '" +
                                QFileInfo(g::Config.INIT_ORA).path() + "/Duplanexis.ctl' REUSE"),
              at);
    EXPECT_EQ(pair.show("PRIM", "status"), "OPEN");
    EXPECT_EQ(pair.simctl({"sql", "PRIM", "SELECT COUNT(*) FROM v_backup WHERE STATUS = 'ACTIVE'"})
                  .trimmed(),
              "0");

    // The datafiles are the primary's, the temporary control file is gone from the primary, and
    // the control files are copied again as "_cpy" for a later activation.
    for (const QString& file : kDatafiles) EXPECT_TRUE(QFile::exists(mirrorFile(kOradata + file)));
    EXPECT_FALSE(QFile::exists(temporaryControlFile()));
    EXPECT_TRUE(QFile::exists(mirrorFile(kOradata + "control01.ctl_cpy")));
    // The archive folder lost its files but not what lies below it.
    EXPECT_FALSE(QFile::exists(mirrorFile(QString(kArchiveFolder) + "stale.arc")));
    EXPECT_TRUE(QFileInfo(mirrorFile(QString(kArchiveFolder) + "kept")).isDir());
    // Not open read only, the standby took no temp file.
    EXPECT_EQ(indexOf(sent, "add tempfile"), -1);

    // The password file was made anew by orapwd of the pair's release 10.2, which takes the
    // password only on its command line; it holds the SYS password of the settings.
    bool ranOrapwd = false;
    for (const platform::ProcessSpec& spec : processes.started) {
        if (!spec.program.endsWith("/orapwd")) continue;
        ranOrapwd = true;
        EXPECT_TRUE(spec.arguments.contains(QString("password=") + SimPair::kSysPassword));
        EXPECT_TRUE(spec.input.isEmpty());
    }
    EXPECT_TRUE(ranOrapwd);
    EXPECT_TRUE(QFile::exists(mirrorFile(g::Config.ORA_HOME + "/dbs/orapwORCL")));
    EXPECT_EQ(DB_FUNC::DoConnect("LOCAL", "SYS"), std::optional<bool>(true));
    // One reading of the log: the range searched must begin and end in the same list.
    const QStringList functionEntries = functionLog();
    EXPECT_TRUE(
        std::any_of(functionEntries.begin(), functionEntries.end(), [](const QString& line) {
            return line.contains(" password=********, release 10.2.0.4.0");
        }));
    EXPECT_TRUE(
        functionEntries.contains("oradim: no instance service on this system, step skipped"));
    for (const QString& line :
         TestProgramFolder::readLines(modLOG::detailLogPath()) + functionEntries + errorLog())
        EXPECT_FALSE(line.contains(SimPair::kSysPassword)) << line.toStdString();
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());

    // The standby follows the primary again.
    ASSERT_TRUE(simctl({"switch", "PRIM", "2"}));
    shipArchives();
    mainState().chk_recover.setValue(1);
    mirror::mirror_recover();
    EXPECT_EQ(pair.show("STBY", "last_applied"), pair.show("PRIM", "last_archived"));
}

// The primary's V$ARCHIVED_LOG still lists an earlier incarnation's archives, with higher
// sequences and in another folder: the folder emptied is that of the current incarnation's
// newest archive.
TEST_F(MirrorCreateTest, ArchiveFolderEmptiedIsTheCurrentIncarnations) {
    ASSERT_TRUE(simctl({"sql", "PRIM",
                        "INSERT INTO v_archived_log(NAME, DEST_ID, \"THREAD#\", \"SEQUENCE#\", "
                        "\"RESETLOGS_CHANGE#\", ARCHIVED, DELETED, STATUS) VALUES "
                        "('/u01/old/ORCL/1_500_1.dbf', 1, 1, 500, 0, 'YES', 'NO', 'A')"}));
    QDir().mkpath(mirrorFile("/u01/old/ORCL"));
    QFile(mirrorFile("/u01/old/ORCL/kept.arc")).open(QIODevice::WriteOnly);
    QFile(mirrorFile(QString(kArchiveFolder) + "stale.arc")).open(QIODevice::WriteOnly);

    mirror::mirror_create();

    EXPECT_TRUE(QFile::exists(mirrorFile("/u01/old/ORCL/kept.arc")));
    EXPECT_FALSE(QFile::exists(mirrorFile(QString(kArchiveFolder) + "stale.arc")));
}

// The primary archives into two folders: the creation empties both of what is not known to be of
// the primary's incarnation and records each it left empty. One whose files cannot be moved
// aside (a file stands where the kept folder would be) stays as it is, unrecorded, and the alarm
// (error log, LastError) names it and what to do.
class TwoArchiveFoldersCreateTest : public MirrorCreateTest {
  protected:
    TwoArchiveFoldersCreateTest() : MirrorCreateTest({"--dests", "2"}) {}
};

TEST_F(TwoArchiveFoldersCreateTest, EveryArchiveFolderIsEmptiedAndRecordedOrRaised) {
    for (const char* folder : {"/u01/arch/ORCL", "/u01/arch2/ORCL"}) {
        QDir().mkpath(mirrorFile(folder));
        QFile(mirrorFile(QString(folder) + "/stale.arc")).open(QIODevice::WriteOnly);
    }
    QFile(mirrorFile("/u01/arch2/ORCL_not_applied")).open(QIODevice::WriteOnly);

    mirror::mirror_create();

    EXPECT_FALSE(QFile::exists(mirrorFile("/u01/arch/ORCL/stale.arc")));
    EXPECT_TRUE(QFile::exists(mirrorFile("/u01/arch/ORCL_not_applied/stale.arc")));
    EXPECT_TRUE(QFile::exists(mirrorFile("/u01/arch2/ORCL/stale.arc")));
    const std::vector<modACC::MirrorRebuilt> recorded = modACC::mirrorRebuilt();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].folder, "/u01/arch/ORCL");
    EXPECT_EQ(recorded[0].resetlogsChange, pair.show("PRIM", "resetlogs_change").toLongLong());
    const QString alarm = "mirror_create : /u01/arch2/ORCL is not empty (stale.arc)";
    EXPECT_EQ(errorLog().filter(alarm).size(), 1) << errorLog().join('\n').toStdString();
    EXPECT_TRUE(errorLog().filter(alarm).value(0).contains("create the standby again"));
}

TEST_F(MirrorCreateTest, CreationFromABackupSet) {
    prompt.answers["create mirror from backup"] = true;
    prompt.answers["Copy init.ora from PRIMARY to MIRROR?"] = false;
    ScriptedChooser chooser;
    g::Config.BACKUP_FOLDER = backupRoot.path();
    storeSettings();
    const QString set = makeBackupSet("set_0800");
    QFile(mirrorFile(QString(kArchiveFolder) + "kept.arc")).open(QIODevice::WriteOnly);
    // The chosen folder with and without its trailing separator.
    for (const QString& choice : {set, set + "/"}) {
        SCOPED_TRACE(choice.toStdString());
        QFile::remove(modLOG::functionLogPath());
        mainState().txt_sql.setText("");
        chooser.choice = choice;
        chooser.looks = 0;
        mirror::mirror_create();

        EXPECT_TRUE(functionLog().contains("create mirror from backup: " + choice));
        EXPECT_TRUE(functionLog().contains("Copy BackupFILE: " + set + kOradata + "users01.dbf"));
        EXPECT_TRUE(
            functionLog().contains("Copy BackupCTL: " + set + kOradata + "control01.ctl.stby"));
        EXPECT_EQ(indexOf(statements(), "begin backup"), -1);
        EXPECT_EQ(indexOf(statements(), "create standby controlfile"), -1);
        expectMountedStandby(true);
        // Copying from a set leaves the archives where they are.
        EXPECT_TRUE(QFile::exists(mirrorFile(QString(kArchiveFolder) + "kept.arc")));
    }
    EXPECT_EQ(chooser.shown, 2);
}

// The primary opened with RESETLOGS after the set was taken: the standby made from it is of the
// earlier incarnation and can apply none of the primary's new archives. The creation says so
// and does not call itself complete.
TEST_F(MirrorCreateTest, ABackupSetOfAnEarlierIncarnationIsReported) {
    prompt.answers["create mirror from backup"] = true;
    prompt.answers["Copy init.ora from PRIMARY to MIRROR?"] = false;
    ScriptedChooser chooser;
    g::Config.BACKUP_FOLDER = backupRoot.path();
    storeSettings();
    chooser.choice = makeBackupSet("set_0800");
    QString resetlogs =
        "shutdown abort;\nstartup mount;\nalter database recover database until cancel;\n"
        "alter database recover cancel;\nalter database open resetlogs;";
    std::shared_ptr<ResultTable> table;
    DB_FUNC::DoSelect2(resetlogs, "REMOTE", "SYS", table, "test");
    ASSERT_EQ(pair.show("PRIM", "incarnation"), "2");

    mirror::mirror_create();

    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
    EXPECT_FALSE(functionLog().contains("mirror created sucsessfully !"));
    const QString said = "mirror_create : the standby is of another incarnation than the primary";
    EXPECT_TRUE(g::LastError.startsWith(said)) << g::LastError.toStdString();
    EXPECT_FALSE(functionLog().filter(said).isEmpty());
    EXPECT_FALSE(errorLog().filter(said).isEmpty());
}

TEST_F(MirrorCreateTest, ChooserClosedWithoutAChoiceDestroysNothing) {
    prompt.answers["create mirror from backup"] = true;
    ScriptedChooser chooser;  // no choice: closes
    const QString system = TestProgramFolder::readFile(mirrorFile(kOradata + "system01.dbf"));
    // An activation this host made before: the database stays its own.
    ASSERT_TRUE(modACC::storeTakeover("ACTIVATED"));
    mirror::mirror_create();

    EXPECT_EQ(modACC::takeoverStage(), "ACTIVATED");
    EXPECT_EQ(chooser.shown, 1);
    EXPECT_EQ(indexOf(statements(), "shutdown"), -1);
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
    EXPECT_EQ(TestProgramFolder::readFile(mirrorFile(kOradata + "system01.dbf")), system);
    EXPECT_TRUE(g::LastError.contains("no backup chosen"));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    EXPECT_EQ(mainState().cmd_CREATE_MIRROR.backColor(), UiButton::kWhite);
    // Without an installed window the chooser closes at once the same way.
    mainState().txt_sql.setText("");
    mirror::mirror_create();
    EXPECT_EQ(indexOf(statements(), "shutdown"), -1);
}

TEST_F(MirrorCreateTest, FailedMountSkipsTheResumeAndNeverCopiesAStaleControlFile) {
    // The primary cannot make a standby control file; an older temporary one lies there.
    ASSERT_TRUE(simctl({"sql", "PRIM", "UPDATE sim_instance SET controlfile_type = 'STANDBY'"}));
    QFile stale(temporaryControlFile());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    mainState().chk_recover.setValue(1);
    mainState().T_SWITCH_LOG_TIMER.setEnabled(true);
    // An activation this host made before the creation began, and a step-down before that.
    ASSERT_TRUE(modACC::storeTakeover("ACTIVATED"));
    ASSERT_TRUE(modACC::storeSteppedDown(kSteppedDownAt, "192.0.2.1"));

    mirror::mirror_create();

    // The half-built database is no activation of this host's: it never takes over as one. No
    // standby answered: its archive folders still take no copies.
    EXPECT_EQ(modACC::takeoverStage(), "");
    EXPECT_EQ(modACC::steppedDown(), "2024-05-17 14:00:00;192.0.2.1");
    EXPECT_FALSE(prompt.asked.contains("Perform full recovery?"));
    EXPECT_FALSE(QFile::exists(mirrorFile(kOradata + "control01.ctl")));
    EXPECT_NE(pair.show("STBY", "status"), "MOUNTED");
    EXPECT_NE(mainState().lbl_mirror_open_mode.caption(), "MOUNTED");
    EXPECT_EQ(mainState().chk_recover.value(), 1);
    EXPECT_FALSE(mainState().T_SWITCH_LOG_TIMER.enabled());
    EXPECT_EQ(mainState().cmd_CREATE_MIRROR.backColor(), UiButton::kWhite);
    EXPECT_EQ(mainState().cmd_SWITCH_LOG.backColor(), UiButton::kWhite);
    EXPECT_FALSE(functionLog().contains("mirror created sucsessfully !"));
    EXPECT_TRUE(claims.contains("copy_control"));
}

TEST_F(MirrorCreateTest, EarlyExitsChangeNothing) {
    struct Case {
        const char* name;
        bool primary;
        const char* holder;
        bool yes;
        QStringList asked;
        const char* markerAfter;
    };
    const Case cases[] = {
        {"primary host", true, "", true, {}, ""},
        {"marker held", false, "recover", true, {}, "recover"},
        {"answered No", false, "", false, {"(re)create mirror?"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.primary) g::Config.ROLE = "PRIMARY";
        mainState().lbl_PROCESS.setCaption(c.holder);
        mainState().txt_sql.setText("");
        prompt.asked.clear();
        prompt.answers["(re)create mirror?"] = c.yes;
        mirror::mirror_create();
        if (c.primary) {
            EXPECT_FALSE(mirror::mirror_create_tempfiles());
        }
        EXPECT_EQ(prompt.asked, c.asked);
        EXPECT_TRUE(statements().isEmpty());
        EXPECT_EQ(mainState().lbl_PROCESS.caption(), c.markerAfter);
        g::Config.ROLE = "MIRROR";
    }
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
}

TEST_F(MirrorCreateTest, RefusesWhenTheMirrorsFilesAreThePrimarys) {
    // The same address for both hosts.
    g::Config.LOCAL_IP = g::Config.REMOTE_IP;
    mirror::mirror_create();
    EXPECT_EQ(indexOf(statements(), "shutdown"), -1);
    EXPECT_TRUE(g::LastError.contains("same host"));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    g::Config.LOCAL_IP = SimPair::kMirrorIp;

    // A datafile the mirror reaches as the primary's own file (a shared mount): nothing deleted.
    const QString shared = mirrorFile(kOradata + "users01.dbf");
    ASSERT_TRUE(QFile::remove(shared));
    ASSERT_EQ(::link(QFile::encodeName(primaryFile(kOradata + "users01.dbf")).constData(),
                     QFile::encodeName(shared).constData()),
              0);
    g::LastError.clear();
    mirror::mirror_create();
    EXPECT_TRUE(g::LastError.contains("users01.dbf"));
    EXPECT_TRUE(QFile::exists(primaryFile(kOradata + "users01.dbf")));
    EXPECT_TRUE(QFile::exists(mirrorFile(kOradata + "system01.dbf")));
    EXPECT_TRUE(QFile::exists(mirrorFile(kOradata + "control01.ctl")));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
}

// The temp files are added whichever job holds the busy marker: it is emptied, and the read-only
// open, the adds and the return to standby run under their own claims. Only the temp files the
// mirror does not list yet are added: Oracle refuses a listed name (ORA-01537).
TEST_F(MirrorCreateTest, TempfilesTakeTheMarkerAndAddOnlyWhatTheMirrorLacks) {
    // The primary gained a temp file after the standby's control file was made.
    const QString added = kOradata + "temp02.dbf";
    ASSERT_TRUE(simctl({"sql", "PRIM",
                        "INSERT INTO v_tempfile SELECT 2, \"CREATION_CHANGE#\", CREATION_TIME, "
                        "\"TS#\", 2, STATUS, ENABLED, BYTES, BLOCKS, CREATE_BYTES, BLOCK_SIZE, '" +
                            added + "' FROM v_tempfile WHERE \"FILE#\" = 1"}));
    mainState().lbl_PROCESS.setCaption("recover");

    EXPECT_TRUE(mirror::mirror_create_tempfiles());

    EXPECT_TRUE(functionLog().contains("Create tempfiles : busy marker taken from recover"));
    EXPECT_TRUE(
        functionLog().contains("Create tempfiles : " + kOradata + "temp01.dbf is listed already"));
    const QStringList sent = statements();
    const qsizetype open = indexOf(sent, "alter database open read only;");
    ASSERT_GE(open, 0);
    EXPECT_EQ(indexOf(sent, "add tempfile '" + kOradata + "temp01.dbf'"), -1);
    EXPECT_GT(indexOf(sent, "add tempfile '" + added + "' size 50M;", open), open);
    EXPECT_TRUE(QFile::exists(mirrorFile(added)));
    EXPECT_TRUE(claims.contains("ro"));
    EXPECT_TRUE(claims.contains("stby"));
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
    EXPECT_TRUE(g::LastError.isEmpty()) << g::LastError.toStdString();

    // Once every temp file is listed, nothing is added and nothing fails.
    mainState().txt_sql.setText("");
    EXPECT_TRUE(mirror::mirror_create_tempfiles());
    EXPECT_EQ(indexOf(statements(), "add tempfile"), -1);
    EXPECT_TRUE(g::LastError.isEmpty()) << g::LastError.toStdString();

    // An add the mirror refuses is reported with Oracle's words and not counted as made.
    const QString blocked = kOradata + "temp03.dbf";
    QFile(mirrorFile(blocked)).open(QIODevice::WriteOnly);
    ASSERT_TRUE(
        simctl({"sql", "PRIM",
                "UPDATE v_tempfile SET NAME = '" + blocked + "' WHERE NAME = '" + added + "'"}));
    EXPECT_FALSE(mirror::mirror_create_tempfiles());
    EXPECT_TRUE(
        g::LastError.startsWith("mirror_create_tempfiles : " + blocked + " not added: ORA-"))
        << g::LastError.toStdString();
    EXPECT_TRUE(errorLog().join('\n').contains(blocked + " not added: ORA-"));
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
}

// A 32 GiB temp file is made just as large: its size is read to the byte, not as 3.4360E+10.
TEST_F(MirrorCreateTest, LargeTempfileKeepsItsExactSize) {
    // A temp file the mirror does not list yet, so that it is added.
    ASSERT_TRUE(simctl(
        {"sql", "PRIM",
         "UPDATE v_tempfile SET CREATE_BYTES = 34359738368, NAME = '" + kOradata + "temp02.dbf'"}));
    mirror::mirror_create_tempfiles();
    EXPECT_GE(indexOf(statements(), "alter tablespace TEMP add tempfile '" + kOradata +
                                        "temp02.dbf' size 32768M;"),
              0);
}

TEST_F(MirrorCreateTest, TempfilesRoundUpToWholeMegabytesInTheirOwnTablespace) {
    ASSERT_TRUE(simctl({"sql", "PRIM",
                        "UPDATE v_tempfile SET CREATE_BYTES = 104857601, NAME = "
                        "'/u01/oradata/ORCL/temp''s01.dbf'"}));
    ASSERT_TRUE(
        simctl({"sql", "PRIM", "UPDATE v_tablespace SET NAME = 'TEMP_Big' WHERE NAME = 'TEMP'"}));
    mirror::mirror_create_tempfiles();
    EXPECT_GE(indexOf(statements(),
                      "alter tablespace \"TEMP_Big\" add tempfile "
                      "'/u01/oradata/ORCL/temp''s01.dbf' size 101M;"),
              0);
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
}

// ---------------------------------------------------------------------------------------------
// The guards and helpers on their own

TEST_F(MirrorCreateTest, FolderWideDeleteOnlyBelowTheHostsTree) {
    const QString folder = QString(kArchiveFolder).chopped(1);
    QFile(mirrorFile(folder + "/a.arc")).open(QIODevice::WriteOnly);
    for (const char* refused : {"", "/", "//", "/u01/..", "u01/arch", "/u01/arch/../.."}) {
        EXPECT_EQ(guards::deleteFilesInFolder(refused, "test"), -1) << refused;
    }
    EXPECT_TRUE(QFile::exists(mirrorFile(folder + "/a.arc")));
    EXPECT_GE(guards::deleteFilesInFolder(folder, "test"), 1);
    EXPECT_FALSE(QFile::exists(mirrorFile(folder + "/a.arc")));
}

// Down is proven only by Oracle's answer to a logon to this host's SID that no instance runs
// there; a refused logon, a running instance or no answer proves nothing.
TEST_F(MirrorCreateTest, InstanceProvenDownOnlyByOraclesOwnAnswer) {
    DB_FUNC::pollLimits.doSelect = 10;
    DB_FUNC::pollLimits.doSelect2 = 10;
    struct Case {
        const char* name;
        QStringList faults;
        bool proven;
        const char* reason;
    };
    // In this order: the standby runs mounted until the third case shuts it down.
    const Case cases[] = {
        {"running, logon refused", {"refuse-sysdba", "refuse-logon"}, false, "ORA-01017"},
        {"logon hangs", {"hang forever"}, false, "no answer within the time limit"},
        // A mounted standby is shut down once more and then proven down.
        {"mounted", {}, true, ""},
        {"down", {}, true, ""},
        {"down, logon refused", {"refuse-sysdba", "refuse-logon"}, false, "ORA-01017"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(simctl({"clear", "STBY", "all"}));
        for (const QString& fault : c.faults)
            ASSERT_TRUE(simctl(QStringList{"fault", "STBY"} + fault.split(' ')));
        const QString before = pair.show("STBY", "status");
        g::LastError.clear();

        EXPECT_EQ(guards::proveLocalInstanceDown("test"), c.proven);

        EXPECT_EQ(pair.show("STBY", "status"), c.proven ? QString("DOWN") : before);
        EXPECT_EQ(g::LastError.contains("is not proven down"), !c.proven)
            << g::LastError.toStdString();
        EXPECT_TRUE(g::LastError.contains(c.reason)) << g::LastError.toStdString();
    }
    DB_FUNC::pollLimits = DB_FUNC::PollLimits();
}

// orapwd gets the password as its release takes it: on its command line only where the release
// cannot prompt (10g), else on its input. The new file replaces the old one with its mode.
TEST_F(MirrorCreateTest, PasswordFileIsMadeAsTheReleaseTakesThePassword) {
    const QString file = mirrorFile(g::Config.ORA_HOME + "/dbs/orapwORCL");
    const QString secret = QString("password=") + SimPair::kSysPassword;
    struct Case {
        const char* version;
        bool onCommandLine;
    };
    for (const Case& c :
         {Case{"10.2.0.4.0", true}, Case{"11.1.0.7.0", false}, Case{"11.2.0.4.0", false}}) {
        SCOPED_TRACE(c.version);
        // orapwd is of the standby's release.
        ASSERT_TRUE(simctl(
            {"sql", "STBY", QString("UPDATE sim_instance SET version = '%1'").arg(c.version)}));
        writeText(file, "old");
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const QFile::Permissions mode = QFile::permissions(file);
        processes.started.clear();
        g::LastError.clear();

        EXPECT_TRUE(passwordfile::remake(c.version, "test", "mirror_create"));

        ASSERT_EQ(processes.started.size(), 1u);
        const platform::ProcessSpec& spec = processes.started.front();
        EXPECT_EQ(spec.arguments.contains(secret), c.onCommandLine);
        EXPECT_EQ(spec.input,
                  c.onCommandLine ? QByteArray() : QByteArray(SimPair::kSysPassword) + "\n");
        EXPECT_NE(TestProgramFolder::readFile(file), "old");
        EXPECT_EQ(QFile::permissions(file), mode);
        EXPECT_FALSE(QFile::exists(file + ".Duplanexis-new"));
        EXPECT_EQ(DB_FUNC::DoConnect("LOCAL", "SYS"), std::optional<bool>(true));
        EXPECT_TRUE(g::LastError.isEmpty()) << g::LastError.toStdString();
    }
    for (const QString& line : functionLog() + errorLog())
        EXPECT_FALSE(line.contains(SimPair::kSysPassword)) << line.toStdString();
}

// Whatever way orapwd fails, the old password file stays as it was and the failure is reported.
TEST_F(MirrorCreateTest, FailedOrapwdKeepsTheOldPasswordFile) {
    const QString file = mirrorFile(g::Config.ORA_HOME + "/dbs/orapwORCL");
    const QString orapwd = g::Config.ORA_HOME + "/bin/orapwd";
    using Runs = FakeProcesses::Runs;
    struct Case {
        const char* name;
        const char* version;
        std::optional<FakeProcesses::Outcome> faked;  // none: the simulator's orapwd runs
        const char* reason;
    };
    const Case cases[] = {
        // An unknown release is prompted; orapwd of 10.2 prints its usage and makes nothing.
        {"release unknown", "", std::nullopt, "exit code 1 and made no file"},
        {"exit code 1", "11.2.0.4.0", FakeProcesses::Outcome{Runs::EndsAtOnce, 1}, "exit code 1"},
        {"exit code 0, no file", "11.2.0.4.0", FakeProcesses::Outcome{Runs::EndsAtOnce, 0},
         "exit code 0 and made no file"},
        {"cannot start", "11.2.0.4.0", FakeProcesses::Outcome{Runs::CannotStart, 0},
         "orapwd could not be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processes.passThrough.erase(orapwd);
        if (c.faked)
            processes.outcomes[orapwd] = *c.faked;
        else
            processes.passThrough.insert(orapwd);
        writeText(file, "old");
        processes.started.clear();
        g::LastError.clear();

        EXPECT_FALSE(passwordfile::remake(c.version, "test", "mirror_create"));

        EXPECT_EQ(TestProgramFolder::readFile(file), "old");
        EXPECT_FALSE(QFile::exists(file + ".Duplanexis-new"));
        EXPECT_TRUE(g::LastError.startsWith("mirror_create : ")) << g::LastError.toStdString();
        EXPECT_TRUE(g::LastError.contains(c.reason)) << g::LastError.toStdString();
        EXPECT_TRUE(g::LastError.endsWith("is left as it was")) << g::LastError.toStdString();
        EXPECT_TRUE(errorLog().join('\n').contains(c.reason));
        for (const platform::ProcessSpec& spec : processes.started)
            EXPECT_FALSE(spec.arguments.join(' ').contains(SimPair::kSysPassword));
    }
}
