#include "startup_config/modACC.h"

#include <QRegularExpression>

#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modLOG.h"

namespace modACC {

std::shared_ptr<SqliteDb> CfgConnection = std::make_shared<SqliteDb>();
std::shared_ptr<AccRecordset> CfgRecordset;

namespace {

QString sqlLiteral(const QVariant& value) {
    if (value.isNull()) return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::QString)
        return "'" + value.toString().replace('\'', "''") + "'";
    return value.toString();
}

// Fills each "?" outside quotes with its value, for the log.
QString withValues(const QString& statement, const QVariantList& params) {
    QString out;
    bool inQuote = false;
    int next = 0;
    for (const QChar c : statement) {
        if (c == '\'') inQuote = !inQuote;
        if (c == '?' && !inQuote && next < params.size()) {
            out += sqlLiteral(params[next++]);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

QString statementForLog(const QString& statement, const QVariantList& params) {
    const QString text = withValues(statement, params);
    static const QRegularExpression literal(QStringLiteral("'(?:[^']|'')*'"));
    static const QRegularExpression secretKey(QStringLiteral("^'[A-Za-z0-9_.]*PASS'$"),
                                              QRegularExpression::CaseInsensitiveOption);
    bool touchesSecret = false;
    for (auto it = literal.globalMatch(text); it.hasNext();)
        if (secretKey.match(it.next().captured()).hasMatch()) touchesSecret = true;
    if (!touchesSecret) return text;

    QString masked;
    qsizetype last = 0;
    for (auto it = literal.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        masked += text.mid(last, m.capturedStart() - last);
        masked += secretKey.match(m.captured()).hasMatch() ? m.captured() : QStringLiteral("'***'");
        last = m.capturedEnd();
    }
    masked += text.mid(last);
    // A value given unquoted (a number) next to a password key is masked as well.
    static const QRegularExpression bareValue(
        QStringLiteral("((?:values\\s*\\(|,|=)\\s*)(-?\\d+(?:\\.\\d+)?)"),
        QRegularExpression::CaseInsensitiveOption);
    masked.replace(bareValue, QStringLiteral("\\1***"));
    return masked;
}

QString activeDatabasePath() { return platform::subFolder("CONFIG") + g::ConfigFile; }

void ACC_Connect() {
    const QString name = QStringLiteral("modACC.ACC_Connect()");
    modLOG::LOG_DETAIL(QStringLiteral("ACC_Connect"));
    CfgConnection = std::make_shared<SqliteDb>();
    trapStep(name, [] { CfgConnection->open(activeDatabasePath()); });
}

void ACC_Disconnect() {
    const QString name = QStringLiteral("modACC.ACC_Disconnect()");
    modLOG::LOG_FUNC(QStringLiteral("ACC_Disconnect"));
    trapStep(name, [] {
        if (!CfgConnection || !CfgConnection->isOpen())
            throw DxError(3704, QStringLiteral("Operation is not allowed when the object is "
                                               "closed."));
        CfgConnection->close();
    });
    CfgConnection = std::make_shared<SqliteDb>();
}

std::shared_ptr<AccRecordset> ACC_RS_FILL(const QString& query, const QVariantList& params,
                                          QString* failure) {
    auto result = std::make_shared<AccRecordset>();
    if (failure) failure->clear();
    trapStep(QStringLiteral("modACC.ACC_RS_FILL()"), [&] {
        try {
            result->open(CfgConnection, query, params);
        } catch (const std::exception& error) {
            if (failure) *failure = QString::fromStdString(error.what());
            throw;
        }
    });
    return result;
}

void ACC_Do(const QString& statement, const QVariantList& params, QString* failure) {
    const QString name = QStringLiteral("modACC.ACC_Do()");
    const std::shared_ptr<SqliteDb> db = CfgConnection;
    // Notes why a step failed for a caller that asks, then lets the error line be written.
    const auto noting = [failure](auto step) {
        return [failure, step] {
            try {
                step();
            } catch (const DxError& error) {
                if (failure) *failure = error.text();
                throw;
            }
        };
    };
    if (failure) failure->clear();
    if (!trapStep(name, noting([&] {
                      if (!db || !db->isOpen()) db->fail();
                      db->exec(QStringLiteral("begin"));
                  }))) {
        modLOG::LOG_ERROR(name + " -  - " + statementForLog(statement, params));
        return;
    }
    if (!trapStep(name, noting([&] { db->exec(statement, params); })))
        modLOG::LOG_ERROR(name + " -  - " + statementForLog(statement, params));
    // The commit runs whatever happened, so no transaction stays open. Its failure is the
    // statement's when nothing failed before: the file is written at the commit (a database
    // replaced under the connection refuses it only then).
    const bool ran = !failure || failure->isEmpty();
    QString commitFailure;
    trapStep(name, [&] {
        try {
            db->exec(QStringLiteral("commit"));
        } catch (const DxError& error) {
            commitFailure = error.text();
            throw;
        }
    });
    if (ran && failure) *failure = commitFailure;
}

}  // namespace modACC
