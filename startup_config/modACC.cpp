#include "startup_config/modACC.h"

#include <optional>

#include <QCryptographicHash>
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

// Why a step of a query or statement failed, as its error line gives it.
struct StepFailure {
    int number = 0;
    QString text;
};

template <class Step>
std::optional<StepFailure> failureOf(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const DxError& error) {
        return StepFailure{error.number(), error.text()};
    } catch (const std::exception& error) {
        return StepFailure{dxerr::kUnexpected, QString::fromLocal8Bit(error.what())};
    } catch (...) {
        return StepFailure{dxerr::kUnexpected, QStringLiteral("Unknown error")};
    }
}

// A configuration database that cannot be used fails every query and statement alike (each page
// served, each cycle): the same failure (of the same statement, when one is named) is written once
// a minute, its repeats summed up. False when held back as a repeat.
bool logFailure(const QString& procedure, const StepFailure& why,
                const QString& statement = QString()) {
    // Long texts and statements are told apart whole, by their digest.
    const QByteArray digest =
        QCryptographicHash::hash((why.text + "\n" + statement).toUtf8(), QCryptographicHash::Sha1);
    return logRepeatedError(
        procedure, why.number, why.text,
        QString::number(why.number) + ":" + QString::fromLatin1(digest.toHex()));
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
    if (const std::optional<StepFailure> why =
            failureOf([&] { result->open(CfgConnection, query, params); })) {
        if (failure) *failure = why->text;
        logFailure(QStringLiteral("modACC.ACC_RS_FILL()"), *why);
    }
    return result;
}

void ACC_Do(const QString& statement, const QVariantList& params, QString* failure) {
    const QString name = QStringLiteral("modACC.ACC_Do()");
    const std::shared_ptr<SqliteDb> db = CfgConnection;
    if (failure) failure->clear();
    const QString shown = statementForLog(statement, params);
    // The statement's line goes with its failure's line, or is left out with it.
    const auto failed = [&](const StepFailure& why) {
        if (failure) *failure = why.text;
        if (logFailure(name, why, shown)) modLOG::LOG_ERROR(name + " -  - " + shown);
    };
    if (const std::optional<StepFailure> why = failureOf([&] {
            if (!db->isOpen()) db->fail();
            db->exec(QStringLiteral("begin"));
        })) {
        failed(*why);
        return;
    }
    const std::optional<StepFailure> statementFailed =
        failureOf([&] { db->exec(statement, params); });
    if (statementFailed) failed(*statementFailed);
    // The commit runs whatever happened, so no transaction stays open. Its failure is the
    // statement's when nothing failed before: the file is written at the commit (a database
    // replaced under the connection refuses it only then).
    if (const std::optional<StepFailure> why =
            failureOf([&] { db->exec(QStringLiteral("commit")); })) {
        logFailure(name, *why, shown);
        if (!statementFailed && failure) *failure = why->text;
    }
}

}  // namespace modACC
