#include <gtest/gtest.h>

#include <QTimer>

#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modTOOLS.h"
#include "tests/support/TestProgramFolder.h"

using modTOOLS::check_active;
using modTOOLS::uncheck_active;

TEST(BusyMarker, ClaimsAndReleases) {
    TestProgramFolder folder;
    UiLabel& marker = mainState().lbl_PROCESS;

    EXPECT_FALSE(check_active("recover"));
    EXPECT_EQ(marker.caption(), "recover");
    EXPECT_TRUE(check_active("copy arc"));  // held: nothing changes
    EXPECT_EQ(marker.caption(), "recover");
    uncheck_active("copy arc");  // frees whoever holds it
    EXPECT_EQ(marker.caption(), "");

    marker.setCaption(" ");  // a blank is busy
    EXPECT_TRUE(check_active("copy arc"));
    EXPECT_EQ(marker.caption(), " ");
    uncheck_active("");

    EXPECT_FALSE(check_active(""));  // an empty name claims nothing
    EXPECT_EQ(marker.caption(), "");
}

TEST(BusyMarker, EventsWaitingAtAClaimFindTheMarkerTaken) {
    TestProgramFolder folder;
    // A timer tick that is due when a job claims the marker runs inside the claim's event
    // handling; it must find the marker taken, and another tick due at the release finds it free.
    bool nestedClaimRefused = false;
    QTimer::singleShot(0, [&] { nestedClaimRefused = check_active("SCHED"); });
    EXPECT_FALSE(check_active("last arc"));
    EXPECT_TRUE(nestedClaimRefused);
    EXPECT_EQ(mainState().lbl_PROCESS.caption(), "last arc");

    QString seenAtRelease = "<not run>";
    QTimer::singleShot(0, [&] { seenAtRelease = mainState().lbl_PROCESS.caption(); });
    uncheck_active("last arc");
    EXPECT_EQ(seenAtRelease, "");
}
