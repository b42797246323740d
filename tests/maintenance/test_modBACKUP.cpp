#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "controller/EngineActions.h"
#include "maintenance/BackupModeGuard.h"
#include "maintenance/modBACKUP.h"
#include "standby_engine/BackupSet.h"
#include "standby_engine/mirror.h"
#include "startup_config/ErrorLine.h"
#include "statement_services/modSMTP.h"
#include "tests/standby_engine/StandbySimTest.h"
#include "tests/statement_services/LoopbackSmtpServer.h"

// The backup jobs against the simulated pair, from the mirror host: the hot backup of the
// primary, the backup from the mirror opened read only, and a standby built from such a set.
namespace {

const QString kOradata = "/u01/oradata/ORCL/";
const QStringList kDatafiles = {"sysaux01.dbf", "system01.dbf", "undotbs01.dbf", "users01.dbf"};
const QStringList kControlFiles = {"control01.ctl", "control02.ctl"};

class BackupTest : public StandbySimTest {
  protected:
    BackupTest() {
        // Without its trailing separator: the job adds it.
        g::Config.BACKUP_FOLDER = backupRoot.path();
        storeSettings();
        QDir().mkpath(mirrorFile(g::Config.ORA_HOME + "/dbs"));
        mainState().T_DBPing.setEnabled(false);
    }
    // The set of the fake clock's hour (10:30).
    QString set() const { return backupRoot.path() + "/ORCL_1000/"; }
    QString inSet(const QString& path) const { return backupset::filePath(set(), path); }
    QString activeBackupFiles() const {
        return pair.simctl({"sql", "PRIM", "SELECT COUNT(*) FROM v_backup WHERE STATUS = 'ACTIVE'"})
            .trimmed();
    }
    // The primary's files as the manifest lists them: "name;path", in the database's order.
    QStringList expectedManifest(const QStringList& header) const {
        QStringList lines = QStringList({"Destinations", "------------"}) + header;
        const QString files = pair.simctl(
            {"sql", "PRIM",
             "SELECT NAME FROM v_datafile UNION SELECT NAME FROM v_tempfile UNION SELECT NAME "
             "FROM v_controlfile UNION SELECT MEMBER FROM v_logfile"});
        for (const QString& path : files.split('\n', Qt::SkipEmptyParts))
            lines << path.mid(path.lastIndexOf('/') + 1) + ";" + path;
        return lines;
    }
    // The copies every complete set holds (temp files and redo logs are not copied).
    void expectCompleteSet() const {
        for (const QString& file : kDatafiles)
            EXPECT_GT(QFileInfo(inSet(kOradata + file)).size(), 0) << file.toStdString();
        for (const QString& file : kControlFiles) {
            EXPECT_TRUE(QFile::exists(inSet(kOradata + file))) << file.toStdString();
            EXPECT_TRUE(QFile::exists(backupset::standbyControlFilePath(set(), kOradata + file)))
                << file.toStdString();
        }
        EXPECT_TRUE(QFile::exists(set() + "init.ora"));
        EXPECT_FALSE(QFile::exists(inSet(kOradata + "temp01.dbf")));
        EXPECT_FALSE(QFile::exists(inSet(kOradata + "redo01.log")));
        EXPECT_TRUE(QFileInfo(inSet(kOradata + "redo01.log")).dir().exists());
        EXPECT_FALSE(QFile::exists(set() + "backup.ctl"));
        EXPECT_FALSE(QFile::exists(set() + "standby.ctl"));
        EXPECT_TRUE(functionLog().contains("Backup completed"));
        EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
        EXPECT_EQ(mainState().cmd_HOT_BACKUP.backColor(), UiButton::kWhite);
        // On the mirror host the paused timers run again.
        EXPECT_TRUE(mainState().T_DBPing.enabled());
        EXPECT_TRUE(mainState().Timer1.enabled());
    }

    QTemporaryDir backupRoot;
};

}  // namespace

TEST_F(BackupTest, HotBackupSetRebuildsTheStandby) {
    // A file of an earlier backup in the same hour goes; its folder stays.
    QDir().mkpath(set() + "old");
    QFile(set() + "old/stale.dbf").open(QIODevice::WriteOnly);

    engineActions().make_BACKUP();

    EXPECT_EQ(g::Config.BACKUP_FOLDER, backupRoot.path() + "/");
    EXPECT_TRUE(claims.contains("backup"));
    EXPECT_FALSE(QFile::exists(set() + "old/stale.dbf"));
    EXPECT_TRUE(QFileInfo(set() + "old").isDir());
    expectCompleteSet();
    EXPECT_EQ(TestProgramFolder::readLines(set() + "restore.txt"), expectedManifest({}));
    // Every tablespace in backup mode exactly while its datafile was copied, none left in it.
    const QStringList sent = statements();
    for (const char* tablespace : {"SYSAUX", "SYSTEM", "UNDOTBS1", "USERS"}) {
        SCOPED_TRACE(tablespace);
        const qsizetype begin =
            indexOf(sent, QString("alter tablespace %1 begin backup;").arg(tablespace));
        ASSERT_GE(begin, 0);
        EXPECT_EQ(sent[begin + 1], QString("alter tablespace %1 end backup;").arg(tablespace));
    }
    EXPECT_EQ(activeBackupFiles(), "0");
    const QString dbs = QFileInfo(g::Config.INIT_ORA).path();
    EXPECT_GE(indexOf(sent, "alter database backup controlfile to '" + dbs + "/backup.ctl' REUSE;"),
              0);
    EXPECT_GE(indexOf(sent, "alter database create standby controlfile as '" + dbs +
                                "/Duplanexis.ctl' REUSE;"),
              0);
    EXPECT_GE(indexOf(sent, "alter system archive log current;"), 0);

    // The standby creation takes the set as it is.
    prompt.answers = {{"(re)create mirror?", true},
                      {"create mirror from backup", true},
                      {"Perform full recovery?", false}};
    ScriptedChooser chooser;
    chooser.choice = set();
    mirror::mirror_create();
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
    EXPECT_EQ(pair.show("STBY", "controlfile_type"), "STANDBY");
    EXPECT_TRUE(functionLog().contains("Copy BackupFILE: " + inSet(kOradata + "users01.dbf")));
    // Copied in backup mode, the set cannot open read only before its recovery: the standby is
    // mounted without its temp files, and the creation does not call itself complete.
    EXPECT_FALSE(functionLog().contains("mirror created sucsessfully !"));
    EXPECT_TRUE(g::LastError.contains("without its temp files")) << g::LastError.toStdString();
    // And it recovers from the primary's archives, through the end of the backup; then the
    // temp files can be added.
    ASSERT_TRUE(simctl({"switch", "PRIM", "2"}));
    shipArchives();
    mainState().chk_recover.setValue(1);
    mirror::mirror_recover();
    EXPECT_EQ(pair.show("STBY", "last_applied"), pair.show("PRIM", "last_archived"));
    EXPECT_TRUE(mirror::mirror_create_tempfiles());
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
}

TEST_F(BackupTest, FailedCopyIsReportedAndEndsBackupMode) {
    LoopbackSmtpServer server;
    server.start();
    g::Config.SMTP_ENABLED = "true";
    g::Config.SMTP_SERVER = "127.0.0.1:" + QString::number(server.port());
    g::Config.SMTP_SENDER_MAIL = "dx@example.com";
    g::Config.SMTP_RECIPIENT_MAIL = "dba@example.com";
    modSMTP::setTimeouts(5000, 10000);
    g::LastError.clear();
    // The copier finds no file to copy.
    ASSERT_TRUE(QFile::remove(primaryFile(kOradata + "users01.dbf")));

    modBACKUP::make_BACKUP();
    server.finish();
    modSMTP::setTimeouts(modSMTP::kConnectTimeoutMs, modSMTP::kTransferTimeoutMs);

    const QStringList log = functionLog();
    EXPECT_FALSE(log.contains("Backup completed"));
    EXPECT_EQ(log.filter(QRegularExpression("^Backup failed: 1 step")).size(), 1)
        << log.join('\n').toStdString();
    EXPECT_TRUE(g::LastError.startsWith("make_BACKUP : Backup failed"))
        << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains("users01.dbf"));
    EXPECT_TRUE(server.data.contains("make_BACKUP : Backup failed")) << server.data.toStdString();
    EXPECT_TRUE(errorLog().filter("modBACKUP.make_BACKUP()").size() >= 2);
    // The copy after it still ran, and backup mode ended on every tablespace.
    EXPECT_GE(indexOf(statements(), "alter tablespace USERS end backup;"), 0);
    EXPECT_GT(QFileInfo(inSet(kOradata + "system01.dbf")).size(), 0);
    EXPECT_EQ(activeBackupFiles(), "0");
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
    EXPECT_EQ(mainState().cmd_HOT_BACKUP.backColor(), UiButton::kWhite);
}

// The set is complete only with the archive of the redo written during the copy: when the
// primary cannot archive its current log (the archive's name is taken), ARCHIVE LOG CURRENT fails
// and the backup says so, naming Oracle's error.
TEST_F(BackupTest, BackupWhoseLastArchiveCannotBeMadeIsReportedFailed) {
    const QString current = pair.show("PRIM", "current_sequence");
    QFile taken(primaryFile("/u01/arch/ORCL/1_" + current + "_600000001.dbf"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    g::LastError.clear();

    modBACKUP::make_BACKUP();

    EXPECT_FALSE(functionLog().contains("Backup completed"));
    EXPECT_TRUE(g::LastError.startsWith("make_BACKUP : Backup failed"))
        << g::LastError.toStdString();
    EXPECT_TRUE(g::LastError.contains("archive log current: ORA-16038: log ") &&
                g::LastError.contains(" sequence# " + current + " cannot be archived"))
        << g::LastError.toStdString();
}

TEST_F(BackupTest, SetFolderThatIsALinkIsNeitherEmptiedNorFilled) {
    QTemporaryDir elsewhere;
    QFile(elsewhere.path() + "/keep.txt").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(elsewhere.path(), set().chopped(1)));
    g::LastError.clear();
    modBACKUP::make_BACKUP();
    EXPECT_TRUE(QFile::exists(elsewhere.path() + "/keep.txt"));
    EXPECT_FALSE(QFile::exists(elsewhere.path() + "/restore.txt"));
    EXPECT_EQ(indexOf(statements(), "begin backup"), -1);
    EXPECT_FALSE(functionLog().contains("Backup completed"));
    EXPECT_TRUE(g::LastError.contains("could not be emptied")) << g::LastError.toStdString();
}

TEST_F(BackupTest, GuardEndsBackupModeWhateverEndsTheCopy) {
    QStringList reported;
    const auto report = [&reported](const QString& why) { reported << why; };
    try {
        BackupModeGuard mode("USERS", "REMOTE", report);
        ASSERT_TRUE(mode.began());
        EXPECT_EQ(activeBackupFiles(), "1");
        throw DxError(dxerr::kUnexpected, "copy stopped");
    } catch (const DxError&) {
    }
    EXPECT_EQ(activeBackupFiles(), "0");
    EXPECT_TRUE(reported.isEmpty());

    // A tablespace still in backup mode (an earlier run that never reached its end) is copied
    // in it and taken out of it.
    {
        BackupModeGuard earlier("USERS", "REMOTE", report);
        BackupModeGuard mode("USERS", "REMOTE", report);
        EXPECT_TRUE(mode.began());
        EXPECT_TRUE(mode.end());
        EXPECT_EQ(activeBackupFiles(), "0");
    }
    EXPECT_TRUE(reported.isEmpty()) << reported.join('\n').toStdString();

    // A refused begin is reported and owes no end.
    mainState().txt_sql.setText("");
    {
        BackupModeGuard mode("NO\"PE", "REMOTE", report);
        EXPECT_FALSE(mode.began());
        EXPECT_TRUE(mode.end());
    }
    EXPECT_EQ(statements(), QStringList({"alter tablespace \"NO\"\"PE\" begin backup;"}));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains("ORA-00959")) << reported[0].toStdString();
}

TEST_F(BackupTest, MirrorBackupFromReadOnly) {
    mainState().lbl_TIME.setCaption("14.12.2026 10:29:00");
    engineActions().mirror_BACKUP();

    expectCompleteSet();
    EXPECT_EQ(TestProgramFolder::readLines(set() + "restore.txt"),
              expectedManifest({"MIRROR BACKUP recovered until: 14.12.2026 10:29:00",
                                "------------------------------"}));
    // The mirror's own datafiles, without backup mode on the primary.
    EXPECT_EQ(TestProgramFolder::readFile(inSet(kOradata + "system01.dbf")),
              TestProgramFolder::readFile(mirrorFile(kOradata + "system01.dbf")));
    EXPECT_EQ(indexOf(statements(), "begin backup"), -1);
    EXPECT_TRUE(claims.contains("mbackup"));
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
    EXPECT_EQ(
        detailLog({"mirror_BACKUP - enter 'mirror_to_read_only()'",
                   "mirror_BACKUP - enter 'begin backup datafiles'",
                   "mirror_BACKUP - enter 'mirror_back_to_standby()'", "mirror_BACKUP - exit"}),
        QStringList({"mirror_BACKUP - enter 'mirror_to_read_only()'",
                     "mirror_BACKUP - enter 'begin backup datafiles'",
                     "mirror_BACKUP - enter 'mirror_back_to_standby()'", "mirror_BACKUP - exit"}));
}

TEST_F(BackupTest, MirrorBackupCopiesNothingUnlessReadOnly) {
    const auto expectNothingCopied = [this](const char* why) {
        for (const QString& file : kDatafiles)
            EXPECT_FALSE(QFile::exists(inSet(kOradata + file))) << file.toStdString();
        EXPECT_FALSE(QFile::exists(set() + "init.ora"));
        EXPECT_FALSE(
            QFile::exists(backupset::standbyControlFilePath(set(), kOradata + "control01.ctl")));
        EXPECT_FALSE(functionLog().contains("Backup completed"));
        EXPECT_TRUE(g::LastError.contains(why)) << g::LastError.toStdString();
    };

    // Another job takes the marker while the mirror opens read only: it keeps it, and the
    // backup copies nothing beside it.
    QMetaObject::Connection taking =
        QObject::connect(&mainState().lbl_PROCESS, &UiLabel::changed, [this] {
            if (mainState().lbl_PROCESS.caption().isEmpty() && !claims.isEmpty() &&
                claims.back() == "ro")
                mainState().lbl_PROCESS.setCaption("recover");
        });
    g::LastError.clear();
    engineActions().mirror_BACKUP();
    QObject::disconnect(taking);
    expectNothingCopied("held by recover");
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "recover");
    mainState().lbl_PROCESS.setCaption("");
    mirror::mirror_back_to_standby();

    // The mirror cannot open (a datafile is missing): it stays mounted, nothing is copied.
    ASSERT_TRUE(simctl({"fault", "STBY", "missing-datafile"}));
    QFile::remove(modLOG::functionLogPath());
    g::LastError.clear();
    engineActions().mirror_BACKUP();
    EXPECT_EQ(pair.show("STBY", "status"), "MOUNTED");
    expectNothingCopied("not open read only (MOUNTED)");
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());

    // On the primary host the job does not start.
    g::Config.ROLE = "PRIMARY";
    QFile::remove(modLOG::detailLogPath());
    engineActions().mirror_BACKUP();
    EXPECT_EQ(detailLog().filter("mirror_BACKUP"),
              QStringList({"mirror_BACKUP - enter", "mirror_BACKUP - exit cause PRIMARY"}));
}
