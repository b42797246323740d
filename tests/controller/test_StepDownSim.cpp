#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "tests/standby_engine/StandbySimTest.h"
#include "tests/support/WaitUntil.h"

// The primary's step-down on "SWITCH" with the real engine against the simulated pair, as the
// primary host (PRIM on 10.0.0.1) runs it; the partner's link comes from loopback.
namespace {

class StepDownSimTest : public StandbySimTest {
  protected:
    StepDownSimTest() {
        pair.actAsPrimaryHost();
        ConfigValues& c = g::Config;
        c.LOCAL_HOST_NAME = "prim1";
        c.REMOTE_IP = "127.0.0.1";
        // The mirror role applied by the step-down forces no log switch and fails nothing over
        // while the test looks.
        c.LOG_SWITCH_SECONDS = "3000";
        c.ROLE_SWITCH = "false";
        mainController();
        PeerLink::attach();
        ListeningSocket& link = mainState().wsPRIMARY;
        link.setLocalPort(0);
        EXPECT_TRUE(link.listen(nullptr));
        c.SOCKET_PORT = QString::number(link.listeningPort());
        storeSettings();
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('LOG_SWITCH_SECONDS', '3000')");
        modACC::ACC_READ_CONFIG();
    }
};

}  // namespace

// The step-down leaves this host's database as it finds it: the status values read again after
// the change only read, whatever state the old primary's database is in. Nothing is shut down,
// started, mounted, recovered or switched.
TEST_F(StepDownSimTest, StatusReadAfterTheStepDownLeavesTheDatabaseAlone) {
    struct Case {
        const char* name;
        const char* statements;  // brings PRIM into its state; nullptr: as created
        bool down;
        const char* status;
    };
    const Case cases[] = {
        {"open read write", nullptr, false, "OPEN"},
        {"mounted", "shutdown immediate;\nstartup mount;", false, "MOUNTED"},
        {"started, not mounted", "shutdown immediate;\nstartup nomount;", false, "STARTED"},
        {"down", nullptr, true, "DOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.statements) {
            QString text = c.statements;
            std::shared_ptr<ResultTable> table;
            DB_FUNC::DoSelect2(text, "LOCAL", "SYS", table, "test");
        }
        if (c.down) {
            ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
        }
        ASSERT_EQ(pair.show("PRIM", "status"), c.status);
        const QString openMode = pair.show("PRIM", "open_mode");
        const QString sequence = pair.show("PRIM", "current_sequence");
        ASSERT_TRUE(modACC::storeRole("PRIMARY"));
        modACC::ACC_READ_CONFIG();
        mainState().txt_sql.setText(QString());
        const qsizetype ready = functionLog().count("ROLE SWITCH is ready");

        ASSERT_TRUE(PeerLink::sendToPrimary("SWITCH", PeerLink::Sender::MaintenanceSwitch));
        ASSERT_TRUE(waitUntil([&] { return functionLog().count("ROLE SWITCH is ready") > ready; }));
        ASSERT_TRUE(waitUntil([] { return mainState().lbl_PROCESS.caption().isEmpty(); }));

        EXPECT_EQ(g::Config.ROLE, "MIRROR");
        EXPECT_EQ(pair.show("PRIM", "status"), c.status);
        EXPECT_EQ(pair.show("PRIM", "open_mode"), openMode);
        EXPECT_EQ(pair.show("PRIM", "current_sequence"), sequence);
        // The status was read again (the mirror's task line), by reads alone.
        EXPECT_TRUE(mainState().lbl_MyTask.caption().endsWith("--> ORCL@prim1"))
            << mainState().lbl_MyTask.caption().toStdString();
        for (const QString& sent : statements())
            for (const char* change :
                 {"shutdown", "startup", "mount", "recover", "switch logfile", "alter "})
                EXPECT_FALSE(sent.contains(change, Qt::CaseInsensitive)) << sent.toStdString();
        EXPECT_TRUE(functionLog().filter("mirror_back_to_standby").isEmpty());
        EXPECT_TRUE(claims.filter(QRegularExpression("^(stby|recover|activate)$")).isEmpty())
            << claims.join(',').toStdString();
    }
}
