#include "setup/ArchiveLogRestart.h"

#include <algorithm>
#include <memory>

#include <QFile>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "statement_services/DB_FUNC.h"

namespace ArchiveLogRestart {

namespace {

// A spool or parameter file is read this far at most.
constexpr qint64 kMaxFileBytes = 1 << 20;
constexpr int kMaxErrorLines = 5;
constexpr int kMaxLineLength = 200;
constexpr int kMarkLookMs = 1000;

using RunVariant = std::shared_ptr<ResultTable> (*)(QString&, const QString&, const QString&,
                                                    std::shared_ptr<ResultTable>&, const QString&);

// Runs `statement` on this host's database as SYS; the whole table (rows and messages), or
// nothing when sqlplus gave no answer in time.
std::shared_ptr<ResultTable> runAsSys(RunVariant variant, const QString& statement,
                                      const QString& tag) {
    QString text = statement;
    std::shared_ptr<ResultTable> table;
    variant(text, QStringLiteral("LOCAL"), QStringLiteral("SYS"), table, tag);
    return table;
}

// The first line that names an Oracle or SQL*Plus error, cut short; a note when none does.
QString firstError(const std::shared_ptr<ResultTable>& table) {
    if (!table) return QStringLiteral("no answer from sqlplus in time");
    for (const char* mark : {"ORA-", "SP2-"}) {
        for (const QString& line : table->messages())
            if (line.contains(QLatin1String(mark))) return line.simplified().left(kMaxLineLength);
    }
    return QStringLiteral("no error line in the answer");
}

bool mentions(const std::shared_ptr<ResultTable>& table, const char* text) {
    if (!table) return false;
    const QStringList& lines = table->messages();
    return std::any_of(lines.begin(), lines.end(),
                       [text](const QString& line) { return line.contains(QLatin1String(text)); });
}

QString readSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(kMaxFileBytes));
}

// A file name as a quoted SQL literal.
QString literal(QString text) { return "'" + text.replace('\'', QStringLiteral("''")) + "'"; }

}  // namespace

std::optional<Instance> readInstance(QString* reason) {
    const auto table =
        runAsSys(DB_FUNC::DoSelect_ForSetup,
                 QStringLiteral("select NAME as COL1, VALUE as COL2 from v$parameter "
                                "where NAME like 'log_archive_d%' or NAME in "
                                "('db_recovery_file_dest', 'spfile')"),
                 QStringLiteral("archive_dest"));
    if (!table || table->recordCount() == 0) {
        if (reason) *reason = firstError(table);
        return std::nullopt;
    }
    Instance instance;
    for (table->moveFirst(); !table->eof(); table->moveNext()) {
        const QString name = table->field(QStringLiteral("COL1")).toLower();
        const QString value = table->field(QStringLiteral("COL2"));
        if (name == QLatin1String("spfile"))
            instance.spfile = value == QLatin1String("null") ? QString() : value.trimmed();
        else
            instance.destinations.set(name, value);
    }
    return instance;
}

int majorRelease(const QString& version) {
    const qsizetype dot = version.indexOf('.');
    bool ok = false;
    const int major = dot > 0 ? version.left(dot).trimmed().toInt(&ok) : 0;
    return ok && major > 0 ? major : 0;
}

int readRelease() {
    const auto table =
        runAsSys(DB_FUNC::DoSelect_ForSetup,
                 QStringLiteral("select VERSION as COL1, 'DUMMY' as COL2 from v$instance"),
                 QStringLiteral("version"));
    if (!table || table->recordCount() == 0) return 0;
    table->moveFirst();
    return majorRelease(table->field(QStringLiteral("COL1")));
}

std::optional<ArchiveDestinations> saveSpfile(const QString& pfile, const QString& localPath,
                                              QString* reason) {
    QFile::remove(localPath);
    const auto table =
        runAsSys(DB_FUNC::DoSelect_ForSetup, "create pfile=" + literal(pfile) + " from spfile",
                 QStringLiteral("archive_save"));
    if (!mentions(table, "File created.")) {
        if (reason) *reason = firstError(table);
        return std::nullopt;
    }
    const QString text = readSmall(localPath);
    if (text.isEmpty()) {
        if (reason) *reason = "cannot read " + localPath;
        return std::nullopt;
    }
    return ArchiveDestinations::fromParameterFile(text);
}

QString instanceState(QString* reason) {
    const auto table =
        runAsSys(DB_FUNC::DoSelect_ForSetup,
                 QStringLiteral("select STATUS as COL1, 'DUMMY' as COL2 from v$instance"),
                 QStringLiteral("archive_state"));
    if (table && table->recordCount() > 0) {
        table->moveFirst();
        return table->field(QStringLiteral("COL1")).trimmed().toUpper();
    }
    if (mentions(table, "ORA-01034")) return QStringLiteral("DOWN");
    if (reason) *reason = firstError(table);
    return QString();
}

QString startAgain(const QString& state, const QString& savedPfile, QString* reason) {
    QString statements;
    if (state == QLatin1String("DOWN")) {
        if (!savedPfile.isEmpty())
            statements = "create spfile from pfile=" + literal(savedPfile) + ";\n";
        statements += QStringLiteral("startup");
    } else if (state == QLatin1String("STARTED")) {
        statements = QStringLiteral("alter database mount;\nalter database open");
    } else {
        statements = QStringLiteral("alter database open");
    }
    const auto table =
        runAsSys(DB_FUNC::DoSelect2_ForSetup, statements, QStringLiteral("archive_restart"));
    QString why;
    const QString after = instanceState(&why);
    if (after != QLatin1String("OPEN") && reason) {
        const QString failed = firstError(table);
        *reason = failed.startsWith(QLatin1String("no ")) && !why.isEmpty() ? why : failed;
    }
    return after;
}

bool waitForMark(const QString& spool, const QString& mark, int limitMs) {
    platform::pumpEvents();
    return platform::clock().waitFor(
        [&] {
            const QStringList lines = readSmall(spool).split('\n');
            return std::any_of(lines.begin(), lines.end(),
                               [&mark](const QString& line) { return line.trimmed() == mark; });
        },
        limitMs, kMarkLookMs);
}

QStringList errorLines(const QString& spool) {
    QStringList found;
    for (const QString& line : readSmall(spool).split('\n')) {
        const QString text = line.simplified().left(kMaxLineLength);
        if (text.startsWith(QLatin1String("ORA-")) && !found.contains(text)) found << text;
        if (found.size() == kMaxErrorLines) break;
    }
    return found;
}

}  // namespace ArchiveLogRestart
