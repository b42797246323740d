#pragma once

#include <utility>
#include <vector>

#include <QString>

#include "setup/InstallFinish.h"

// The configuration database of one host of the pair, written as the setup's Finish writes it
// (the same rows, passwords scrambled), with the rows the pair sets differently after it.
namespace pairsetup {

using ConfigRows = std::vector<std::pair<QString, QString>>;

// Makes `database` a copy of `templateFile` holding the setup's rows for the primary or the
// mirror host, each row of `changes` replacing the setup's value. Returns what failed, or an
// empty text.
QString writeConfigDatabase(const QString& templateFile, const QString& database,
                            const InstallFinish::Values& values, bool mirror,
                            const ConfigRows& changes);

// The value of one CONFIG row of a database; empty when it cannot be read.
QString readConfigValue(const QString& database, const QString& key);

}  // namespace pairsetup
