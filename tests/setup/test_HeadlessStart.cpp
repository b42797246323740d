// A start with no configuration and no display: a clear message and an end, never a wait.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "startup_config/modACC.h"
#include "tests/support/TestProgramFolder.h"

namespace {

class NoDisplayWindows final : public FirstWindows {
  public:
    void showSetup() override { shown << "setup"; }
    bool setupPossible() const override { return false; }
    void showMain() override { shown << "main"; }
    void showCheckConfig() override { shown << "check"; }
    void showSelectConfig() override { shown << "select"; }
    void unloadMain() override {}
    int changeService(bool) override { return 0; }
    QStringList shown;
};

TEST(HeadlessStart, NoConfigurationWithoutDisplayEndsWithAReason) {
    TestProgramFolder folder;
    NoDisplayWindows windows;
    EXPECT_EQ(modACC::Main(QString(), windows), modACC::kExitSetupNeedsDisplay);
    EXPECT_TRUE(windows.shown.isEmpty());
}

// The staged program as a user starts it over a terminal without a display.
TEST(HeadlessStart, ProgramSaysSetupNeedsADisplay) {
    TestProgramFolder folder;
    for (const char* platform : {"", "offscreen"}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        if (*platform) environment.insert("QT_QPA_PLATFORM", platform);
        environment.insert("DUPLANEXIS_PEER_ROOT", folder.peerRoot());
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(folder.path() + "/Duplanexis", {});
        ASSERT_TRUE(process.waitForStarted(120000));
        const bool ended = process.waitForFinished(120000);
        if (!ended) process.kill();
        ASSERT_TRUE(ended) << "the program waited without a display";
        EXPECT_EQ(process.exitCode(), modACC::kExitSetupNeedsDisplay);
        const QString said = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_TRUE(said.contains("the setup wizard needs a display")) << said.toStdString();
        EXPECT_TRUE(said.contains("-check_config")) << said.toStdString();
    }
}

}  // namespace
