#include "shared_state/RoleState.h"

#include "platform/Clock.h"

namespace RoleState {
namespace {

struct Held {
    QString role;
    QDateTime since;
    QString nextStep;
};

Held& held() {
    static Held state;
    return state;
}

}  // namespace

void applied(const QString& role) {
    Held& state = held();
    if (state.since.isValid() && state.role == role) return;
    state = Held{role, platform::clock().now(), QString()};
}

void setNextStep(const QString& text) { held().nextStep = text; }
QString nextStep() { return held().nextStep; }
QString role() { return held().role; }
QDateTime since() { return held().since; }

QString summary() {
    const Held& state = held();
    if (!state.since.isValid()) return QString();
    QString line = "This host is " +
                   (state.role.isEmpty() ? QStringLiteral("without a role") : state.role) +
                   " since " + state.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + ".";
    if (!state.nextStep.isEmpty()) line += " Next: " + state.nextStep;
    return line;
}

void reset() { held() = Held{}; }

}  // namespace RoleState
