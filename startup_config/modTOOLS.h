#pragma once

#include <QString>

// Small services many jobs lean on: the busy marker that keeps the long jobs apart.
namespace modTOOLS {

// Claims the busy marker (the caption of lbl_PROCESS) for `name`. True means busy: another
// job holds it and nothing changed. The test and the claim are not separated by any event
// processing, so no other event can claim it in between.
bool check_active(const QString& name);
// Empties the busy marker, whoever holds it.
void uncheck_active(const QString& name);

}  // namespace modTOOLS
