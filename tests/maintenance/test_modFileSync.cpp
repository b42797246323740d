#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "maintenance/modFileSync.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

// The folder synchronisation with the real rsync between two hosts' trees under the peer root.
namespace {

class FileSyncTest : public ::testing::Test {
  protected:
    FileSyncTest() {
        folder.addConfigDatabase("mirror1_ORCL.mdb");
        g::ConfigFile = "mirror1_ORCL.mdb";
        modACC::ACC_Connect();
        g::Config.ROLE = "MIRROR";
        g::Config.LOCAL_IP = "10.0.0.2";
        g::Config.REMOTE_IP = "10.0.0.1";
        g::Config.LOCAL_SID = "ORCL";
        g::Config.LOCAL_HOST_NAME = "mirror1";
        claimWatch = QObject::connect(&mainState().lbl_PROCESS, &UiLabel::changed, [this] {
            const QString& job = mainState().lbl_PROCESS.caption();
            if (!job.isEmpty()) claims << job;
        });
    }
    ~FileSyncTest() override { QObject::disconnect(claimWatch); }

    QString onHost(const QString& ip, const QString& path) const {
        return folder.peerRoot() + "/" + ip + path;
    }
    void write(const QString& path) const {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(path.toUtf8());
    }
    static void list(const QString& folderName) {
        modACC::ACC_Do("insert into FILE_SYNC values (?)", {folderName});
    }
    // Every function-log entry, from each day's file in date order: a racing clock may have
    // carried the job's lines past midnight.
    static QStringList functionLog() {
        const QFileInfo today(modLOG::functionLogPath());
        const QString sameLogOnAnyDay =
            "*" + today.fileName().mid(QStringLiteral("yyyy-MM-dd").size());
        QStringList messages;
        for (const QString& name :
             today.dir().entryList({sameLogOnAnyDay}, QDir::Files, QDir::Name)) {
            const QStringList lines = TestProgramFolder::readLines(today.dir().filePath(name));
            for (qsizetype i = 1; i < lines.size(); i += 3) messages << lines[i];
        }
        return messages;
    }

    TestProgramFolder folder;
    FakeClock clock;
    QStringList claims;
    QMetaObject::Connection claimWatch;
};

}  // namespace

TEST_F(FileSyncTest, MirrorsListedFoldersAndNeverDeletesAgainstAMissingOrEmptySource) {
    const QString primary = "10.0.0.1", mirror = "10.0.0.2";
    write(onHost(primary, "/data/app/a.txt"));
    write(onHost(primary, "/data/app/sub/b.txt"));
    write(onHost(mirror, "/data/app/only_on_mirror.txt"));
    write(onHost(mirror, "/data/gone/keep.txt"));
    ASSERT_TRUE(QDir().mkpath(onHost(primary, "/data/empty")));
    write(onHost(mirror, "/data/empty/keep.txt"));
    write(onHost(primary, "/etc/x"));
    for (const char* name :
         {"/data/app", "/data/gone", "/data/empty", "/", "data/app", "/data/../etc"})
        list(name);

    modFileSync::FileSync();

    EXPECT_TRUE(QFile::exists(onHost(mirror, "/data/app/a.txt")));
    EXPECT_TRUE(QFile::exists(onHost(mirror, "/data/app/sub/b.txt")));
    EXPECT_FALSE(QFile::exists(onHost(mirror, "/data/app/only_on_mirror.txt")));
    EXPECT_TRUE(QFile::exists(onHost(mirror, "/data/gone/keep.txt")));
    EXPECT_TRUE(QFile::exists(onHost(mirror, "/data/empty/keep.txt")));
    EXPECT_FALSE(QFile::exists(onHost(mirror, "/etc/x")));
    const QStringList log = functionLog();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.first(), "FileSync started");
    EXPECT_EQ(log.last(), "FileSync stopped");
    EXPECT_EQ(log.filter("skipped: ").size(), 5);
    EXPECT_TRUE(log.contains("FileSync: /data/app"));
    EXPECT_TRUE(log.filter("failed").isEmpty());
    EXPECT_TRUE(QFile::exists(folder.path() + "/LOG/ORCL-mirror1-filecopy.log"));
    EXPECT_EQ(claims, QStringList({"FileSync"}));
    EXPECT_EQ(mainState().cmd_FILESYNC.backColor(), UiButton::kWhite);
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
}

TEST_F(FileSyncTest, DoesNothingOnThePrimaryOrWhileAnotherJobRuns) {
    write(onHost("10.0.0.1", "/data/app/a.txt"));
    list("/data/app");
    g::Config.ROLE = "PRIMARY";
    modFileSync::FileSync();
    g::Config.ROLE = "MIRROR";
    mainState().lbl_PROCESS.setCaption("backup");
    modFileSync::FileSync();
    mainState().lbl_PROCESS.setCaption("");
    EXPECT_FALSE(QFile::exists(onHost("10.0.0.2", "/data/app/a.txt")));
    EXPECT_TRUE(functionLog().isEmpty());
    EXPECT_EQ(claims, QStringList({"backup"}));
}

TEST(FileSyncCommand, ArchiveModeWithAclsXattrsAndDelete) {
    EXPECT_EQ(modFileSync::rsyncCommand("/net/10.0.0.1/data", "/data/", "/opt/d/LOG/x.log"),
              QStringList({"rsync", "-a", "-A", "-X", "--delete", "--timeout=300",
                           "--log-file=/opt/d/LOG/x.log", "/net/10.0.0.1/data/", "/data/"}));
}

// A clock that moves ten minutes on each time it is read: a wait for a process that never
// ends reaches a two-hour bound after a dozen of its slices. It starts at the clock it stands in
// for and hands back to it.
class RacingClock final : public platform::Clock {
  public:
    RacingClock() : previous_(platform::clock()), now_(previous_.now()) {
        platform::setClock(this);
    }
    ~RacingClock() override { platform::setClock(&previous_); }
    QDateTime now() const override { return now_ = now_.addSecs(600); }
    qint64 elapsedMs() const override { return previous_.elapsedMs(); }
    void sleep(int ms) override { now_ = now_.addMSecs(ms); }

  private:
    platform::Clock& previous_;
    mutable QDateTime now_;
};

// An rsync that never ends (a hung share) is ended at the folder's bound, the failure is
// logged, and the job lets go of the busy marker.
TEST_F(FileSyncTest, HangingRsyncIsEndedAtItsBound) {
    write(onHost("10.0.0.1", "/data/app/a.txt"));
    list("/data/app");
    const QString bin = folder.path() + "/fakebin";
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString pidFile = folder.path() + "/rsync.pid";
    {
        QFile script(bin + "/rsync");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 1000\n").toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + path);
    {
        RacingClock racing;
        modFileSync::FileSync();
    }
    qputenv("PATH", path);

    const QStringList lines = TestProgramFolder::readLines(pidFile);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_FALSE(QFileInfo::exists("/proc/" + lines.first().trimmed()));
    EXPECT_FALSE(functionLog().filter("FileSync: /data/app failed, rsync exit code").isEmpty());
    EXPECT_EQ(functionLog().last(), "FileSync stopped");
    EXPECT_TRUE(mainState().lbl_PROCESS.caption().isEmpty());
}
