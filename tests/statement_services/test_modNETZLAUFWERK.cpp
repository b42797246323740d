#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "startup_config/modLOG.h"
#include "statement_services/modNETZLAUFWERK.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TestProgramFolder.h"

namespace {

using namespace modNETZLAUFWERK;

// What the credentials file held while mount ran, and how it was protected.
struct SeenCredentials {
    QString path;
    QByteArray content;
    QFile::Permissions permissions;
};

class DriveMappingTest : public ::testing::Test {
  protected:
    DriveMappingTest() {
        setMountRoot(folder.path() + "/mnt");
        processes.onStart = [this](const platform::ProcessSpec& spec) {
            const qsizetype option = spec.arguments.indexOf("-o");
            if (option < 0) return;
            const QString path = spec.arguments.value(option + 1).section('=', 1);
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) seen = {path, file.readAll(), file.permissions()};
        };
    }
    ~DriveMappingTest() override { setMountRoot(QString()); }

    QString mnt(const QString& letter) const { return folder.path() + "/mnt/" + letter; }
    QString work() const { return folder.path() + "/WORK/"; }

    TestProgramFolder folder;
    FakeProcesses processes;
    SeenCredentials seen;
};

TEST_F(DriveMappingTest, MountsTheShareWithACredentialsFileThatIsGoneAfterwards) {
    for (const QString drive : {"K", "K:", "k:\\"}) {
        SCOPED_TRACE(drive.toStdString());
        processes.started.clear();
        seen = {};
        ASSERT_TRUE(MapNetworkDrive2("\\\\fs1\\backup", drive, "dba", "s3cret,x", false));

        ASSERT_EQ(processes.started.size(), 1u);
        const platform::ProcessSpec& mount = processes.started[0];
        EXPECT_EQ(mount.program, "mount");
        EXPECT_EQ(mount.arguments, QStringList({"-t", "cifs", "//fs1/backup", mnt("K"), "-o",
                                                "credentials=" + seen.path}));
        EXPECT_TRUE(QFileInfo(mnt("K")).isDir());
        EXPECT_EQ(QFileInfo(seen.path).absolutePath() + "/", work());
        EXPECT_EQ(seen.content, "username=dba\npassword=s3cret,x\n");
        EXPECT_EQ(seen.permissions &
                      ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions());
        EXPECT_FALSE(QFile::exists(seen.path));
        EXPECT_FALSE(mount.arguments.join(' ').contains("s3cret"));
    }
}

TEST_F(DriveMappingTest, DomainUserGoesIntoItsOwnLine) {
    ASSERT_TRUE(MapNetworkDrive2("//fs1/backup/oracle/", "Z:", "CORP\\dba", "pw", false));
    EXPECT_EQ(processes.started.at(0).arguments.at(2), "//fs1/backup/oracle");
    EXPECT_EQ(seen.content, "username=dba\npassword=pw\ndomain=CORP\n");
}

TEST_F(DriveMappingTest, FailuresGiveFalse) {
    processes.outcomes["mount"] = {FakeProcesses::Runs::EndsAtOnce, 32};
    EXPECT_FALSE(MapNetworkDrive2("\\\\fs1\\backup", "K:", "dba", "Zq9secret", false));
    EXPECT_FALSE(QFile::exists(seen.path));

    // A mount that hangs is given up and ended; the secret does not stay behind either.
    processes.outcomes["mount"] = {FakeProcesses::Runs::UntilTold, 0};
    EXPECT_FALSE(MapNetworkDrive2("\\\\fs1\\backup", "K:", "dba", "Zq9secret", false));
    EXPECT_EQ(processes.killed, std::vector<qint64>{processes.lastPid()});
    EXPECT_FALSE(QFile::exists(seen.path));
    EXPECT_TRUE(TestProgramFolder::readLog(modLOG::errorLogPath())
                    .contains("modNETZLAUFWERK.MapNetworkDrive2() -  - "));
    EXPECT_FALSE(TestProgramFolder::readLog(modLOG::errorLogPath()).contains("Zq9secret"));
}

// Values that would make mount do something else are refused before anything runs.
TEST_F(DriveMappingTest, UnfitValuesRunNothing) {
    struct Case {
        const char *what, *share, *drive, *user, *password;
    } cases[] = {
        {"empty drive", "\\\\fs1\\backup", "", "dba", "pw"},
        {"no letter", "\\\\fs1\\backup", "1:", "dba", "pw"},
        {"no share", "fs1", "K:", "dba", "pw"},
        {"host only", "\\\\fs1", "K:", "dba", "pw"},
        {"line break in the password", "\\\\fs1\\backup", "K:", "dba", "pw\nusername=root"},
        {"line break in the user", "\\\\fs1\\backup", "K:", "dba\r", "pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(MapNetworkDrive2(c.share, c.drive, c.user, c.password, false));
    }
    EXPECT_TRUE(processes.started.empty());
    EXPECT_TRUE(QDir(work()).entryList(QDir::Files).isEmpty());
}

TEST_F(DriveMappingTest, Unmapping) {
    EXPECT_TRUE(UnmapNetworkDrive2("K:", true, false));
    EXPECT_TRUE(UnmapNetworkDrive2("\\\\fs1\\backup", false, false));
    ASSERT_EQ(processes.started.size(), 2u);
    EXPECT_EQ(processes.started[0].program, "umount");
    EXPECT_EQ(processes.started[0].arguments, QStringList({"-l", mnt("K")}));
    EXPECT_EQ(processes.started[1].arguments, QStringList({"//fs1/backup"}));

    // Nothing mounted there: umount fails.
    processes.outcomes["umount"] = {FakeProcesses::Runs::EndsAtOnce, 32};
    EXPECT_FALSE(UnmapNetworkDrive2("L:", true, false));

    // Paths are no drive names: the system's own filesystems stay mounted.
    processes.started.clear();
    for (const QString name : {"/", "/home", "", "KK:"})
        EXPECT_FALSE(UnmapNetworkDrive2(name, true, false));
    EXPECT_TRUE(processes.started.empty());
}

}  // namespace
