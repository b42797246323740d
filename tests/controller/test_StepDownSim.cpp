#include "controller/MainController.h"
#include "controller/PeerLink.h"
#include "controller/RefusedOrders.h"
#include "controller/StepDownOrder.h"
#include "standby_engine/StandbyCheck.h"
#include "standby_engine/modSWITCH.h"
#include "statement_services/modPING.h"
#include "tests/standby_engine/StandbySimTest.h"
#include "tests/support/WaitUntil.h"

// The primary's step-down on "SWITCH" with the real engine against the simulated pair, as the
// primary host (PRIM on 10.0.0.1) runs it; the partner's link comes from loopback. The order is
// checked against what this host's database itself answers of its incarnation.
namespace {

std::string releaseName(const ::testing::TestParamInfo<const char*>& info) {
    return QString(info.param).startsWith("9") ? "Release9_2" : "Release10_2";
}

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
// database is not touched either, and the partner's database, a mounted standby, makes the
// refusal an error line, not two primaries.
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
        // Each order comes on its own, after the least time between two reads for orders.
        clock.set(clock.now().addMSecs(RefusedOrders::kOwnReadSpacingMs));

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
        if (!c.obeyed) {
            // The partner's database, asked once the handling is over, answers as the mounted
            // standby it is: no second primary.
            ASSERT_TRUE(waitUntil([&] {
                return errorLog()
                           .filter("refused: it ends the incarnation of change " + standbyChange)
                           .filter(
                               "The partner's database answers \"MOUNTED\" now, not READ "
                               "WRITE: no second primary is seen. This host 10.0.0.1 stays "
                               "PRIMARY; should the partner's database open READ WRITE, the "
                               "minute check of the cluster address")
                           .size() == 1;
            }));
            EXPECT_TRUE(errorLog().filter("TWO PRIMARIES").isEmpty());
        }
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
                         releaseName);

namespace {

// The mirror host (STBY) of the simulated pair that takes over, with the real role switch; the
// old primary's side is asked of its database (REMOTE_TNS) with no takeover stored on its host.
class ObeyedOrderSimTest : public StandbySimTest,
                           public ::testing::WithParamInterface<const char*> {
  protected:
    ObeyedOrderSimTest() : StandbySimTest({"--version", GetParam()}) {
        storeSettings();
        modACC::setOpenModeReader(primary::own_open_mode);
        modACC::ACC_READ_CONFIG();
        // The primary host is not pinged: its redo is not rescued.
        modSWITCH::ping = [](const QString&) { return QStringLiteral("NOK"); };
    }
    ~ObeyedOrderSimTest() override { modSWITCH::ping = modPING::DoPing; }

    static stepdown::ReceivedCheck oldPrimaryReceives(const QString& order) {
        const std::optional<modACC::ActivationRecord> stored = modACC::activationRecord();
        modACC::storeActivationRecord(std::nullopt);
        const stepdown::ReceivedCheck check =
            stepdown::checkReceived(order, primary::database_incarnation("REMOTE"));
        modACC::storeActivationRecord(stored);
        return check;
    }
    // The new primary's check before an offer, from both databases' answers and its rows.
    static stepdown::OwedCheck newPrimaryChecks() {
        return stepdown::checkOwed(primary::database_incarnation("LOCAL"),
                                   primary::database_incarnation("REMOTE"));
    }
};

}  // namespace

// The orders that must still be obeyed, from the databases' own answers on each release: the
// standby's order at the planned switch and at the failover names the primary's incarnation, and
// the primary obeys it, open or stopped; after a failover the old primary did not hear (a
// cut-off), the new primary's offer names the incarnation its activation ended, also after a
// restart of its program, and the old primary obeys it, open or stopped.
TEST_P(ObeyedOrderSimTest, OrdersThatMustStillBeObeyedAreObeyed) {
    const QString primaryChange = pair.show("PRIM", "resetlogs_change");
    const standbycheck::Answer standby = standbycheck::askMounted(standbycheck::Start::Never);
    ASSERT_EQ(standby.kind, standbycheck::Kind::Standby) << standby.said.toStdString();
    const std::optional<stepdown::Order> takeover = stepdown::takeoverOrder(standby, false);
    ASSERT_TRUE(takeover);
    const QString standbyOrder = stepdown::message(*takeover);
    EXPECT_EQ(standbyOrder, "SWITCH;" + primaryChange + ";" + primaryChange);

    // Each side of the planned switch: the primary, open, obeys the standby's order.
    stepdown::ReceivedCheck received = oldPrimaryReceives(standbyOrder);
    EXPECT_TRUE(received.obeyed) << received.why.toStdString();

    // The failover the old primary did not hear: the new primary owes the step-down.
    modSWITCH::SWITCH(false);
    ASSERT_EQ(pair.show("STBY", "open_mode"), "READ WRITE");
    const QString newChange = pair.show("STBY", "resetlogs_change");
    ASSERT_NE(newChange, primaryChange);
    const std::optional<modACC::ActivationRecord> record = modACC::activationRecord();
    ASSERT_TRUE(record) << mainState().Text1.text().toStdString();
    const QString offered = "SWITCH;" + newChange + ";" + primaryChange;

    const struct {
        const char* name;
        bool restartedHere;
        bool primaryDown;
    } rows[] = {
        {"the old primary after a cut-off and its restore", false, false},
        {"the new primary's program restarted in between", true, false},
        {"the old primary's database stopped", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.restartedHere) {
            // What the offer needs is stored: a new connection reads it back.
            modACC::ACC_Disconnect();
            modACC::ACC_Connect();
        }
        if (row.primaryDown) {
            ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
        }
        const stepdown::OwedCheck check = newPrimaryChecks();
        ASSERT_EQ(check.verdict, stepdown::OwedCheck::Verdict::Holds) << check.why.toStdString();
        EXPECT_EQ(stepdown::message(check.order), offered);
        received = oldPrimaryReceives(offered);
        EXPECT_TRUE(received.obeyed) << received.why.toStdString();
    }
    // The failover from the stopped primary: the standby's order, before its activation.
    received = oldPrimaryReceives(standbyOrder);
    EXPECT_TRUE(received.obeyed) << received.why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Releases, ObeyedOrderSimTest, ::testing::Values("9.2.0.8.0", "10.2.0.4.0"),
                         releaseName);
