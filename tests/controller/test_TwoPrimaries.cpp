#include <QTcpServer>
#include <QTcpSocket>

#include "shared_state/RoleState.h"
#include "startup_config/OperatorAlarm.h"
#include "tests/controller/ControllerTest.h"

// Two primaries seen from both hosts: at the minute's tick a primary whose database serves asks
// the network whether another host answers for the cluster address and its partner's database
// whether it is open READ WRITE too. The partner's answers come from the recording engine, the
// duplicate address detection from the recorded arping.
namespace {

const QString kPartner = "127.0.0.1";
const QString kPartnerSign = "!!! TWO PRIMARIES: the database of the partner 127.0.0.1";
const QString kNewer = "activated after the partner's: the partner is told to step down.";
const QString kOlder =
    "activated before the partner's: this host steps down only when the partner tells it to.";
const QString kSteppedDown = "taken for an old primary that stepped down";

// A database's answer: its open mode, the change its incarnation began at, and its ages in
// seconds (of the incarnation, of the instance).
primary::DatabaseIncarnation database(const char* mode, qint64 change, qint64 incarnationAge,
                                      qint64 instanceAge) {
    primary::DatabaseIncarnation seen;
    seen.answered = true;
    seen.openMode = mode;
    seen.resetlogsChange = change;
    seen.secondsSinceResetlogs = incarnationAge;
    seen.secondsSinceStartup = instanceAge;
    return seen;
}

primary::DatabaseIncarnation noAnswer(bool notOpen, const char* said) {
    primary::DatabaseIncarnation seen;
    seen.notOpen = notOpen;
    seen.said = said;
    return seen;
}

class TwoPrimariesTest : public ControllerTest {
  protected:
    TwoPrimariesTest() {
        OperatorAlarm::setMailSender([this](const QString& subject, const QString& body) {
            alarms << subject + "|" + body;
        });
        modACC::forgetClusterAddressState();
        modACC::setOpenModeReader([this] { return ownMode; });
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"WEB_PORT", "0"},
                 {"SOCKET_PORT", "0"},
                 {"LOCAL_IP", "192.0.2.1"},
                 {"REMOTE_IP", "127.0.0.1"},
                 {"ROLE", "PRIMARY"},
                 {"SUBNET_MASK", "255.0.0.0"}})
            set(key, value);
        holdAddress(true);
        // The partner's link: nothing listens there unless a test makes it.
        g::Config.SOCKET_PORT = QString::number(closedPort());
    }
    ~TwoPrimariesTest() override {
        OperatorAlarm::setMailSender(nullptr);
        modACC::forgetClusterAddressState();
    }

    // The cluster address held here (on loopback) or not (on eth0, where no host has it). A load
    // runs the address script the load before it wrote: the second runs the new one.
    void holdAddress(bool here) {
        set("PUBLIC_IP", here ? "127.0.0.1" : "192.0.2.10");
        set("LAN_NAME", here ? "lo" : "eth0");
        const QString port = g::Config.SOCKET_PORT;
        modACC::ACC_READ_CONFIG();
        modACC::ACC_READ_CONFIG();
        if (!port.isEmpty()) g::Config.SOCKET_PORT = port;
    }
    void arping(int exitCode) {
        processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, exitCode};
    }
    void minute() { controller().T_SCHED_Timer(); }
    void offer() { state().T_STEPDOWN.triggerTimeout(); }
    bool offering() const { return state().T_STEPDOWN.enabled(); }
    QStringList alarmsOf(const QString& sign) const { return alarms.filter(sign); }

    QString ownMode = "READ WRITE";
    QStringList alarms;
};

}  // namespace

// Each state a primary whose database is READ WRITE may find at its minute: the alarm goes out
// when the partner's database is READ WRITE as well, whether or not the partner holds the
// address; the step-down is owed and offered only by the host whose database was activated
// last, and only to a partner that still counts as a primary. A partner mounted, read only,
// stopped or silent raises nothing.
TEST_F(TwoPrimariesTest, EachStateOfThePartnerAtTheMinute) {
    struct Case {
        const char* name;
        bool holds;
        int arping;
        primary::DatabaseIncarnation own;
        primary::DatabaseIncarnation partner;
        const char* alarm;   // a piece of the one alarm raised; nullptr: none
        bool offers;         // the step-down owed, stored and offered
        const char* logged;  // a function-log line; nullptr: none asked for
    };
    const primary::DatabaseIncarnation activatedLast = database("READ WRITE", 2000, 600, 86400);
    const primary::DatabaseIncarnation activatedFirst = database("READ WRITE", 1000, 86400, 86400);
    const Case cases[] = {
        // The old primary restarted with its database open while this host holds the address.
        {"one holder, the partner opened since this host's activation", true, 0, activatedLast,
         database("READ WRITE", 1000, 90000, 120), "activated after the partner's", true, nullptr},
        // The instance that ran when this host took over: it stepped down on "SWITCH".
        {"one holder, the partner's instance older than the activation", true, 0, activatedLast,
         database("READ WRITE", 1000, 90000, 3600), nullptr, false, "taken for an old primary"},
        // A "SWITCH" the old primary dropped: it kept the address, this host was refused it.
        {"refused the address the older partner holds", false, 1, activatedLast,
         database("READ WRITE", 1000, 90000, 3600), "NOT set: another host answers", true, nullptr},
        {"two holders, the partner activated first", true, 1, activatedLast,
         database("READ WRITE", 1000, 90000, 3600), "TWO PRIMARIES: another host answers", true,
         nullptr},
        {"one holder, this host activated first", true, 0, activatedFirst,
         database("READ WRITE", 2000, 600, 600), "activated before the partner's", false, nullptr},
        {"two holders, this host activated first", true, 1, activatedFirst,
         database("READ WRITE", 2000, 600, 600), "TWO PRIMARIES: another host answers", false,
         nullptr},
        {"one holder, the same incarnation", true, 0, activatedFirst,
         database("READ WRITE", 1000, 86400, 60), "cannot be told", false, nullptr},
        {"the partner mounted", true, 0, activatedLast, database("MOUNTED", 1000, 9000, 60),
         nullptr, false, nullptr},
        {"the partner read only", true, 0, activatedLast, database("READ ONLY", 1000, 9000, 60),
         nullptr, false, nullptr},
        {"the partner stopped", true, 0, activatedLast,
         noAnswer(true, "ORA-12514: TNS:listener does not currently know of service"), nullptr,
         false, nullptr},
        {"the partner cut off", true, 0, activatedLast,
         noAnswer(false, "ORA-12170: TNS:Connect timeout occurred"), nullptr, false, nullptr},
        {"the partner's ages unreadable", true, 0, activatedLast,
         [] {
             primary::DatabaseIncarnation seen = database("READ WRITE", 1000, 0, 0);
             seen.secondsSinceStartup.reset();
             return seen;
         }(),
         nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arping(0);
        holdAddress(c.holds);
        modACC::forgetClusterAddressState();
        modACC::setOpenModeReader([this] { return ownMode; });
        modACC::storeStepDownOwed(QString());
        state().T_STEPDOWN.setEnabled(false);
        RoleState::reset();
        alarms.clear();
        arping(c.arping);
        engine.incarnations = {{"LOCAL", c.own}, {"REMOTE", c.partner}};
        state().Text1.setText(QString());

        minute();
        if (c.alarm) {
            ASSERT_EQ(alarms.size(), 1) << alarms.join('\n').toStdString();
            EXPECT_TRUE(alarms[0].startsWith("Two primaries !!!|")) << alarms[0].toStdString();
            EXPECT_TRUE(alarms[0].contains(c.alarm)) << alarms[0].toStdString();
            EXPECT_TRUE(RoleState::nextStep().startsWith("two primaries: find which database"))
                << RoleState::nextStep().toStdString();
        } else {
            EXPECT_TRUE(alarms.isEmpty()) << alarms.join('\n').toStdString();
            EXPECT_TRUE(RoleState::nextStep().isEmpty()) << RoleState::nextStep().toStdString();
        }
        EXPECT_EQ(offering(), c.offers);
        EXPECT_EQ(modACC::stepDownOwed(), c.offers ? kPartner : QString());
        if (c.logged) {
            EXPECT_TRUE(state().Text1.text().contains(c.logged));
        }
        // A second minute in the same state raises nothing more.
        minute();
        EXPECT_EQ(alarms.size(), c.alarm ? 1 : 0);
    }
}

// Only a primary whose own database serves looks at its partner.
TEST_F(TwoPrimariesTest, PartnerIsNotAskedUnlessThisHostServesAsThePrimary) {
    engine.incarnations = {{"LOCAL", database("READ WRITE", 2000, 600, 86400)},
                           {"REMOTE", database("READ WRITE", 1000, 90000, 120)}};
    arping(0);
    for (const char* mode : {"MOUNTED", "READ ONLY", ""}) {
        ownMode = mode;
        minute();
    }
    ownMode = "READ WRITE";
    g::Config.ROLE = "MIRROR";
    minute();
    EXPECT_TRUE(engine.calls.filter("database_incarnation").isEmpty())
        << engine.calls.join(',').toStdString();
    EXPECT_TRUE(alarms.isEmpty());
}

// One series for both signs and both hosts' ways out of it. The newer primary holding the
// address raises it for an old primary restarted with its database open, offers the step-down
// until it is delivered, and counts that partner as stepped down from then on while its
// instance runs: no second alarm. An instance started after the offer is a primary again. The
// address's sign and the partner's keep one series going; a partner that gives no answer keeps
// it, and one whose database is no longer READ WRITE ends it, with its next step.
TEST_F(TwoPrimariesTest, OneSeriesUntilThePartnerStepsDownOrCloses) {
    arping(0);
    const primary::DatabaseIncarnation own = database("READ WRITE", 2000, 600, 86400);
    engine.incarnations = {{"LOCAL", own}, {"REMOTE", database("READ WRITE", 1000, 90000, 120)}};
    minute();
    ASSERT_EQ(alarmsOf(kPartnerSign).size(), 1) << alarms.join('\n').toStdString();
    EXPECT_TRUE(alarms[0].contains(kNewer));
    EXPECT_TRUE(RoleState::nextStep().startsWith(
        "two primaries: find which database the clients write to (this host's, or that of the "
        "partner 127.0.0.1)"))
        << RoleState::nextStep().toStdString();
    EXPECT_EQ(errorLog().filter("frm_MAIN.keepClusterAddress() -  - 440:" + kPartnerSign).size(),
              1);
    ASSERT_TRUE(offering());

    // The old primary hears the offer; the tick after it asks again and finds the partner told.
    QTcpServer oldPrimary;
    ASSERT_TRUE(oldPrimary.listen(QHostAddress::LocalHost, g::Config.SOCKET_PORT.toUShort()));
    offer();
    ASSERT_TRUE(oldPrimary.hasPendingConnections() || oldPrimary.waitForNewConnection(5000));
    EXPECT_EQ(modACC::stepDownOwed(), "");
    clock.set(clock.now().addSecs(15));
    offer();
    EXPECT_FALSE(offering());
    EXPECT_TRUE(
        functionLog().filter("Two primaries no longer seen: ").filter(kSteppedDown).size() == 1)
        << functionLog().join('\n').toStdString();
    EXPECT_TRUE(RoleState::nextStep().startsWith("build a new mirror on 127.0.0.1"));
    // Still READ WRITE in the instance that was told: no second alarm.
    for (int i = 0; i < 3; ++i) {
        clock.set(clock.now().addSecs(60));
        engine.incarnations["REMOTE"] = database("READ WRITE", 1000, 90000, 120 + 75 + 60 * i);
        minute();
    }
    EXPECT_EQ(alarms.filter("Two primaries !!!").size(), 1);
    EXPECT_FALSE(offering());

    // Opened again since: a primary again, in a new series.
    clock.set(clock.now().addSecs(60));
    engine.incarnations["REMOTE"] = database("READ WRITE", 1000, 90000, 30);
    minute();
    EXPECT_EQ(alarmsOf(kPartnerSign).size(), 2);
    EXPECT_TRUE(offering());

    // The address's sign joins it: still one series. The address alone going quiet, or the
    // partner saying nothing, ends nothing.
    arping(1);
    minute();
    arping(0);
    engine.incarnations["REMOTE"] = noAnswer(false, "no answer within the time limit");
    minute();
    EXPECT_EQ(alarms.filter("Two primaries !!!").size(), 2);
    EXPECT_TRUE(RoleState::nextStep().startsWith("two primaries: "));
    EXPECT_EQ(functionLog().filter("Two primaries no longer seen: ").size(), 1);

    // The partner's database stopped: the series ends with its next step.
    engine.incarnations["REMOTE"] = noAnswer(true, "ORA-01034: ORACLE not available");
    minute();
    EXPECT_TRUE(functionLog().contains(
        "Two primaries no longer seen: the database of the partner 127.0.0.1 is not open: "
        "ORA-01034: ORACLE not available"))
        << functionLog().join('\n').toStdString();
    EXPECT_TRUE(RoleState::nextStep().isEmpty()) << RoleState::nextStep().toStdString();
}

// The older primary raises the alarm and waits: it never owes, offers or takes a step-down on
// its own, minute after minute; the series ends when it is told and releases the address.
TEST_F(TwoPrimariesTest, OlderPrimaryOnlyRaisesTheAlarm) {
    arping(0);
    engine.incarnations = {{"LOCAL", database("READ WRITE", 1000, 86400, 86400)},
                           {"REMOTE", database("READ WRITE", 2000, 600, 600)}};
    for (int i = 0; i < 3; ++i) minute();
    ASSERT_EQ(alarmsOf(kPartnerSign).size(), 1);
    EXPECT_TRUE(alarms[0].contains(kOlder));
    EXPECT_FALSE(offering());
    EXPECT_EQ(modACC::stepDownOwed(), "");
    EXPECT_EQ(g::Config.ROLE, "PRIMARY");
    EXPECT_FALSE(engine.calls.contains("SWITCH"));

    set("ROLE", "MIRROR");
    modACC::ACC_READ_CONFIG();
    EXPECT_TRUE(functionLog().contains(
        "Two primaries no longer seen: this host released the cluster address"));
    EXPECT_TRUE(RoleState::nextStep().isEmpty());
}
