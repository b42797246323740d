#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QVariantList>

#include "startup_config/AccRecordset.h"
#include "startup_config/SqliteDb.h"

// The tool's own configuration-database operations. Unlike the main program's they write no
// logs: opening failures reach the caller, and failing statements are shown to the operator.
namespace flipwell::modACC {

// The connection of the last flip; every ACC_Connect replaces it.
extern std::shared_ptr<SqliteDb> CfgConnection;

// One statement with its values, bound to its "?" placeholders.
struct Statement {
    QString sql;
    QVariantList params;
};

// Opens the configuration database at `fullPath` (an existing file only; nothing is created).
// Throws DxError when it cannot be opened or is no database.
void ACC_Connect(const QString& fullPath);

// Runs a query on the connection. A query that cannot run gives a result holding no rows.
std::shared_ptr<AccRecordset> ACC_RS_FILL(const QString& query, const QVariantList& params = {});

// Runs the statements in one transaction, so that either all of them change the database or
// none does. On a failure the transaction is rolled back, the error's text is shown to the
// operator and the result is false.
bool ACC_Do(const QList<Statement>& statements);

}  // namespace flipwell::modACC
