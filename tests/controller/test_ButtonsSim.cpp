#include <QCoreApplication>

#include "controller/MainController.h"
#include "platform/Clock.h"
#include "startup_config/modTOOLS.h"
#include "tests/controller/ControllerFakes.h"
#include "tests/standby_engine/MirrorSimTest.h"

// The operator's buttons with the engine as production runs it, against the simulated pair.
namespace {

class ButtonSimTest : public MirrorSimTest {
  protected:
    ButtonSimTest() {
        g::Config.ROLE = "MIRROR";
        mainState().lbl_mirror_open_mode.setCaption("MOUNTED");
        mainController();
    }
    FakePrompt prompt;
};

}  // namespace

// "copy archive" clicked while another job holds the busy marker and waits: the copy finds the
// marker held and does nothing, and it does not run once that job is over either. The click is
// lost without a message; a click outside any job copies.
TEST_F(ButtonSimTest, ClickDuringAnotherJobIsLost) {
    frm_MAIN_State& s = mainState();
    ASSERT_FALSE(modTOOLS::check_active("recover"));
    clock.onSleep = [&](int) {
        clock.onSleep = nullptr;
        s.cmd_COPY_ARC.click();
    };
    platform::clock().waitFor([] { return false; }, 3000, 1000);
    modTOOLS::uncheck_active("recover");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(claims, QStringList{"recover"});
    EXPECT_EQ(s.cmd_COPY_ARC.backColor(), UiButton::kWhite);
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_FALSE(detailLog().contains("ENTER: Copy ArchiveFiles"));

    s.cmd_COPY_ARC.click();
    EXPECT_TRUE(claims.contains("copy arc"));
    EXPECT_TRUE(detailLog().contains("ENTER: Copy ArchiveFiles"));
}
