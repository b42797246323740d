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
constexpr const char* kOrders =
    "which the partner's database is still in: the partner is told to step down.";
constexpr const char* kNeither = "neither host steps down on its own.";
const QString kSteppedDown = "taken for an old primary that stepped down";

// The incarnations of one origin: the old primary's (1000), the one this host's takeover began
// from it (2000, at 11:00), and one a DBA opened with RESETLOGS by hand from the old one (3000,
// at 12:00).
constexpr qint64 kOld = 1000;
constexpr qint64 kTakenOver = 2000;
constexpr qint64 kByHand = 3000;
const QString kTakeoverTime = "2026-12-14 11:00:00";

QString beganAt(qint64 change) {
    return change == kTakenOver ? kTakeoverTime
           : change == kByHand  ? QString("2026-12-14 12:00:00")
                                : QString("2026-01-01 00:00:00");
}

qint64 priorOf(qint64 change) { return change == kOld ? 1 : kOld; }

// A database's answer: its open mode, the change its incarnation began at, and its ages in
// seconds (of the incarnation, of the instance).
primary::DatabaseIncarnation database(const char* mode, qint64 change, qint64 incarnationAge,
                                      qint64 instanceAge) {
    primary::DatabaseIncarnation seen;
    seen.answered = true;
    seen.openMode = mode;
    seen.resetlogsChange = change;
    seen.priorResetlogsChange = priorOf(change);
    seen.resetlogsTime = beganAt(change);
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

// The record this host's takeover stored: from the old primary's incarnation to kTakenOver.
modACC::ActivationRecord takeover(qint64 began = kTakenOver, const QString& partner = kPartner) {
    return {began, kOld, kTakeoverTime, partner};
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
    // This program restarted: its memory gone, the configuration database's rows kept.
    void restartProgram() {
        const QString port = g::Config.SOCKET_PORT;
        resetMainState();
        controller();
        modACC::forgetClusterAddressState();
        modACC::setOpenModeReader([this] { return ownMode; });
        modACC::ACC_READ_CONFIG();
        g::Config.SOCKET_PORT = port;
    }
    void arping(int exitCode) {
        processes.outcomes["arping"] = {FakeProcesses::Runs::EndsAtOnce, exitCode};
    }
    void minute() { controller().T_SCHED_Timer(); }
    // An offer the partner's link hears: delivered, the owed step-down cleared.
    void offerHeard() {
        QTcpServer oldPrimary;
        ASSERT_TRUE(oldPrimary.listen(QHostAddress::LocalHost, g::Config.SOCKET_PORT.toUShort()));
        offer();
        ASSERT_TRUE(oldPrimary.hasPendingConnections() || oldPrimary.waitForNewConnection(5000));
        EXPECT_EQ(modACC::stepDownOwed(), "");
    }
    void offer() { state().T_STEPDOWN.triggerTimeout(); }
    // One offer, with the partner's link listening: what it received (empty: nothing).
    QByteArray offerReceived() {
        QTcpServer oldPrimary;
        EXPECT_TRUE(oldPrimary.listen(QHostAddress::LocalHost, g::Config.SOCKET_PORT.toUShort()));
        offer();
        // The offer let events run: the server may have taken the connection already.
        if (!oldPrimary.hasPendingConnections() && !oldPrimary.waitForNewConnection(0)) return {};
        QTcpSocket* heard = oldPrimary.nextPendingConnection();
        QByteArray message;
        while (heard->state() == QAbstractSocket::ConnectedState && heard->waitForReadyRead(5000))
            message += heard->readAll();
        return message + heard->readAll();
    }
    // This program restarted as a service starts it: its load resumes what its rows owe.
    void restartWithLoad() {
        const QString port = g::Config.SOCKET_PORT;
        resetMainState();
        controller();
        modACC::forgetClusterAddressState();
        controller().Form_Load();
        OperatorAlarm::setMailSender([this](const QString& subject, const QString& body) {
            alarms << subject + "|" + body;
        });
        modACC::setOpenModeReader([this] { return ownMode; });
        g::Config.SOCKET_PORT = port;
        onlyOwnTicks();
    }
    bool offering() const { return state().T_STEPDOWN.enabled(); }
    QStringList alarmsOf(const QString& sign) const { return alarms.filter(sign); }

    QString ownMode = "READ WRITE";
    QStringList alarms;
};

}  // namespace

// Each state a primary whose database is READ WRITE may find at its minute: the alarm goes out
// when the partner's database is READ WRITE as well, whether or not the partner holds the
// address, and says since when the writes may differ. The step-down is owed and offered only by
// a host whose stored takeover began the incarnation its database is in, from this partner,
// with the partner's database still in the incarnation it ended, and only to a partner that
// still counts as a primary. Every other pair is raised and left to the operator: a RESETLOGS by
// hand on either side, an activation outside the program, a host restarted with a hand-set role,
// equal incarnations. A partner mounted, read only, stopped or silent raises nothing.
TEST_F(TwoPrimariesTest, EachStateOfThePartnerAtTheMinute) {
    struct Case {
        const char* name;
        bool holds;
        int arping;
        std::optional<modACC::ActivationRecord> record;
        primary::DatabaseIncarnation own;
        primary::DatabaseIncarnation partner;
        const char* alarm;   // a piece of the partner's alarm; nullptr: none
        const char* since;   // what it says the writes may differ since
        bool offers;         // the step-down owed, stored and offered
        const char* logged;  // a function-log line; nullptr: none asked for
    };
    const primary::DatabaseIncarnation tookOver = database("READ WRITE", kTakenOver, 600, 86400);
    const primary::DatabaseIncarnation oldOne = database("READ WRITE", kOld, 86400, 86400);
    const primary::DatabaseIncarnation byHand = database("READ WRITE", kByHand, 60, 60);
    const char* takeoverSince =
        "Writes may differ since 2026-12-14 11:00:00 (this host's takeover)";
    const char* partnerSince =
        "Writes may differ since 2026-12-14 11:00:00 (the partner's database's incarnation began";
    const Case cases[] = {
        // The old primary restarted with its database open while this host holds the address.
        {"took over, the partner opened since the activation", true, 0, takeover(), tookOver,
         database("READ WRITE", kOld, 90000, 120), kOrders, takeoverSince, true, nullptr},
        // The instance that ran when this host took over: it stepped down on "SWITCH", its
        // database left open, which is raised on its own.
        {"took over, the partner's instance older than the activation", true, 0, takeover(),
         tookOver, database("READ WRITE", kOld, 90000, 3600), nullptr, nullptr, false,
         "taken for an old primary"},
        // A "SWITCH" the old primary dropped: it kept the address, this host was refused it.
        {"took over, refused the address the partner holds", false, 1, takeover(), tookOver,
         database("READ WRITE", kOld, 90000, 3600), kOrders, takeoverSince, true, nullptr},
        {"took over, two holders", true, 1, takeover(), tookOver,
         database("READ WRITE", kOld, 90000, 3600), kOrders, takeoverSince, true, nullptr},
        // The partner's DBA opened its old database with RESETLOGS by hand: its change is higher.
        {"took over, the partner opened with RESETLOGS since", true, 0, takeover(), tookOver,
         byHand, kNeither, takeoverSince, false, nullptr},
        {"no takeover stored (activated outside the program)", true, 0, std::nullopt, tookOver,
         database("READ WRITE", kOld, 90000, 120), kNeither,
         "Writes may differ since 2026-12-14 11:00:00 (this database's incarnation began", false,
         nullptr},
        {"the stored takeover began another incarnation", true, 0, takeover(1500), tookOver,
         database("READ WRITE", kOld, 90000, 120), "began the incarnation of change 1500", nullptr,
         false, nullptr},
        {"the stored takeover was from another partner", true, 0, takeover(kTakenOver, "192.0.2.9"),
         tookOver, database("READ WRITE", kOld, 90000, 120), "was from 192.0.2.9",
         "Writes may differ since 2026-12-14 11:00:00 (this database's incarnation began", false,
         nullptr},
        {"the same incarnation", true, 0, takeover(), tookOver,
         database("READ WRITE", kTakenOver, 600, 60), "both databases are in one incarnation",
         "cannot be told", false, nullptr},
        // This host is the old primary, restarted with its role set back by hand.
        {"the old primary, the partner took over from it", true, 0, std::nullopt, oldOne,
         database("READ WRITE", kTakenOver, 600, 600), kNeither, partnerSince, false, nullptr},
        // This host is the old primary opened with RESETLOGS by hand; a takeover it once stored
        // is of its database's earlier incarnation.
        {"the old primary opened with RESETLOGS by hand", true, 0, takeover(kOld), byHand,
         database("READ WRITE", kTakenOver, 600, 600), kNeither, partnerSince, false, nullptr},
        {"the partner mounted", true, 0, takeover(), tookOver, database("MOUNTED", kOld, 9000, 60),
         nullptr, nullptr, false, nullptr},
        {"the partner read only", true, 0, takeover(), tookOver,
         database("READ ONLY", kOld, 9000, 60), nullptr, nullptr, false, nullptr},
        {"the partner stopped", true, 0, takeover(), tookOver,
         noAnswer(true, "ORA-12514: TNS:listener does not currently know of service"), nullptr,
         nullptr, false, nullptr},
        {"the partner cut off", true, 0, takeover(), tookOver,
         noAnswer(false, "ORA-12170: TNS:Connect timeout occurred"), nullptr, nullptr, false,
         nullptr},
        {"the partner's ages unreadable", true, 0, takeover(), tookOver,
         [] {
             primary::DatabaseIncarnation seen = database("READ WRITE", kOld, 0, 0);
             seen.secondsSinceStartup.reset();
             return seen;
         }(),
         nullptr, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arping(0);
        holdAddress(c.holds);
        modACC::forgetClusterAddressState();
        modACC::setOpenModeReader([this] { return ownMode; });
        modACC::storeStepDownOwed(QString());
        modACC::storeActivationRecord(c.record);
        state().T_STEPDOWN.setEnabled(false);
        RoleState::reset();
        alarms.clear();
        arping(c.arping);
        engine.incarnations = {{"LOCAL", c.own}, {"REMOTE", c.partner}};
        state().Text1.setText(QString());

        minute();
        const QStringList partnerAlarms = alarmsOf(kPartnerSign);
        // A partner taken for an old primary that stepped down: its database still open.
        const QStringList openAlarms = alarmsOf("!!! OLD PRIMARY'S DATABASE OPEN: ");
        const bool oldOpen = c.logged != nullptr;
        EXPECT_EQ(openAlarms.size(), oldOpen ? 1 : 0) << alarms.join('\n').toStdString();
        // The address's sign raises its own alarm first where another host answers for it.
        EXPECT_EQ(alarms.size(), (c.arping == 1 ? 1 : 0) + (c.alarm ? 1 : 0) + (oldOpen ? 1 : 0))
            << alarms.join('\n').toStdString();
        if (c.alarm) {
            ASSERT_EQ(partnerAlarms.size(), 1) << alarms.join('\n').toStdString();
            EXPECT_TRUE(partnerAlarms[0].startsWith("Two primaries !!!|"));
            EXPECT_TRUE(partnerAlarms[0].contains(c.alarm)) << partnerAlarms[0].toStdString();
            if (c.since) {
                EXPECT_TRUE(partnerAlarms[0].contains(c.since)) << partnerAlarms[0].toStdString();
            }
            EXPECT_TRUE(RoleState::nextStep().startsWith("two primaries: find which database"))
                << RoleState::nextStep().toStdString();
        } else {
            EXPECT_TRUE(partnerAlarms.isEmpty()) << alarms.join('\n').toStdString();
        }
        EXPECT_EQ(offering(), c.offers);
        EXPECT_EQ(modACC::stepDownOwed(), c.offers ? kPartner : QString());
        if (c.logged) {
            EXPECT_TRUE(state().Text1.text().contains(c.logged));
        }
        // A second minute in the same state raises nothing more.
        const qsizetype raised = alarms.size();
        minute();
        EXPECT_EQ(alarms.size(), raised);
    }
}

// The rule holds over a restart of either program: the takeover and the last delivered offer
// are stored. Restarted after the offer was delivered, this host still counts the partner's
// instance that was told as an old primary that stepped down; an instance started since is a
// primary again. A partner restarted with a database opened with RESETLOGS by hand is raised,
// never told.
TEST_F(TwoPrimariesTest, TakeoverAndLastOfferOutliveARestartOfEitherProgram) {
    arping(0);
    modACC::storeActivationRecord(takeover());
    const primary::DatabaseIncarnation own = database("READ WRITE", kTakenOver, 600, 86400);
    engine.incarnations = {{"LOCAL", own}, {"REMOTE", database("READ WRITE", kOld, 90000, 120)}};
    restartProgram();
    minute();
    ASSERT_EQ(alarmsOf(kPartnerSign).size(), 1) << alarms.join('\n').toStdString();
    ASSERT_TRUE(offering());
    ASSERT_NO_FATAL_FAILURE(offerHeard());

    struct Step {
        const char* name;
        bool restartHere;
        primary::DatabaseIncarnation partner;
        bool raised;  // a new series with its alarm
        bool offers;
    };
    // Each step a minute after the one before; the told instance started 120 s before the offer.
    const Step steps[] = {
        {"this program restarted, the told instance", true,
         database("READ WRITE", kOld, 90000, 180), false, false},
        {"a minute later", false, database("READ WRITE", kOld, 90000, 240), false, false},
        {"this program restarted again", true, database("READ WRITE", kOld, 90000, 300), false,
         false},
        {"the partner restarted in the old incarnation", true,
         database("READ WRITE", kOld, 90000, 30), true, true},
        {"the partner restarted after a RESETLOGS by hand", true,
         database("READ WRITE", kByHand, 30, 30), true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clock.set(clock.now().addSecs(60));
        if (step.restartHere) restartProgram();
        modACC::storeStepDownOwed(QString());
        state().T_STEPDOWN.setEnabled(false);
        engine.incarnations["REMOTE"] = step.partner;
        alarms.clear();
        minute();
        EXPECT_EQ(alarmsOf(kPartnerSign).size(), step.raised ? 1 : 0)
            << alarms.join('\n').toStdString();
        EXPECT_EQ(offering(), step.offers);
        EXPECT_EQ(modACC::stepDownOwed(), step.offers ? kPartner : QString());
    }
}

// A step-down the check owed is withdrawn once the partner's database answers MOUNTED or READ
// ONLY (with or without apply), also after a restart of this program, while no other host
// answers for the cluster address: its row cleared, the offers stopped. A step-down owed since
// a takeover the old primary did not hear stays; so does one whose partner still answers for the
// address.
TEST_F(TwoPrimariesTest, StepDownOwedByTheCheckIsWithdrawnOnceThePartnerServesNoClients) {
    struct Case {
        const char* name;
        const char* partnerMode;
        bool restartHere;
        int arping;
        modACC::OwedFor owedFor;
        bool withdrawn;
    };
    const Case cases[] = {
        {"mounted", "MOUNTED", false, 0, modACC::OwedFor::TwoPrimaries, true},
        {"read only", "READ ONLY", false, 0, modACC::OwedFor::TwoPrimaries, true},
        {"read only with apply, after a restart", "READ ONLY WITH APPLY", true, 0,
         modACC::OwedFor::TwoPrimaries, true},
        {"mounted, still answering for the address", "MOUNTED", false, 1,
         modACC::OwedFor::TwoPrimaries, false},
        {"owed since a takeover the old primary did not hear", "MOUNTED", false, 0,
         modACC::OwedFor::Takeover, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arping(0);
        restartProgram();
        modACC::storeActivationRecord(takeover());
        engine.incarnations = {{"LOCAL", database("READ WRITE", kTakenOver, 600, 86400)},
                               {"REMOTE", database("READ WRITE", kOld, 90000, 120)}};
        if (c.owedFor == modACC::OwedFor::TwoPrimaries)
            minute();
        else
            modACC::storeStepDownOwed(kPartner, c.owedFor);
        ASSERT_EQ(modACC::stepDownOwed(), kPartner);
        if (c.restartHere) restartProgram();
        arping(c.arping);
        engine.incarnations["REMOTE"] = database(c.partnerMode, kOld, 90000, 120);
        minute();
        EXPECT_EQ(modACC::stepDownOwed(), c.withdrawn ? QString() : kPartner);
        if (c.withdrawn) {
            EXPECT_FALSE(offering());
            EXPECT_TRUE(functionLog()
                            .filter("withdrawn: the database of the partner 127.0.0.1 answers")
                            .size() >= 1);
        } else if (c.owedFor == modACC::OwedFor::TwoPrimaries) {
            EXPECT_TRUE(offering());
        }
    }
}

// Right before each offer the new primary checks the order's reason again, from both databases
// and its stored rows, not from what it learnt when the order was owed: whether the minute's
// check owed it, or a takeover stored it and a restart of this program resumed it. What the
// check finds in each state is its own table's (StepDownOrderTest); here, what the offer does
// with each verdict: it sends the order while the reason holds, nothing while the reason cannot
// be checked, and withdraws the order, stored so, once the reason is gone, raising two primaries
// where the partner's database is READ WRITE too.
TEST_F(TwoPrimariesTest, EachOfferChecksItsReasonAgainFirst) {
    struct Case {
        const char* name;
        primary::DatabaseIncarnation own;
        primary::DatabaseIncarnation partner;  // as it answers at the offer
        const char* sent;                      // nullptr: nothing sent
        bool owedAfter;                        // still owed, stored and offered
        bool raised;                           // two primaries raised by the withdrawal
        const char* logged;                    // a piece of the function log
    };
    const primary::DatabaseIncarnation tookOver = database("READ WRITE", kTakenOver, 600, 86400);
    const primary::DatabaseIncarnation oldOne = database("READ WRITE", kOld, 90000, 120);
    const Case cases[] = {
        {"the reason holds", tookOver, oldOne, "SWITCH;2000;1000", false, false,
         "\"SWITCH\" offered again to 127.0.0.1"},
        {"the reason cannot be checked", tookOver,
         noAnswer(false, "ORA-12170: TNS:Connect timeout occurred"), nullptr, true, false,
         "\"SWITCH\" not offered to 127.0.0.1 now, its reason cannot be checked: "},
        {"the reason is gone, the partner's database READ WRITE", tookOver,
         database("READ WRITE", kByHand, 60, 60), nullptr, false, true,
         "\"SWITCH\" owed to the partner 127.0.0.1 withdrawn: "},
        {"the reason is gone, the partner's database mounted", tookOver,
         database("MOUNTED", kTakenOver, 600, 60), nullptr, false, false,
         "\"SWITCH\" owed to the partner 127.0.0.1 withdrawn: "},
    };
    for (const Case& c : cases) {
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restarted ? ", this program restarted" : ""));
            // A minute apart: each row's lines are written, not summarised.
            clock.set(clock.now().addSecs(60));
            arping(0);
            restartProgram();
            modACC::storeActivationRecord(takeover());
            modACC::storeStepDownOwed(QString());
            modACC::ACC_Do("delete from CONFIG where VAR = 'STEPDOWN_TOLD'");
            state().T_STEPDOWN.setEnabled(false);
            if (restarted) {
                // Owed since a takeover the old primary did not hear, resumed by the load.
                modACC::storeStepDownOwed(kPartner, modACC::OwedFor::Takeover);
                restartWithLoad();
            } else {
                // Owed by the minute's check of two primaries.
                engine.incarnations = {{"LOCAL", tookOver}, {"REMOTE", oldOne}};
                minute();
                modACC::forgetClusterAddressState();
                modACC::setOpenModeReader([this] { return ownMode; });
            }
            ASSERT_TRUE(offering());
            ASSERT_EQ(modACC::stepDownOwed(), kPartner);
            engine.incarnations = {{"LOCAL", c.own}, {"REMOTE", c.partner}};
            alarms.clear();

            EXPECT_EQ(offerReceived(), QByteArray(c.sent ? c.sent : ""));
            EXPECT_EQ(modACC::stepDownOwed(), c.owedAfter ? kPartner : QString());
            EXPECT_EQ(offering(), c.owedAfter || c.sent);
            EXPECT_EQ(alarmsOf(kPartnerSign).size(), c.raised ? 1 : 0)
                << alarms.join('\n').toStdString();
            EXPECT_FALSE(functionLog().filter(c.logged).isEmpty())
                << functionLog().join('\n').toStdString();
            if (c.sent) {
                EXPECT_EQ(
                    alarms.filter("Old primary told to step down|\"SWITCH\" delivered").size(), 1)
                    << alarms.join('\n').toStdString();
            }
        }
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

// One series for both signs and both hosts' ways out of it. The primary that took over and holds
// the address raises it for an old primary restarted with its database open, offers the step-down
// until it is delivered, and counts that partner as stepped down from then on while its
// instance runs: no second alarm. An instance started after the offer is a primary again. The
// address's sign and the partner's keep one series going; a partner that gives no answer keeps
// it, and one whose database is no longer READ WRITE ends it, with its next step.
TEST_F(TwoPrimariesTest, OneSeriesUntilThePartnerStepsDownOrCloses) {
    arping(0);
    modACC::storeActivationRecord(takeover());
    const primary::DatabaseIncarnation own = database("READ WRITE", 2000, 600, 86400);
    engine.incarnations = {{"LOCAL", own}, {"REMOTE", database("READ WRITE", 1000, 90000, 120)}};
    minute();
    ASSERT_EQ(alarmsOf(kPartnerSign).size(), 1) << alarms.join('\n').toStdString();
    EXPECT_TRUE(alarms[0].contains(kOrders));
    EXPECT_TRUE(RoleState::nextStep().startsWith(
        "two primaries: find which database the clients write to (this host's, or that of the "
        "partner 127.0.0.1)"))
        << RoleState::nextStep().toStdString();
    EXPECT_EQ(errorLog().filter("frm_MAIN.keepClusterAddress() -  - 440:" + kPartnerSign).size(),
              1);
    ASSERT_TRUE(offering());

    // The old primary hears the offer; the tick after it asks again and finds the partner told.
    ASSERT_NO_FATAL_FAILURE(offerHeard());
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

// The old primary the partner took over from raises the alarm and waits: it never owes, offers
// or takes a step-down on its own, minute after minute; the series ends when it is told and
// releases the address.
TEST_F(TwoPrimariesTest, OlderPrimaryOnlyRaisesTheAlarm) {
    arping(0);
    engine.incarnations = {{"LOCAL", database("READ WRITE", 1000, 86400, 86400)},
                           {"REMOTE", database("READ WRITE", 2000, 600, 600)}};
    for (int i = 0; i < 3; ++i) minute();
    ASSERT_EQ(alarmsOf(kPartnerSign).size(), 1);
    EXPECT_TRUE(alarms[0].contains(kNeither));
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
