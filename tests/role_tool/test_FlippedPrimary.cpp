#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "platform/OperatorPrompt.h"
#include "role_tool/frm_MAIN.h"
#include "standby_engine/EngineValues.h"
#include "standby_engine/KeptArchives.h"
#include "standby_engine/mirror.h"
#include "startup_config/SqliteDb.h"
#include "tests/standby_engine/MirrorSimTest.h"

// A primary set to MIRROR with the role tool, its database down afterwards, as the main program
// meets it: an old primary's database, whose archive folders take none of the new primary's
// archives and which gets no alarm to be mounted as a standby.
namespace {

class YesPrompt final : public platform::OperatorPrompt {
  public:
    YesPrompt() { platform::setOperatorPrompt(this); }
    ~YesPrompt() override { platform::setOperatorPrompt(nullptr); }
    void inform(const QString& text, const QString&, Icon) override { informed << text; }
    bool ask(const QString&, const QString&, Icon, bool) override { return true; }
    QStringList informed;
};

class FlippedPrimaryTest : public MirrorSimTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(simctl({"switch", "PRIM", "5"}));
        // This host's database a primary's: its control file its own.
        engine::runAsSys(DB_FUNC::DoSelect, "alter database activate standby database;", "LOCAL",
                         "test_activate");
        ASSERT_EQ(pair.show("STBY", "controlfile_type"), "CURRENT");
        SqliteDb db;
        db.open(modACC::activeDatabasePath());
        db.exec("insert into CONFIG values ('ROLE', 'PRIMARY')");
        db.exec("insert into CONFIG values ('REMOTE_IP', ?)", {QString(SimPair::kPrimaryIp)});
    }

    // The operator flips the role with the tool.
    void flipWithTheTool() {
        YesPrompt prompt;
        flipwell::frm_MAIN tool;
        tool.cmb_FILE->setCurrentIndex(tool.cmb_FILE->findText(g::ConfigFile));
        ASSERT_EQ(tool.cmb_FILE->currentText(), g::ConfigFile);
        tool.cmdChange->click();
        ASSERT_EQ(prompt.informed, QStringList{"ROLE is set to MIRROR !"});
    }
};

}  // namespace

TEST_F(FlippedPrimaryTest, FlippedPrimaryWithItsDatabaseDownTakesNoCopiesAndNoMountAlarm) {
    const QString flippedAt = clock.now().toString("yyyy-MM-dd HH:mm:ss");
    ASSERT_NO_FATAL_FAILURE(flipWithTheTool());
    EXPECT_EQ(modACC::configRow("ROLE"), "MIRROR");
    // The program's next load holds the role the tool stored.
    g::Config.ROLE = "MIRROR";
    ASSERT_TRUE(simctl({"fault", "STBY", "down"}));
    frm_MAIN_State& main = mainState();
    main.lbl_mirror_open_mode.setCaption("MOUNTED");
    main.lbl_mirror_last_arc.setCaption("9");
    main.lbl_primary_last_arc.setCaption("14");
    main.chk_recover.setValue(1);

    // Mirroring cycles, each with a new archive of the primary: enough to raise the alarm of a
    // standby not mounted, were the host taken for one.
    for (int run = 0; run <= keptarchives::kSilentRunsAlarmed; ++run) {
        if (run > 0) {
            ASSERT_TRUE(simctl({"switch", "PRIM", "1"}));
        }
        main.lbl_primary_last_arc.setCaption(QString::number(14 + run));
        mirror::copy_arc();
        mirror::mirror_check_LogGap();
    }

    EXPECT_TRUE(mirrorArchives().isEmpty()) << mirrorArchives().join(' ').toStdString();
    EXPECT_EQ(functionLog()
                  .filter("its database gives no answer, and this host's primary stepped down at " +
                          flippedAt + " on the order of " + SimPair::kPrimaryIp +
                          " and no standby has answered here since")
                  .size(),
              1)
        << functionLog().join('\n').toStdString();
    EXPECT_TRUE(errorLog().filter("has given no answer").isEmpty());
    EXPECT_FALSE(g::LastError.contains("mount the database as a standby"))
        << g::LastError.toStdString();
}
