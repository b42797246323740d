#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/InstanceLock.h"
#include "shared_state/Globals.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

class RecordingWindows final : public FirstWindows {
  public:
    void showSetup() override { shown << "setup"; }
    bool hasDisplay() const override { return display; }
    void showMain() override { shown << "main"; }
    void showCheckConfig() override { shown << "check_config"; }
    void showSelectConfig() override { shown << "select_config"; }
    void unloadMain() override { shown << "unload main"; }
    int changeService(bool install) override {
        shown << (install ? "install" : "uninstall");
        return 0;
    }
    QStringList shown;
    bool display = true;
};

struct MainCase {
    int databases;  // -1: no CONFIG folder at all
    const char* commandLine;
    QStringList windows;
    const char* configFile;
    int exitCode = 0;
    bool display = true;
};

}  // namespace

TEST(Main, DecisionTable) {
    using namespace modACC;
    const MainCase cases[] = {
        {0, "", {"setup"}, ""},
        {0, "-install", {"setup"}, ""},
        {2, "db1_ORCL.mdb", {"main"}, "db1_ORCL.mdb"},
        {1, "", {"main"}, "db0_ORCL.mdb"},
        {1, "-check_config", {"check_config"}, "db0_ORCL.mdb"},
        // Only the exact texts change the service; the main window is not loaded for them.
        {1, "-install", {"install"}, "db0_ORCL.mdb"},
        {1, "-uninstall", {"uninstall"}, "db0_ORCL.mdb"},
        {3, "-check_config", {"select_config"}, ""},
        {2, "", {"select_config"}, ""},
        {2, "-install", {"select_config"}, ""},
        // A ".mdb" line must name a configuration database of CONFIG: the whole line is the
        // name, so a file name followed by an option names none.
        {-1, "host1_ORCL.mdb", {}, "", kExitNoSuchConfiguration},
        {0, "host1_ORCL.mdb", {}, "", kExitNoSuchConfiguration},
        {2, "host1_ORCL.mdb", {}, "", kExitNoSuchConfiguration},
        {1, "db0_ORCL.mdb -install", {}, "", kExitNoSuchConfiguration},
        {1, "-check_config db0_ORCL.mdb", {}, "", kExitNoSuchConfiguration},
        {1, "../CONFIG/db0_ORCL.mdb", {}, "", kExitNoSuchConfiguration},
        {1, "db0_ORCL.mdb.bak", {}, "", kExitNoSuchConfiguration},
        // Anything else is not understood, whatever the count.
        {1, "--help", {}, "", kExitUsage},
        {0, "--help", {}, "", kExitUsage},
        {2, "-h", {}, "", kExitUsage},
        {1, "-install ", {}, "", kExitUsage},
        {1, "-INSTALL", {}, "", kExitUsage},
        {1, "-CHECK_CONFIG", {}, "", kExitUsage},
        {1, "-check_config -install", {}, "", kExitUsage},
        // Without a display no window waits for an operator who is not there.
        {2, "", {}, "", kExitChoiceNeedsDisplay, false},
        {2, "-install", {}, "", kExitChoiceNeedsDisplay, false},
        {2, "-check_config", {}, "", kExitChoiceNeedsDisplay, false},
        {0, "", {}, "", kExitSetupNeedsDisplay, false},
        {1, "", {"main"}, "db0_ORCL.mdb", 0, false},
    };
    for (const MainCase& c : cases) {
        TestProgramFolder folder;
        FakeClock clock;
        if (c.databases < 0) QDir(folder.path() + "/CONFIG").removeRecursively();
        for (int i = 0; i < c.databases; ++i)
            folder.addConfigDatabase("db" + QString::number(i) + "_ORCL.mdb");
        RecordingWindows windows;
        windows.display = c.display;
        const std::string label = std::to_string(c.databases) + " '" + c.commandLine + "'" +
                                  (c.display ? "" : " headless");
        EXPECT_EQ(modACC::Main(c.commandLine, windows), c.exitCode) << label;
        EXPECT_EQ(windows.shown, c.windows) << label;
        EXPECT_EQ(g::ConfigFile, c.configFile) << label;
        EXPECT_TRUE(g::DetailLog);
        // A start refused takes no lock: not even on a name of its own.
        if (c.exitCode != 0) {
            EXPECT_TRUE(QDir(folder.path() + "/CONFIG").entryList({"*.lock"}).isEmpty()) << label;
        }
    }
}

TEST(Main, DetailLogOfAStartWithOneDatabase) {
    TestProgramFolder folder;
    FakeClock clock;
    folder.addConfigDatabase("host1_ORCL.mdb");
    // Neither the template nor compaction leftovers count as databases.
    folder.addConfigDatabase("host1_ORCL.mdb.bak");
    folder.addConfigDatabase("host1_ORCL.mdb.tmp");
    RecordingWindows windows;
    modACC::Main("", windows);
    const QString stamp = modLOG::timeStamp(clock.now());
    EXPECT_EQ(TestProgramFolder::readLines(modLOG::detailLogPath()),
              QStringList({stamp + " - Sub Main - Duplanexis started",
                           stamp + " - Sub Main - found 1 mdb-config-files",
                           stamp + " - Sub Main - use host1_ORCL.mdb as config"}));
}

TEST(Main, MissingConfigFolderIsReportedAndLeadsToSetup) {
    TestProgramFolder folder;
    FakeClock clock;
    QDir(folder.path() + "/CONFIG").removeRecursively();
    RecordingWindows windows;
    modACC::Main("", windows);
    const QStringList errors = TestProgramFolder::readLines(modLOG::errorLogPath());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("modACC.Main() -  - 76:"));
    EXPECT_TRUE(TestProgramFolder::readLines(modLOG::detailLogPath())
                    .last()
                    .endsWith("Sub Main - No mdb-config found"));
}

// A database kept elsewhere and linked into CONFIG counts; a link that leads nowhere or to a
// folder is no database.
TEST(Main, LinkedDatabaseCountsAndBrokenLinksDoNot) {
    TestProgramFolder folder;
    FakeClock clock;
    const QString elsewhere = folder.path() + "/../elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::copy(folder.path() + "/CONFIG/install", elsewhere + "/kept.mdb"));
    const QString config = folder.path() + "/CONFIG/";
    ASSERT_TRUE(QFile::link(elsewhere + "/kept.mdb", config + "host1_ORCL.mdb"));
    ASSERT_TRUE(QFile::link(elsewhere + "/gone.mdb", config + "dangling_ORCL.mdb"));
    ASSERT_TRUE(QFile::link(elsewhere, config + "folder_ORCL.mdb"));
    RecordingWindows windows;
    modACC::Main("", windows);
    EXPECT_EQ(windows.shown, QStringList({"main"}));
    EXPECT_EQ(g::ConfigFile, "host1_ORCL.mdb");
}

TEST(Main, ServiceCommandsTakeNoLock) {
    TestProgramFolder folder;
    FakeClock clock;
    folder.addConfigDatabase("host1_ORCL.mdb");
    for (const QString command : {"-install", "-uninstall"}) {
        RecordingWindows windows;
        EXPECT_EQ(modACC::Main(command, windows), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/CONFIG/host1_ORCL.mdb.lock"));
}

// One running instance per configuration: the lock is taken before the main window loads the
// settings, and a start that finds it taken loads nothing and names the holder.
TEST(Main, ConfigurationInUseIsNotLoaded) {
    for (const QString command : {"", "host1_ORCL.mdb"}) {
        TestProgramFolder folder;
        FakeClock clock;
        folder.addConfigDatabase("host1_ORCL.mdb");
        const QString lockPath = folder.path() + "/CONFIG/host1_ORCL.mdb.lock";
        auto other = std::make_unique<platform::InstanceLock>(lockPath);
        ASSERT_TRUE(other->held());
        RecordingWindows windows;
        EXPECT_EQ(modACC::Main(command, windows), modACC::kExitConfigurationInUse);
        EXPECT_TRUE(windows.shown.isEmpty());
        EXPECT_TRUE(TestProgramFolder::readLines(modLOG::detailLogPath())
                        .last()
                        .endsWith("Sub Main - host1_ORCL.mdb is already in use by process " +
                                  QString::number(getpid()) + " - not started"));

        other.reset();
        EXPECT_EQ(modACC::Main(command, windows), 0);
        EXPECT_EQ(windows.shown, QStringList({"main"}));
        // Held now by this start: a further one is refused.
        EXPECT_FALSE(platform::InstanceLock(lockPath).held());
        struct stat status {};
        ASSERT_EQ(stat(lockPath.toLocal8Bit().constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
}

// The lock belongs to the database file the start would open: a second name for it (a link in
// CONFIG) finds the running instance's lock.
TEST(Main, TwoNamesOfOneDatabaseShareItsLock) {
    TestProgramFolder folder;
    FakeClock clock;
    folder.addConfigDatabase("host1_ORCL.mdb");
    const QString config = folder.path() + "/CONFIG/";
    ASSERT_TRUE(QFile::link(config + "host1_ORCL.mdb", config + "alias_ORCL.mdb"));
    const platform::InstanceLock running(config + "host1_ORCL.mdb.lock");
    ASSERT_TRUE(running.held());
    RecordingWindows windows;
    EXPECT_EQ(modACC::Main("alias_ORCL.mdb", windows), modACC::kExitConfigurationInUse);
    EXPECT_TRUE(windows.shown.isEmpty());
}

TEST(Main, ConfigurationThatCannotBeLockedIsNotLoaded) {
    TestProgramFolder folder;
    FakeClock clock;
    folder.addConfigDatabase("host1_ORCL.mdb");
    QDir().mkpath(folder.path() + "/CONFIG/host1_ORCL.mdb.lock");
    RecordingWindows windows;
    EXPECT_EQ(modACC::Main("", windows), modACC::kExitNothingDone);
    EXPECT_TRUE(windows.shown.isEmpty());
    const QStringList errors = TestProgramFolder::readLines(modLOG::errorLogPath());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("modACC.Main() -  - 70:")) << errors[0].toStdString();
}
