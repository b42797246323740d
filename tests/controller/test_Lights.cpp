#include <QRegularExpression>

#include "controller/StatusLights.h"
#include "statement_services/DB_FUNC.h"
#include "tests/controller/ControllerTest.h"
#include "tests/support/SimPair.h"

namespace {

using StatusLights::kGreen;
using StatusLights::kRed;
using StatusLights::kYellow;

constexpr unsigned kNone = 0;

}  // namespace

TEST(StatusLightsRules, ColoursAsATable) {
    struct Case {
        const char* what;
        StatusLights::Texts texts;  // mla, pla, lca, mom, pom
        bool recover;
        unsigned previousMla;
        StatusLights::Colours expected;  // mla, pla, lca, mom, pom
    };
    const Case cases[] = {
        {"all level",
         {"125", "125", "125", "MOUNTED", "READ WRITE"},
         true,
         kNone,
         {kGreen, kGreen, kGreen, kGreen, kGreen}},
        {"copied one behind",
         {"125", "125", "124", "MOUNTED", "READ WRITE"},
         true,
         kNone,
         {kGreen, kGreen, kYellow, kGreen, kGreen}},
        {"copied far behind",
         {"125", "125", "120", "MOUNTED", "READ WRITE"},
         true,
         kNone,
         {kGreen, kGreen, kRed, kGreen, kGreen}},
        {"nothing copied yet",
         {"125", "125", "0", "MOUNTED", "READ WRITE"},
         true,
         kNone,
         {kGreen, kGreen, kYellow, kGreen, kGreen}},
        {"primary sequence no number",
         {"125", "x", "124", "MOUNTED", "READ WRITE"},
         true,
         kNone,
         {kYellow, kGreen, kRed, kGreen, kGreen}},
        {"applied behind, was green",
         {"120", "125", "125", "MOUNTED", "READ WRITE"},
         true,
         kGreen,
         {kYellow, kGreen, kGreen, kGreen, kGreen}},
        {"applied behind, was yellow",
         {"120", "125", "125", "MOUNTED", "READ WRITE"},
         true,
         kYellow,
         {kRed, kGreen, kGreen, kGreen, kGreen}},
        {"read only",
         {"125", "125", "125", "READ ONLY", "READ WRITE"},
         true,
         kNone,
         {kYellow, kGreen, kGreen, kYellow, kGreen}},
        {"recovery off",
         {"125", "125", "125", "MOUNTED", "READ WRITE"},
         false,
         kNone,
         {kYellow, kGreen, kGreen, kGreen, kGreen}},
        {"primary down",
         {"125", "125", "125", "MOUNTED", "---"},
         true,
         kNone,
         {kGreen, kRed, kGreen, kGreen, kRed}},
        {"primary mounted",
         {"125", "125", "125", "MOUNTED", "MOUNTED"},
         true,
         kNone,
         {kGreen, kRed, kGreen, kGreen, kRed}},
        {"mirror activated",
         {"125", "125", "125", "READ WRITE", "READ WRITE"},
         true,
         kNone,
         {kGreen, kGreen, kGreen, kRed, kGreen}},
        {"at load",
         {"0", "0", "0", "-", "-"},
         true,
         kNone,
         {kYellow, kYellow, kYellow, kRed, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StatusLights::Colours got = StatusLights::compute(c.texts, c.recover, c.previousMla);
        EXPECT_EQ(got.mla, c.expected.mla);
        EXPECT_EQ(got.pla, c.expected.pla);
        EXPECT_EQ(got.lca, c.expected.lca);
        EXPECT_EQ(got.mom, c.expected.mom);
        EXPECT_EQ(got.pom, c.expected.pom);
    }
}

using LightsTest = ControllerTest;

// A light shows at the first write of its label's caption, even a write of the load text; only
// caption writes recolour, and a mirror that stays behind blinks yellow, red, yellow.
TEST_F(LightsTest, CaptionWritesShowAndRecolourTheLights) {
    frm_MAIN_State& s = state();
    for (UiShape* light : {&s.shp_mla, &s.shp_pla, &s.shp_lca, &s.shp_mom, &s.shp_pom})
        EXPECT_FALSE(light->visible());
    s.lbl_mirror_last_arc.setCaption("0");
    EXPECT_TRUE(s.shp_mla.visible());
    EXPECT_FALSE(s.shp_pla.visible());
    EXPECT_EQ(s.shp_mla.fillColor(), kYellow);

    s.lbl_primary_open_mode.setCaption("READ WRITE");
    s.lbl_mirror_open_mode.setCaption("MOUNTED");
    s.lbl_primary_last_arc.setCaption("125");
    s.lbl_last_copied_log.setCaption("125");
    s.lbl_mirror_last_arc.setCaption("120");
    const unsigned first = s.shp_mla.fillColor();
    s.lbl_mirror_last_arc.setCaption("120");
    const unsigned second = s.shp_mla.fillColor();
    s.lbl_mirror_last_arc.setCaption("120");
    EXPECT_NE(first, second);
    EXPECT_EQ(s.shp_mla.fillColor(), first);

    // Colour and visibility writes are no change of the caption.
    const unsigned before = s.shp_mla.fillColor();
    s.lbl_mirror_last_arc.setForeColor(Qt::red);
    s.lbl_mirror_last_arc.setVisible(true);
    EXPECT_EQ(s.shp_mla.fillColor(), before);
}

// The handlers against the simulated pair, seen from the mirror host.
class RecoveryTimeTest : public ::testing::Test {
  protected:
    RecoveryTimeTest() { mainController(); }
    SimPair pair;
    FakeClock clock;
    RecordingEngine engine;
    RecordingWindows windows;
};

// T_RECOVER refreshes the checkpoint time only while a recovery holds the busy marker; its
// first refresh sets the 10-second interval.
TEST_F(RecoveryTimeTest, RefreshOnlyDuringARecovery) {
    frm_MAIN_State& s = mainState();
    s.T_RECOVER.setEnabled(true);
    s.lbl_TIME.setCaption("...");
    s.lbl_PROCESS.setCaption("copy arc");
    s.T_RECOVER.triggerTimeout();
    EXPECT_EQ(s.lbl_TIME.caption(), "...");
    EXPECT_EQ(s.T_RECOVER.interval(), 500);

    s.lbl_PROCESS.setCaption("recover to");
    s.T_RECOVER.triggerTimeout();
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(s.lbl_TIME.caption())
                    .hasMatch())
        << s.lbl_TIME.caption().toStdString();
    EXPECT_EQ(s.T_RECOVER.interval(), 10000);
    EXPECT_EQ(s.lbl_TIME.foreColor(), QColor(0x40, 0x40, 0x40));

    s.lbl_PROCESS.setCaption(QString());
    s.lbl_TIME.click();
    EXPECT_FALSE(s.lbl_TIME.caption().isEmpty());
}

// A refresh tick that comes while the previous refresh still waits for its query is skipped:
// one query at a time.
TEST_F(LightsTest, RecoveryRefreshIsNotNested) {
    frm_MAIN_State& s = state();
    s.T_RECOVER.setEnabled(true);
    s.lbl_PROCESS.setCaption("recover");
    int ticksDuringQuery = 0;
    processes.onStart = [&](const platform::ProcessSpec&) {
        ++ticksDuringQuery;
        s.T_RECOVER.triggerTimeout();
    };
    s.T_RECOVER.triggerTimeout();
    EXPECT_EQ(ticksDuringQuery, 1);
    EXPECT_EQ(processes.started.size(), 1u);
    EXPECT_EQ(s.T_RECOVER.interval(), 10000);
}
