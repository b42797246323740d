// A start that would wait for an operator (setup wizard, configuration-file chooser) without a
// display: a clear message and an end, never a wait.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "startup_config/modACC.h"
#include "tests/support/TestProgramFolder.h"

namespace {

class NoDisplayWindows final : public FirstWindows {
  public:
    void showSetup() override { shown << "setup"; }
    bool hasDisplay() const override { return false; }
    void showMain() override { shown << "main"; }
    void showCheckConfig() override { shown << "check"; }
    void showSelectConfig() override { shown << "select"; }
    void unloadMain() override {}
    int changeService(bool) override { return 0; }
    QStringList shown;
};

// The staged program as a user starts it over a terminal without a display, with the platform
// Qt picks by itself ("") or the service's offscreen one. Returns the exit code (-1 when it
// did not end by itself) and what it said on standard error.
int runWithoutDisplay(const TestProgramFolder& folder, const char* platform,
                      const QStringList& arguments, QString* said) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    if (*platform) environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("DUPLANEXIS_PEER_ROOT", folder.peerRoot());
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(folder.path() + "/Duplanexis", arguments);
    if (!process.waitForStarted(120000)) return -1;
    const bool ended = process.waitForFinished(120000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    *said = QString::fromLocal8Bit(process.readAllStandardError());
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(HeadlessStart, NoConfigurationWithoutDisplayEndsWithAReason) {
    TestProgramFolder folder;
    NoDisplayWindows windows;
    EXPECT_EQ(modACC::Main(QString(), windows), modACC::kExitSetupNeedsDisplay);
    EXPECT_TRUE(windows.shown.isEmpty());
}

TEST(HeadlessStart, ProgramSaysSetupNeedsADisplay) {
    TestProgramFolder folder;
    for (const char* platform : {"", "offscreen"}) {
        QString said;
        ASSERT_EQ(runWithoutDisplay(folder, platform, {}, &said), modACC::kExitSetupNeedsDisplay)
            << "the program waited without a display, or: " << said.toStdString();
        EXPECT_TRUE(said.contains("the setup wizard needs a display")) << said.toStdString();
        // It points only to what helps: no option of the command line would.
        EXPECT_FALSE(said.contains("-check_config")) << said.toStdString();
        EXPECT_TRUE(said.contains("put a configuration database made by the setup there"))
            << said.toStdString();
    }
}

// Several configurations: the chooser would wait for ever, "-install" among them, so the
// program names the files and ends, having opened, locked and applied nothing. Its hint names
// what runs the command line asked for: the self-check takes no file's name, so its hint never
// offers the start of a named file, which would run the whole program instead.
TEST(HeadlessStart, ProgramListsTheConfigurationsItCannotChooseFrom) {
    TestProgramFolder folder;
    folder.addConfigDatabase("host1_ORCL.mdb");
    folder.addConfigDatabase("host1_TEST.mdb");
    const struct {
        QStringList arguments;
        const char* hint;
    } cases[] = {
        {{}, "start Duplanexis with the file's name, for example: Duplanexis host1_ORCL.mdb"},
        {{"-install"}, "-install works on the only configuration file of that folder"},
        {{"-check_config"},
         "-check_config runs only when that folder holds one configuration file"},
    };
    for (const char* platform : {"", "offscreen"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString() + " on '" + platform + "'");
            QString said;
            ASSERT_EQ(runWithoutDisplay(folder, platform, c.arguments, &said),
                      modACC::kExitChoiceNeedsDisplay)
                << "the program waited without a display, or: " << said.toStdString();
            EXPECT_TRUE(
                said.contains("\"host1_ORCL.mdb\", \"host1_TEST.mdb\" - without a "
                              "display none can be chosen"))
                << said.toStdString();
            EXPECT_TRUE(said.contains(c.hint)) << said.toStdString();
            if (!c.arguments.isEmpty()) {
                EXPECT_FALSE(said.contains("Duplanexis host1_ORCL.mdb")) << said.toStdString();
            }
        }
    }
    EXPECT_TRUE(QDir(folder.path() + "/CONFIG").entryList({"*.lock"}).isEmpty());
    EXPECT_TRUE(QDir(folder.path() + "/IP-SWITCH").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/duplanexis_check.log"));
}

}  // namespace
