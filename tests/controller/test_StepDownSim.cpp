#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "tests/standby_engine/StandbySimTest.h"
#include "tests/support/WaitUntil.h"

// The primary's step-down on "SWITCH" with the real engine against the simulated pair, as the
// primary host (PRIM on 10.0.0.1) runs it; the partner's link comes from loopback. The order is
// checked against what this host's database itself answers of its incarnation.
namespace {

class StepDownSimTest : public StandbySimTest, public ::testing::WithParamInterface<const char*> {
  protected:
    StepDownSimTest() : StandbySimTest({"--version", GetParam()}) {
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
    void run(const QString& statements) {
        QString text = statements;
        std::shared_ptr<ResultTable> table;
        DB_FUNC::DoSelect2(text, "LOCAL", "SYS", table, "test");
    }
};

}  // namespace

// The order of the standby that takes over names the incarnation it is in, which is the
// primary's: the primary steps down in every state of its database, as the database answers it
// (open, mounted, started without it, down), and leaves the database as it finds it: the status
// values read again after the change only read. An order that ends another incarnation than the
// one the database answers, as after a RESETLOGS by hand, is refused: the role stays and the
// database is not touched either.
TEST_P(StepDownSimTest, OrderIsCheckedAgainstTheDatabaseAndLeavesItAlone) {
    const QString standbyChange = pair.show("STBY", "resetlogs_change");
    ASSERT_EQ(pair.show("PRIM", "resetlogs_change"), standbyChange);
    const QString standbyOrder = "SWITCH;" + standbyChange + ";" + standbyChange;
    struct Case {
        const char* name;
        const char* statements;  // brings PRIM into its state; nullptr: as created
        bool down;
        const char* status;
        bool resetlogsByHand;
        bool obeyed;
    };
    // A database that names no incarnation (down) serves no clients: the order is obeyed then,
    // whatever incarnation its files are in.
    const Case cases[] = {
        {"open read write", nullptr, false, "OPEN", false, true},
        {"mounted", "shutdown immediate;\nstartup mount;", false, "MOUNTED", false, true},
        {"started, not mounted", "shutdown immediate;\nstartup nomount;", false, "STARTED", false,
         true},
        {"opened with RESETLOGS by hand", nullptr, false, "OPEN", true, false},
        {"down", nullptr, true, "DOWN", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.resetlogsByHand) {
            run("alter system switch logfile;\nshutdown immediate;\nstartup mount;\n"
                "alter database recover database until cancel;\nalter database recover cancel;\n"
                "alter database open resetlogs;");
            ASSERT_NE(pair.show("PRIM", "resetlogs_change"), standbyChange);
        } else if (c.statements) {
            run(c.statements);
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
        const QString refused =
            "\"SWITCH\" from 127.0.0.1 refused: it ends the incarnation of change " + standbyChange;
        const qsizetype refusals = functionLog().filter(refused).size();

        ASSERT_TRUE(PeerLink::sendToPrimary(standbyOrder, PeerLink::Sender::MaintenanceSwitch));
        ASSERT_TRUE(waitUntil([&] {
            return functionLog().count("ROLE SWITCH is ready") > ready ||
                   functionLog().filter(refused).size() > refusals;
        }));
        ASSERT_TRUE(waitUntil([] { return mainState().lbl_PROCESS.caption().isEmpty(); }));

        EXPECT_EQ(g::Config.ROLE, c.obeyed ? "MIRROR" : "PRIMARY");
        EXPECT_EQ(functionLog().count("ROLE SWITCH is ready"), ready + (c.obeyed ? 1 : 0));
        EXPECT_EQ(functionLog().filter(refused).size(), refusals + (c.obeyed ? 0 : 1));
        EXPECT_EQ(pair.show("PRIM", "status"), c.status);
        EXPECT_EQ(pair.show("PRIM", "open_mode"), openMode);
        EXPECT_EQ(pair.show("PRIM", "current_sequence"), sequence);
        if (c.obeyed) {
            // The status was read again (the mirror's task line), by reads alone.
            EXPECT_TRUE(mainState().lbl_MyTask.caption().endsWith("--> ORCL@prim1"))
                << mainState().lbl_MyTask.caption().toStdString();
        }
        for (const QString& sent : statements())
            for (const char* change : {"shutdown", "startup", "recover", "alter "})
                EXPECT_FALSE(sent.startsWith(change, Qt::CaseInsensitive)) << sent.toStdString();
        EXPECT_TRUE(functionLog().filter("mirror_back_to_standby").isEmpty());
        EXPECT_TRUE(claims.filter(QRegularExpression("^(stby|recover|activate)$")).isEmpty())
            << claims.join(',').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, StepDownSimTest, ::testing::Values("9.2.0.8.0", "10.2.0.4.0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString(info.param).startsWith("9")
                                        ? std::string("Release9_2")
                                        : std::string("Release10_2");
                         });
