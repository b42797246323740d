#include "controller/MainController.h"
#include "tests/controller/ControllerFakes.h"
#include "tests/standby_engine/MirrorSimTest.h"

// The start-up work with the real engine against the simulated pair, on each host.
namespace {

class StartupSimTest : public MirrorSimTest {
  protected:
    StartupSimTest() {
        g::Config.SMTP_ENABLED = "false";
        g::Config.SOCKET_PORT = "0";
        g::Config.LOG_SWITCH_SECONDS = "300";
        mainController();
    }
    void runStartupWork() {
        mainState().T_START.setEnabled(true);
        mainState().T_START.triggerTimeout();
    }
    RecordingWindows windows;
};

}  // namespace

// On the mirror host the first pass reads both databases into the status labels; every light
// shows, and the busy marker is free afterwards.
TEST_F(StartupSimTest, MirrorReadsBothDatabases) {
    ASSERT_TRUE(simctl({"switch", "PRIM", "3"}));
    runStartupWork();
    frm_MAIN_State& s = mainState();
    const QString pla = pair.show("PRIM", "last_archived");
    EXPECT_EQ(s.lbl_primary_last_arc.caption(), pla);
    EXPECT_EQ(s.lbl_primary_open_mode.caption(), "READ WRITE");
    EXPECT_EQ(s.lbl_mirror_open_mode.caption(), "MOUNTED");
    // The forced log switch of the pass ships and applies what the primary archived.
    EXPECT_EQ(s.lbl_mirror_last_arc.caption(), s.lbl_primary_last_arc.caption());
    EXPECT_EQ(pair.show("STBY", "last_applied"), s.lbl_mirror_last_arc.caption());
    EXPECT_FALSE(s.lbl_TIME.caption().isEmpty());
    for (UiShape* light : {&s.shp_mla, &s.shp_pla, &s.shp_mom, &s.shp_pom})
        EXPECT_TRUE(light->visible());
    EXPECT_EQ(s.shp_pom.fillColor(), 0x00C000u);
    EXPECT_EQ(s.shp_mom.fillColor(), 0x00C000u);
    EXPECT_TRUE(s.lbl_PROCESS.caption().isEmpty());
    EXPECT_TRUE(s.frm_BUTTON.visible());
    EXPECT_FALSE(s.T_START.enabled());
    EXPECT_TRUE(s.T_SWITCH_LOG_TIMER.enabled());
}

// On the primary host the engine's mirror reads do nothing; the host reads its own open mode
// and puts the peer link's socket into listening.
TEST_F(StartupSimTest, PrimaryListensAndReadsItsOwnDatabase) {
    pair.actAsPrimaryHost();
    runStartupWork();
    frm_MAIN_State& s = mainState();
    EXPECT_EQ(s.lbl_primary_open_mode.caption(), "READ WRITE");
    EXPECT_EQ(s.lbl_mirror_last_arc.caption(), "0");
    EXPECT_TRUE(s.wsPRIMARY.isListening());
    EXPECT_FALSE(s.frm_BUTTON.visible());
    EXPECT_TRUE(s.lbl_PROCESS.caption().isEmpty());
}
