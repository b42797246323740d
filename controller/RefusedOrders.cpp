#include "controller/RefusedOrders.h"

#include <optional>
#include <utility>

#include <QObject>
#include <QPointer>

#include "controller/StepDownOrder.h"
#include "platform/Clock.h"
#include "platform/Deadline.h"
#include "platform/EventPump.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"

namespace RefusedOrders {

std::function<primary::DatabaseIncarnation()> ownIncarnation = [] {
    return primary::database_incarnation(QStringLiteral("LOCAL"));
};
std::function<primary::DatabaseIncarnation()> partnerIncarnation = [] {
    return primary::database_incarnation(QStringLiteral("REMOTE"));
};

namespace {

const QString kPrimaryArrivalName = QStringLiteral("frm_MAIN.wsPRIMARY_DataArrival()");

bool isPrimary() { return g::Config.ROLE == QLatin1String("PRIMARY"); }

QString ordersText(qint64 count) {
    return QString::number(count) + (count == 1 ? " order" : " orders");
}

// Why an order was refused, in words the same for every order refused for it: its lines' kind.
QString refusalReason(const QString& order) {
    return stepdown::parse(order) ? QStringLiteral("ends another incarnation")
                                  : QStringLiteral("names no incarnation");
}

// The orders of one verdict that were refused: how many, and the first and the last of them.
struct RefusedBatch {
    qsizetype count = 0;
    stepdown::ReceivedCheck first;
    QString firstReason;
    stepdown::ReceivedCheck last;
    QString lastReason;
};

// The verdicts on the orders judged together: the first obeyed, how many more would be, and the
// refused ones.
struct BatchVerdicts {
    std::optional<stepdown::ReceivedCheck> obeyed;
    qsizetype alsoObeyed = 0;
    RefusedBatch refused;
};

BatchVerdicts judge(const QStringList& orders, const primary::DatabaseIncarnation& own) {
    BatchVerdicts verdicts;
    for (const QString& order : orders) {
        stepdown::ReceivedCheck check = stepdown::checkReceived(order, own);
        if (check.obeyed) {
            if (verdicts.obeyed)
                ++verdicts.alsoObeyed;
            else
                verdicts.obeyed = std::move(check);
            continue;
        }
        RefusedBatch& refused = verdicts.refused;
        refused.last = std::move(check);
        refused.lastReason = refusalReason(order);
        if (refused.count++ == 0) {
            refused.first = refused.last;
            refused.firstReason = refused.lastReason;
        }
    }
    return verdicts;
}

// Orders refused since the partner's database was last asked: how many, and the last one.
struct Refusals {
    qint64 count = 0;
    QString why;
    QString reason;
};

QString refusedText(const Refusals& refused) {
    QString text =
        "\"SWITCH\" from the partner " + g::Config.REMOTE_IP + " refused: " + refused.why;
    if (refused.count > 1)
        text += " (the last of " + ordersText(refused.count) + " refused since the partner's " +
                "database was last asked)";
    return text;
}

QString partnerAnswer(const primary::DatabaseIncarnation& partner) {
    if (partner.answered)
        return "answers \"" + printable(partner.openMode) + "\" now, not READ WRITE";
    return (partner.notOpen ? "is not open now (" : "gives no answer now (") + partner.said + ")";
}

// The reads of one database, started at most once in `spacingMs` of the program's clock: a read
// asked for sooner is put off, and `due` runs at the first moment one is allowed again.
class SpacedReads {
  public:
    SpacedReads(qint64 spacingMs, std::function<void()> due)
        : spacingMs_(spacingMs), later_(nullptr, std::move(due)) {}

    // True when a read may start now, which counts as its start; otherwise it is put off.
    bool startNow() {
        const qint64 now = platform::clock().elapsedMs();
        if (lastAt_ && now < *lastAt_ + spacingMs_) {
            putOff();
            return false;
        }
        lastAt_ = now;
        return true;
    }
    // The next read is due at the first moment allowed.
    void putOff() {
        if (lastAt_) later_.runAt(*lastAt_ + spacingMs_);
    }

  private:
    qint64 spacingMs_;
    // When the last read began, on the clock's elapsed time; none since the start.
    std::optional<qint64> lastAt_;
    platform::Deadline later_;
};

// The verdicts and reports of the orders of one main window state.
class Verdicts final : public QObject {
  public:
    explicit Verdicts(QObject* parent)
        : QObject(parent),
          ownReads_(kOwnReadSpacingMs, [this] { judgeWaiting(); }),
          partnerReads_(kPartnerReadSpacingMs, [this] { decide(false); }) {}

    void take(const QStringList& orders, std::function<void()> stepDown);
    qsizetype waiting() const { return waiting_.size(); }

  private:
    void judgeWaiting();
    void report(const BatchVerdicts& verdicts);
    void ignoreWaiting(qsizetype count);
    void afterVerdict();
    void noteRefused(const RefusedBatch& batch, bool againstAnAnswer);
    void queueDecision(bool mayWaitForVerdicts);
    void decide(bool mayWaitForVerdicts);
    bool steppedDownBefore();
    void reportRefusals(const Refusals& refused, const primary::DatabaseIncarnation& partner);

    std::function<void()> stepDown_;

    // Orders that name an incarnation and wait for the next read of this host's database.
    QStringList waiting_;
    bool judging_ = false;
    SpacedReads ownReads_;

    Refusals refusals_;
    SpacedReads partnerReads_;
    bool decisionQueued_ = false;
    bool queuedMayWait_ = true;
    // A decision put off until the orders waiting then are judged: it waits for no later ones.
    bool decideAfterNextVerdict_ = false;
};

void Verdicts::take(const QStringList& orders, std::function<void()> stepDown) {
    stepDown_ = std::move(stepDown);
    QStringList unnamed;
    for (const QString& order : orders) (stepdown::parse(order) ? waiting_ : unnamed) << order;
    if (!unnamed.isEmpty()) {
        // Refused whatever this host's database answers.
        noteRefused(judge(unnamed, {}).refused, false);
        queueDecision(true);
    }
    judgeWaiting();
}

// Judges the orders waiting against one answer of this host's database, at once or at the next
// read allowed. Orders that come during the read (the program serves events while it waits)
// wait for the read after it.
void Verdicts::judgeWaiting() {
    if (judging_ || waiting_.isEmpty()) return;
    if (!isPrimary()) {
        ignoreWaiting(std::exchange(waiting_, QStringList()).size());
        return;
    }
    if (!ownReads_.startNow()) return;
    const QStringList orders = std::exchange(waiting_, QStringList());
    primary::DatabaseIncarnation own;
    judging_ = true;
    trapStep(kPrimaryArrivalName, [&own] { own = ownIncarnation(); });
    judging_ = false;
    if (!waiting_.isEmpty()) ownReads_.putOff();
    if (!isPrimary()) {
        ignoreWaiting(orders.size());
        return;
    }
    report(judge(orders, own));
}

// Orders judged on a host that is no longer the primary (it stepped down meanwhile, or its role
// was changed): it has nothing to give up.
void Verdicts::ignoreWaiting(qsizetype count) {
    modLOG::LOG_FUNC(ordersText(count) + " ignored: ROLE is " + g::Config.ROLE,
                     QStringLiteral("SWITCH ignored"));
    afterVerdict();
}

// The refusals put off for the verdict just given are decided now; the verdict's own may wait
// once for the orders that came during its read.
void Verdicts::afterVerdict() {
    const bool putOff = std::exchange(decideAfterNextVerdict_, false);
    if (refusals_.count > 0) queueDecision(!putOff);
}

void Verdicts::report(const BatchVerdicts& verdicts) {
    if (verdicts.refused.count > 0) noteRefused(verdicts.refused, true);
    afterVerdict();
    if (!verdicts.obeyed) return;
    // The others that end it too are carried out by the one step-down.
    modLOG::LOG_FUNC("\"SWITCH\" from " + g::Config.REMOTE_IP + " obeyed: " + verdicts.obeyed->why +
                     (verdicts.alsoObeyed > 0 ? " (with it " + ordersText(verdicts.alsoObeyed) +
                                                    " that waited together and end it too)"
                                              : QString()));
    if (stepDown_) trapStep(kPrimaryArrivalName, stepDown_);
}

// One function-log line for the refused orders of one verdict, however many: the first, and with
// their count the last of the others. The partner's database is asked for all of them later.
void Verdicts::noteRefused(const RefusedBatch& batch, bool againstAnAnswer) {
    QString line = "\"SWITCH\" from " + g::Config.REMOTE_IP + " refused: " + batch.first.why;
    if (batch.count > 1)
        line += "; with it " + ordersText(batch.count - 1) + " that waited together, " +
                (againstAnAnswer
                     ? QStringLiteral("refused against the same answer of this host's database")
                     : QStringLiteral("naming none either")) +
                ", the last: " + batch.last.why;
    modLOG::LOG_FUNC(line, "SWITCH refused: " + batch.firstReason);
    refusals_.count += batch.count;
    refusals_.why = batch.last.why;
    refusals_.reason = batch.lastReason;
}

// The decision on the refusals, once the program's waits are over. `mayWaitForVerdicts`: it waits
// for the verdict on the orders waiting then, which may make this host step down.
void Verdicts::queueDecision(bool mayWaitForVerdicts) {
    if (decisionQueued_) {
        queuedMayWait_ = queuedMayWait_ && mayWaitForVerdicts;
        return;
    }
    decisionQueued_ = true;
    queuedMayWait_ = mayWaitForVerdicts;
    platform::whenWaitsEnd(this, [this] {
        decisionQueued_ = false;
        decide(queuedMayWait_);
    });
}

void Verdicts::decide(bool mayWaitForVerdicts) {
    if (refusals_.count == 0) return;
    // The partner's database is asked outside every other handler's wait, which its read would
    // hold.
    if (platform::insideWait()) {
        queueDecision(mayWaitForVerdicts);
        return;
    }
    if (steppedDownBefore()) return;
    if (mayWaitForVerdicts && (judging_ || !waiting_.isEmpty())) {
        decideAfterNextVerdict_ = true;
        return;
    }
    if (!partnerReads_.startNow()) return;
    const Refusals refused = std::exchange(refusals_, Refusals());
    primary::DatabaseIncarnation partner;
    trapStep(kPrimaryArrivalName, [&partner] { partner = partnerIncarnation(); });
    // An order obeyed while the partner's database was asked.
    if (!isPrimary()) {
        refusals_.count += refused.count;
        steppedDownBefore();
        return;
    }
    reportRefusals(refused, partner);
}

// A host that stepped down has no second primary beside it: the refusals counted until then get
// one line.
bool Verdicts::steppedDownBefore() {
    if (isPrimary()) return false;
    modLOG::LOG_FUNC(ordersText(refusals_.count) + " refused from " + g::Config.REMOTE_IP +
                         " before this host stepped down: no second primary",
                     QStringLiteral("SWITCH refused before the step-down"));
    refusals_ = Refusals();
    return true;
}

void Verdicts::reportRefusals(const Refusals& refused,
                              const primary::DatabaseIncarnation& partner) {
    if (!partner.answered || partner.openMode != QLatin1String("READ WRITE")) {
        logRepeatedError(
            kPrimaryArrivalName, dxerr::kUnexpected,
            refusedText(refused) + ". The partner's database " + partnerAnswer(partner) +
                ": no second primary is seen. This host " + g::Config.LOCAL_IP +
                " stays PRIMARY; should the partner's database open READ WRITE, the minute check "
                "of the cluster address (frm_MAIN.keepClusterAddress()) raises two primaries "
                "while this host's database serves READ WRITE.",
            "SWITCH refused, no second primary: " + refused.reason);
        return;
    }
    const QString text = "!!! TWO PRIMARIES: " + refusedText(refused) +
                         ". The partner's database answers READ WRITE in " +
                         stepdown::incarnationOf(partner.resetlogsChange) + ". This host " +
                         g::Config.LOCAL_IP +
                         " stays PRIMARY, and neither host steps down on its own. Find which "
                         "database the clients write to, keep it, and stop the program and the "
                         "database of the other primary !!!";
    modACC::raiseTwoPrimaries(modACC::TwoPrimariesSign::Partner, kPrimaryArrivalName, text,
                              "the partner " + g::Config.REMOTE_IP);
}

// The verdicts of the main window state in use: a state that is gone took its own with it.
Verdicts& verdicts() {
    static QPointer<Verdicts> current;
    frm_MAIN_State& main = mainState();
    if (!current || current->parent() != &main) current = new Verdicts(&main);
    return *current;
}

}  // namespace

void take(const QStringList& orders, std::function<void()> stepDown) {
    verdicts().take(orders, std::move(stepDown));
}

qsizetype waitingForVerdict() { return verdicts().waiting(); }

}  // namespace RefusedOrders
