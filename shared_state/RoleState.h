#pragma once

#include <QDateTime>
#include <QString>

// This host's role as it was last applied, since when it holds it, and what the operator must
// do next after a role change the program could not settle on its own. The status pages show
// it at their top.
namespace RoleState {

// Called by every role stage. A role other than the one applied before starts its "since" now
// and drops the step asked for under the old role.
void applied(const QString& role);
// What the operator must do next; empty when nothing is asked.
void setNextStep(const QString& text);
QString nextStep();
// The role last applied and since when (invalid before the first).
QString role();
QDateTime since();
// One line for the status pages: "<role> since <time>." and the next step, if any; empty
// before the first role was applied.
QString summary();
// Forgets everything (tests).
void reset();

}  // namespace RoleState
