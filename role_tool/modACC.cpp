#include "role_tool/modACC.h"

#include <sqlite3.h>

#include "platform/OperatorPrompt.h"
#include "role_tool/frm_MAIN.h"
#include "startup_config/ErrorLine.h"

namespace flipwell::modACC {

std::shared_ptr<SqliteDb> CfgConnection = std::make_shared<SqliteDb>();

namespace {

QString describeCurrentException() {
    try {
        throw;
    } catch (const DxError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Undoes whatever the open transaction changed; without one (the begin itself failed) there is
// nothing to undo.
void rollback(SqliteDb& db) {
    if (!db.isOpen() || sqlite3_get_autocommit(db.handle())) return;
    try {
        db.exec(QStringLiteral("rollback"));
    } catch (const DxError&) {
        // SQLite has already rolled back on its own (after an I/O error or a full disk).
    }
}

}  // namespace

void ACC_Connect(const QString& fullPath) {
    CfgConnection = std::make_shared<SqliteDb>();
    CfgConnection->open(fullPath);
}

std::shared_ptr<AccRecordset> ACC_RS_FILL(const QString& query, const QVariantList& params) {
    auto result = std::make_shared<AccRecordset>();
    try {
        result->open(CfgConnection, query, params);
    } catch (const DxError&) {
        // The caller sees a result without rows; the tool keeps no log to write this to.
    }
    return result;
}

bool ACC_Do(const QList<Statement>& statements) {
    const std::shared_ptr<SqliteDb> db = CfgConnection;
    try {
        // Immediate: the write lock is taken (or waited for) before the first statement, so a
        // concurrent writer cannot make the transaction fail half-way through.
        db->exec(QStringLiteral("begin immediate"));
        for (const Statement& statement : statements) db->exec(statement.sql, statement.params);
        db->exec(QStringLiteral("commit"));
        return true;
    } catch (...) {
        const QString text = describeCurrentException();
        rollback(*db);
        platform::operatorPrompt().inform(text, kTitle, platform::OperatorPrompt::Icon::None);
        return false;
    }
}

}  // namespace flipwell::modACC
