#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "controller/StepDownOrder.h"
#include "shared_state/Globals.h"
#include "startup_config/modACC.h"
#include "tests/controller/ControllerFakes.h"
#include "tests/support/TestProgramFolder.h"

// Both hosts' checks of the step-down order, each with the stored rows of its own host: the
// sender's before each offer, the receiver's when the order arrives. Whatever a sender does (an
// offer armed before its reason went, a program of an earlier version), a stale order ends
// nothing, and the outcome does not depend on which host's offer comes first.
namespace {

using primary::DatabaseIncarnation;
using Verdict = stepdown::OwedCheck::Verdict;

// The incarnations of one origin: the old primary's (W), the new primary's activation from it
// (X), a RESETLOGS by hand from W (Z), and a failover back from X (Y).
constexpr qint64 kW = 1000;
constexpr qint64 kX = 2000;
constexpr qint64 kZ = 3000;
constexpr qint64 kY = 4000;

// One host: its address, what its database answers, the takeover it stored, and its role.
struct Host {
    const char* address;
    DatabaseIncarnation database;
    std::optional<modACC::ActivationRecord> record;
    QString role = "PRIMARY";
};

const char* const kNewPrimary = "192.0.2.2";  // B: took over from A
const char* const kOldPrimary = "192.0.2.1";  // A

modACC::ActivationRecord activation(qint64 began, qint64 ended, const char* from) {
    return {began, ended, "2026-12-14 11:00:00", from};
}

class StepDownOrderTest : public ::testing::Test {
  protected:
    StepDownOrderTest() {
        folder.addConfigDatabase("host1_ORCL.mdb");
        g::ConfigFile = "host1_ORCL.mdb";
        modACC::ACC_Connect();
    }
    ~StepDownOrderTest() override { modACC::storeActivationRecord(std::nullopt); }

    // Acts as `host`, whose partner is `partner`: its stored rows and its settings.
    static void actAs(const Host& host, const Host& partner) {
        g::Config.LOCAL_IP = host.address;
        g::Config.REMOTE_IP = partner.address;
        ASSERT_TRUE(modACC::storeActivationRecord(host.record));
    }

    TestProgramFolder folder;
};

}  // namespace

// The text of the order on the link, and what the receiver takes for one.
TEST_F(StepDownOrderTest, OrderNamesBothIncarnationsAndNothingElseIsTakenForOne) {
    EXPECT_EQ(stepdown::message({kX, kW}), "SWITCH;2000;1000");
    const struct {
        const char* text;
        bool isOrder;
        std::optional<std::pair<qint64, qint64>> parsed;
    } cases[] = {
        {"SWITCH;2000;1000", true, std::pair<qint64, qint64>{kX, kW}},
        {"SWITCH", true, std::nullopt},
        {"SWITCH;", true, std::nullopt},
        {"SWITCH;2000", true, std::nullopt},
        {"SWITCH;2000;1000;", true, std::nullopt},
        {"SWITCH;2000;x", true, std::nullopt},
        {"SWITCH;2000;0", true, std::nullopt},
        {"SWITCH;+2000;1000", true, std::nullopt},
        {"SWITCH; 2000;1000", true, std::nullopt},
        {"SWITCH;99999999999999999999999;1000", true, std::nullopt},
        {"SWITCH\n", false, std::nullopt},
        {"switch;2000;1000", false, std::nullopt},
        {"SWITCHES", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stepdown::isOrder(c.text), c.isOrder);
        const std::optional<stepdown::Order> order = stepdown::parse(c.text);
        ASSERT_EQ(order.has_value(), c.parsed.has_value());
        if (order) {
            EXPECT_EQ(order->senderChange, c.parsed->first);
            EXPECT_EQ(order->endedChange, c.parsed->second);
        }
    }
}

// The sender's check right before each offer, one verdict for each state of the two databases
// and this host's stored takeover: the order goes while the rule holds (the partner's database
// still in the incarnation this host's takeover ended, or down), nothing goes while either
// database gives no answer or this host's does not serve, and the order is withdrawn once its
// reason is gone. This host (B) took over from the partner (A): its takeover began X, ending W.
TEST_F(StepDownOrderTest, SendersCheckGivesOneVerdictForEachStateOfBothDatabases) {
    const std::optional<modACC::ActivationRecord> tookOver = activation(kX, kW, kOldPrimary);
    const struct {
        const char* name;
        DatabaseIncarnation own;
        std::optional<modACC::ActivationRecord> record;
        DatabaseIncarnation partner;
        Verdict verdict;
        const char* why;  // a piece of what was found
    } cases[] = {
        {"nothing changed: the partner's database open in W", openIn(kX), tookOver, openIn(kW),
         Verdict::Holds,
         "the partner's database is still in the incarnation of change 1000, which this host's "
         "takeover at 2026-12-14 11:00:00 ended"},
        {"the partner's database mounted in W", openIn(kX), tookOver, openIn(kW, "MOUNTED"),
         Verdict::Holds, "is still in the incarnation of change 1000"},
        {"the partner's database down", openIn(kX), tookOver, silent(true), Verdict::Holds,
         "the partner's database is not open (ORA-01034: ORACLE not available): it serves no "
         "clients"},
        {"the partner's database reopened with RESETLOGS by hand", openIn(kX), tookOver, openIn(kZ),
         Verdict::NoLongerHolds,
         "this host's takeover at 2026-12-14 11:00:00 ended the incarnation of change 1000, which "
         "the partner's database is no longer in (it is in the incarnation of change 3000"},
        {"the partner rebuilt as a standby of this host", openIn(kX), tookOver,
         openIn(kX, "MOUNTED"), Verdict::NoLongerHolds, "both databases are in one incarnation"},
        {"the partner failed over and ends this host's incarnation", openIn(kX), tookOver,
         openIn(kY), Verdict::NoLongerHolds, "(it is in the incarnation of change 4000"},
        {"the partner's database gives no answer", openIn(kX), tookOver, silent(false),
         Verdict::CannotCheck,
         "the partner's database gives no answer (no answer within the time limit)"},
        {"this host's database gives no answer", silent(false), tookOver, openIn(kW),
         Verdict::CannotCheck, "this host's database gives no incarnation"},
        {"this host's database mounted", openIn(kX, "MOUNTED"), tookOver, openIn(kW),
         Verdict::CannotCheck, "answers \"MOUNTED\", not READ WRITE"},
        {"this host's database opened with RESETLOGS by hand", openIn(kZ), tookOver, openIn(kW),
         Verdict::NoLongerHolds,
         "this host does not know it took over from the partner (the activation this host's "
         "takeover stored (at 2026-12-14 11:00:00) began the incarnation of change 2000, not this "
         "database's)"},
        {"no takeover stored (activated outside the program)", openIn(kX), std::nullopt, openIn(kW),
         Verdict::NoLongerHolds,
         "no activation of this database by this host's takeover is stored"},
        {"the stored takeover was from another partner", openIn(kX),
         activation(kX, kW, "192.0.2.9"), openIn(kW), Verdict::NoLongerHolds,
         "was from 192.0.2.9, not from the partner 192.0.2.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        actAs(Host{kNewPrimary, c.own, c.record}, Host{kOldPrimary, c.partner, std::nullopt});
        const stepdown::OwedCheck check = stepdown::checkOwed(c.own, c.partner);
        EXPECT_EQ(check.verdict, c.verdict) << check.why.toStdString();
        EXPECT_TRUE(check.why.contains(c.why)) << check.why.toStdString();
        if (c.verdict == Verdict::Holds) {
            EXPECT_EQ(stepdown::message(check.order), "SWITCH;2000;1000");
        }
    }
}

// The new primary B owes the old primary A a step-down (its takeover ended W), and delivers it
// whatever its check before the offer says (as a sender of an earlier version would): each
// host's receiver decides alone on each order it gets, from its own database and stored rows.
// Where both hold an order (A failed over from B since), the outcome is the same whichever offer
// comes first: the primary of the newer incarnation keeps its role.
TEST_F(StepDownOrderTest, StaleOrderEndsNothingWhicheverOfferComesFirst) {
    struct Case {
        const char* name;
        Host b;
        Host a;
        // Whether A owes B an order too (it failed over from B since, its database open).
        bool aOffers;
        // Who stays PRIMARY once every order went out, in either order.
        bool bPrimary;
        bool aPrimary;
    };
    const Host b{kNewPrimary, openIn(kX), activation(kX, kW, kOldPrimary)};
    const auto a = [](DatabaseIncarnation database,
                      std::optional<modACC::ActivationRecord> record = std::nullopt,
                      const char* role = "PRIMARY") {
        return Host{kOldPrimary, std::move(database), std::move(record), role};
    };
    const Case cases[] = {
        {"nothing: the old primary's database open in W", b, a(openIn(kW)), false, true, false},
        {"the old primary's database mounted in W", b, a(openIn(kW, "MOUNTED")), false, true,
         false},
        {"the partner's database reopened with RESETLOGS by hand", b, a(openIn(kZ)), false, true,
         true},
        {"the partner rebuilt as a standby of this host", b,
         a(openIn(kX, "MOUNTED"), std::nullopt, "MIRROR"), false, true, false},
        {"the partner rebuilt, its role set PRIMARY by hand", b, a(openIn(kX, "MOUNTED")), false,
         true, true},
        {"the partner failed over and now ends this host's incarnation", b,
         a(openIn(kY), activation(kY, kX, kNewPrimary)), true, false, true},
        {"the partner's database does not answer (an old primary's, silent)", b, a(silent(false)),
         false, true, false},
        {"the partner's database down (an old primary's)", b, a(silent(true)), false, true, false},
        {"the partner failed over, its database down since", b,
         a(silent(true), activation(kY, kX, kNewPrimary)), false, true, true},
        {"this host's own database does not answer", Host{kNewPrimary, silent(false), b.record},
         a(openIn(kW)), false, true, false},
    };
    for (const Case& c : cases) {
        for (const bool bFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (bFirst ? ", B's offer first" : ", A's first"));
            std::map<const char*, QString> roles = {{kNewPrimary, c.b.role},
                                                    {kOldPrimary, c.a.role}};
            std::vector<std::pair<const Host*, const Host*>> offers;
            offers.emplace_back(&c.b, &c.a);
            if (c.aOffers) offers.emplace_back(&c.a, &c.b);
            if (!bFirst) std::swap(offers.front(), offers.back());
            for (const auto& [sender, receiver] : offers) {
                // A host that stepped down offers nothing.
                if (roles[sender->address] != "PRIMARY") continue;
                const QString order = stepdown::message(
                    {sender->record->resetlogsChange, sender->record->priorResetlogsChange});
                if (roles[receiver->address] != "PRIMARY") continue;
                actAs(*receiver, *sender);
                const stepdown::ReceivedCheck received =
                    stepdown::checkReceived(order, receiver->database);
                if (received.obeyed) roles[receiver->address] = "MIRROR";
            }
            EXPECT_EQ(roles[kNewPrimary], c.bPrimary ? "PRIMARY" : "MIRROR");
            EXPECT_EQ(roles[kOldPrimary], c.aPrimary ? "PRIMARY" : "MIRROR");
        }
    }
}
