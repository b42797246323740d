#include "statement_services/DB_FUNC.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include <QFile>
#include <QFileInfo>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/Processes.h"
#include "platform/ProgramFolder.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/execShell.h"
#include "startup_config/modFileCopy.h"
#include "startup_config/modLOG.h"

namespace DB_FUNC {

bool StructureChanged = false;
PollLimits pollLimits;

namespace {

enum class Variant { Select, Select2, Short, ForSetup, ForSetup2, Bequeath };

struct Rules {
    QString name;
    QString defaultTag;
    int pollLimit;
    // DoSelect and DoSelect2 echo into the SQL view and the trace; the setup variant runs
    // while there may be no main window and touches nothing of it.
    bool touchesMain;
    // The logon goes to this host's instance of ORACLE_SID without the listener, and only so.
    bool bequeathOnly = false;
};

Rules rulesOf(Variant variant) {
    switch (variant) {
        case Variant::Select:
            return {QStringLiteral("DB_FUNC.DoSelect()"), QStringLiteral("DoSelect"),
                    pollLimits.doSelect, true};
        case Variant::Select2:
            return {QStringLiteral("DB_FUNC.DoSelect2()"), QStringLiteral("DoSelect2"),
                    pollLimits.doSelect2, true};
        case Variant::Short:
            return {QStringLiteral("DB_FUNC.DoSelectShort()"), QStringLiteral("DoSelect"),
                    pollLimits.doSelectShort, true};
        case Variant::Bequeath:
            return {QStringLiteral("DB_FUNC.DoSelectBequeath()"), QStringLiteral("DoSelect"),
                    pollLimits.doSelect, true, true};
        case Variant::ForSetup:
            break;
        case Variant::ForSetup2:
            return {QStringLiteral("DB_FUNC.DoSelect2_ForSetup()"), QStringLiteral("DoSelect2"),
                    pollLimits.doSelect2, false};
    }
    return {QStringLiteral("DB_FUNC.DoSelect_ForSetup()"), QStringLiteral("DoSelect"),
            pollLimits.doSelect, false};
}

const QChar kRowMarker(29);
constexpr int kViewLimit = 65000;

struct Credentials {
    QString alias;
    QString user;
    QString password;
    QString suffix;
};

Credentials credentialsFor(const QString& side, const QString& user) {
    const ConfigValues& c = g::Config;
    Credentials chosen;
    chosen.alias = side == QLatin1String("LOCAL") ? c.LOCAL_TNS : c.REMOTE_TNS;
    if (user == QLatin1String("SYS")) {
        chosen.user = c.SYS_USER;
        chosen.password = c.SYS_PASS;
        chosen.suffix = QStringLiteral(" as sysdba;");
    } else {
        chosen.user = c.SYSTEM_USER;
        chosen.password = c.SYSTEM_PASS;
        chosen.suffix = QStringLiteral(";");
    }
    return chosen;
}

// The connect line. The password is quoted, so that "/", "@", blanks or ";" in it cannot change
// what is connected to; a password that would end the quote or the line is refused.
QString connectLine(const Credentials& credentials, bool withAlias) {
    const QString& password = credentials.password;
    if (password.contains('"') || password.contains('\n') || password.contains('\r'))
        throw DxError(dxerr::kInvalidArgument,
                      QStringLiteral("The password holds a character a logon cannot carry."));
    QString line = "connect " + credentials.user + "/\"" + password + "\"";
    if (withAlias) line += "@" + credentials.alias;
    return line + credentials.suffix;
}

// The lowest file number from 1 upward that no run in progress holds, held while the object
// lives: runs nest through event handling, and two runs must never share a script or spool.
class FileNumber {
  public:
    FileNumber() {
        while (inUse().count(number_)) ++number_;
        inUse().insert(number_);
    }
    ~FileNumber() { inUse().erase(number_); }
    FileNumber(const FileNumber&) = delete;
    FileNumber& operator=(const FileNumber&) = delete;
    int value() const { return number_; }

  private:
    static std::set<int>& inUse() {
        static std::set<int> numbers;
        return numbers;
    }
    int number_ = 1;
};

// What stands for a password in a script kept for inspection.
const QString kPasswordMask = QStringLiteral("********");

// `text` with the run's password and those of the settings masked wherever it quotes one as a
// logon does ('/"secret"').
QString maskSecrets(QString text, const Credentials& credentials) {
    for (const QString& secret : {credentials.password, g::Config.SYS_PASS, g::Config.SYSTEM_PASS})
        if (!secret.isEmpty()) text.replace("/\"" + secret + "\"", "/\"" + kPasswordMask + "\"");
    return text;
}

// The script lines as they are kept after a time-out: the connect line at `connectAt` with its
// password masked, and every other line with its secrets masked.
QStringList maskedScript(QStringList lines, qsizetype connectAt, const Credentials& credentials,
                         bool withAlias) {
    Credentials masked = credentials;
    masked.password = kPasswordMask;
    lines[connectAt] = connectLine(masked, withAlias);
    for (QString& line : lines) line = maskSecrets(line, credentials);
    return lines;
}

// The script and spool of one sqlplus run. A run that ends as planned removes them with
// remove(), which logs a file that is missing, at most once a minute per reason: a database that
// cannot be reached may fail every run the same way. A run whose sqlplus never started made no
// spool (noSpool()): only its script is removed. A timed-out run keeps them for inspection with
// keep(): the script rewritten without its password. On every other way out (a failure while
// writing) whatever exists is removed when the object goes, without a line for what was never
// made, so the password never stays behind in clear.
class RunFiles {
  public:
    RunFiles(QString script, QString spool)
        : script_(std::move(script)), spool_(std::move(spool)) {}
    ~RunFiles() {
        if (removed_) return;
        removeIfPresent(spool_);
        removeIfPresent(script_);
    }
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    const QString& script() const { return script_; }
    const QString& spool() const { return spool_; }

    void noSpool() { spoolMade_ = false; }

    void remove() {
        removed_ = true;
        if (spoolMade_) modFileCopy::TryKill(spool_, QStringLiteral("spool"));
        modFileCopy::TryKill(script_, QStringLiteral("script"));
    }

    // Keeps the files of a timed-out run, owner only, the script as `maskedLines`. A later run
    // of the same name replaces them, and a completed one removes them. Returns the files kept.
    QStringList keep(const QStringList& maskedLines);

  private:
    static void removeIfPresent(const QString& path) {
        const QFileInfo file(path);
        if (file.exists() || file.isSymLink()) modFileCopy::TryKill(path);
    }

    QString script_;
    QString spool_;
    bool removed_ = false;
    bool spoolMade_ = true;
};

void writeScript(const QString& path, const QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DxError(dxerr::kPathNotFound, "Path not found: " + path);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& line : lines) file.write(line.toUtf8() + '\n');
}

QStringList RunFiles::keep(const QStringList& maskedLines) {
    QStringList kept;
    writeScript(script_, maskedLines);
    kept << script_;
    if (QFileInfo(spool_).isFile()) {
        QFile::setPermissions(spool_, QFile::ReadOwner | QFile::WriteOwner);
        kept << spool_;
    }
    removed_ = true;
    return kept;
}

void logKept(const QStringList& kept) {
    modLOG::LOG_DETAIL("kept for inspection: " + kept.join(QStringLiteral(", ")));
}

// The spool's lines; a spool that cannot be opened counts as one without lines, said at most
// once a minute.
QStringList readSpool(const QString& path, const QString& procedure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logRepeatedError(procedure, dxerr::kFileNotFound, "File not found: " + path,
                         QStringLiteral("spool not found"));
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    return lines;
}

// Why a logon failed, as its output says: the first line naming an Oracle or network error,
// else the first naming a SQL*Plus error; without control characters, cut to kReasonLength.
QString failureReason(const QStringList& lines) {
    for (const QStringList& marks : {QStringList{"ORA-", "TNS-"}, QStringList{"SP2-"}}) {
        for (const QString& line : lines) {
            if (std::none_of(marks.begin(), marks.end(),
                             [&](const QString& mark) { return line.contains(mark); }))
                continue;
            QString text;
            for (const QChar c : line) text += c.isPrint() ? c : QChar(' ');
            return text.simplified().left(kReasonLength);
        }
    }
    return QStringLiteral("no error line in the answer");
}

// Starts sqlplus on the script; 0 when it could not be started. That is said at most once a
// minute per reason, with the count of the others: every statement of the program fails alike
// then, as often as it is asked.
qint64 startSqlplus(const QString& script, const QString& procedure) {
    platform::ProcessSpec spec;
    spec.program = sqlplusProgram();
    spec.arguments = {QStringLiteral("/nolog"), "@" + script};
    spec.environment = {"ORACLE_HOME=" + g::Config.ORA_HOME, "ORACLE_SID=" + g::Config.LOCAL_SID};
    QString error;
    const qint64 pid = platform::processes().start(spec, &error);
    if (pid == 0) {
        const QString why = sqlplusNotStarted(spec.program, error);
        logRepeatedError(procedure, dxerr::kFileNotFound, why, why);
    }
    return pid;
}

// Slices of a poll: the thread blocks at most one slice before it lets events run again, so a
// request of the status page waits at most that long while sqlplus runs.
constexpr int kSlicesPerPoll = 40;

// Waits for sqlplus, letting events run, at most `limit` polls of 200 ms; each poll ends as
// soon as the process does. False when it still runs at the limit.
bool waitForSqlplus(qint64 pid, int limit) {
    int polls = 0;
    while (execShell::IsActive_new(pid)) {
        for (int slice = 0; slice < kSlicesPerPoll; ++slice) {
            if (platform::processes().waitForEnd(pid, kPollMs / kSlicesPerPoll)) break;
            platform::pumpEvents();
        }
        if (++polls >= limit && platform::processes().isRunning(pid)) return false;
        platform::pumpEvents();
    }
    return true;
}

bool refused(const QStringList& lines) {
    for (const QString& line : lines)
        if (line.contains(QLatin1String("SP2-0640:")) || line.contains(QLatin1String("ORA-01031:")))
            return true;
    return false;
}

QString echoForm(QString statement) {
    for (const char* noise :
         {", 'DUMMY'", "as COL1", "as COL2", "as COL3", "as COL4", "as COL5", "as COLn1",
          "as COLn2", "as COLn3", "as COLn4", "as COLn5", "COLn1", "as COL_number", "dummy"})
        statement.remove(QLatin1String(noise));
    return statement;
}

void appendToView(const QString& text) {
    UiTextBox& view = mainState().txt_sql;
    view.setText(view.text() + text);
}

void echoStatement(const QString& statement) {
    const QString stamp = modLOG::timeStamp(platform::clock().now());
    const QString shown = echoForm(statement);
    appendToView("\n\n" + stamp + " SQL> " + shown);
    modLOG::LOG_SQL_TRACE("\n" + stamp + " SQL> " + shown);
}

// The script's settings. The five result columns are one character wider than a field holds
// and cut what is wider still, so a value never continues on a line of its own (which would
// read as a row), and a value that fills its column whole is known to be cut. The line holds
// the widest row SQL*Plus can make, so a row never goes on over two lines. The separator is
// quoted, as SQL*Plus wants a text with punctuation.
QStringList scriptSettings() {
    QStringList lines = {QStringLiteral("set verify off"),   QStringLiteral("set HEADING OFF"),
                         QStringLiteral("set TRIMSPOOL ON"), QStringLiteral("set COLSEP '|x|'"),
                         QStringLiteral("set NULL null"),    QStringLiteral("set linesize 32767"),
                         QStringLiteral("set pagesize 1000")};
    for (int c = 1; c <= ResultTable::kColumns; ++c)
        lines << QStringLiteral("COL COL%1 FORMAT A%2 TRUNCATED")
                     .arg(c)
                     .arg(ResultTable::kFieldWidth + 1);
    return lines;
}

// A field that filled its column was cut by SQL*Plus: it holds no value, and the error log
// says so, so that a cut file name is never taken for a whole one.
ResultTable::Row rowOf(const QString& line, const Rules& rules) {
    const QStringList fields = line.split(QStringLiteral("|x|"));
    ResultTable::Row row;
    if (fields.size() > ResultTable::kColumns) return row;
    for (int c = 0; c < ResultTable::kColumns; ++c) {
        const QString field = c < fields.size() ? fields[c].trimmed() : QString("x");
        if (field.size() <= ResultTable::kFieldWidth) {
            row[static_cast<size_t>(c)] = field;
            continue;
        }
        logError(rules.name, dxerr::kInvalidArgument,
                 QStringLiteral("COL%1 longer than %2 characters, not used: %3...")
                     .arg(c + 1)
                     .arg(ResultTable::kFieldWidth)
                     .arg(printable(field.left(80))));
    }
    return row;
}

// The output line as the SQL view and the trace show it: fields between tabs, without the
// blanks that pad them to their columns, "DUMMY" blanked out.
QString displayForm(const QString& line) {
    QStringList fields = line.split(QStringLiteral("|x|"));
    for (QString& field : fields) field = field.trimmed();
    QString shown = fields.join(QStringLiteral("\t"));
    shown.replace(QStringLiteral("DUMMY"), QStringLiteral(" "));
    shown.replace(QStringLiteral("dummy"), QStringLiteral(" "));
    return shown.trimmed();
}

void parseLine(QString line, const Rules& rules, ResultTable& table) {
    if (rules.touchesMain) {
        line.remove(QStringLiteral("Connect durchgeführt."));
        line.remove(QStringLiteral("Connected."));
    }
    if (line.isEmpty()) return;
    if (rules.touchesMain) {
        const QString shown = displayForm(line);
        appendToView("\n" + QString(kRowMarker) + "     " + shown);
        modLOG::LOG_SQL_TRACE("     " + shown);
        if (line.contains(QLatin1String("ORA-01157"))) {
            modLOG::LOG_FUNC(QStringLiteral("Detected change of structure on PRIMARY"));
            StructureChanged = true;
        }
    }
    if (line.contains(QLatin1String("|x|")))
        table.addRow(rowOf(line, rules));
    else
        table.addMessage(line);
}

// Leaves the SQL view's caret right before its last row marker, or at the start.
void placeCaret() {
    UiTextBox& view = mainState().txt_sql;
    const qsizetype marker = view.text().lastIndexOf(kRowMarker);
    view.setSelStart(marker < 0 ? 0 : static_cast<int>(marker));
    view.setSelLength(0);
}

std::shared_ptr<ResultTable> run(Variant variant, QString& statement, const QString& side,
                                 const QString& user, std::shared_ptr<ResultTable>& table,
                                 const QString& tag) {
    const Rules rules = rulesOf(variant);
    std::shared_ptr<ResultTable> result;
    trapStep(rules.name, [&] {
        if (rules.touchesMain && mainState().txt_sql.text().size() >= kViewLimit)
            mainState().txt_sql.setText(QString());
        const Credentials credentials = credentialsFor(side, user);
        const QString echoCopy = statement;
        if (!statement.endsWith(';')) statement += ';';
        // Nested runs may put other text into the caller's variable meanwhile: this run keeps
        // its own copy for the retry and the time-out line.
        const QString sent = statement;
        const QString baseTag = tag.isEmpty() ? rules.defaultTag : tag;
        const QString work = platform::subFolder("WORK");

        FileNumber first;
        const QString firstBase = baseTag + "_" + QString::number(first.value());
        QStringList lines;
        std::optional<RunFiles> files;
        std::unique_ptr<FileNumber> retryNumber;
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString base = firstBase;
            if (attempt == 1) {
                retryNumber = std::make_unique<FileNumber>();
                base = firstBase + "_" + QString::number(retryNumber->value());
            }
            files.emplace(work + base + ".sql", work + base + ".log");
            const bool withAlias = attempt == 0 && !rules.bequeathOnly;
            const QString& script = files->script();
            const QString& spool = files->spool();
            QStringList scriptText = scriptSettings();
            scriptText << "spool " + spool << connectLine(credentials, withAlias) << sent
                       << QStringLiteral("exit;");
            const qsizetype connectAt = scriptText.size() - 3;
            writeScript(script, scriptText);
            const qint64 pid = startSqlplus(script, rules.name);
            // Without sqlplus there is no spool to read: the run goes on as one without output.
            if (pid == 0) {
                files->noSpool();
                lines.clear();
                break;
            }
            if (!waitForSqlplus(pid, rules.pollLimit)) {
                platform::processes().kill(pid);
                if (rules.touchesMain) {
                    modLOG::LOG_DETAIL("query exited timelimit! \n" +
                                       maskSecrets(sent, credentials));
                    modLOG::LOG_SQL_TRACE(QStringLiteral("     !!! query exited timelimit !!!"));
                }
                const QStringList kept =
                    files->keep(maskedScript(scriptText, connectAt, credentials, withAlias));
                if (rules.touchesMain) logKept(kept);
                return;
            }
            lines = readSpool(spool, rules.name);
            // A refused logon is tried once more without the alias, as a local logon. Only for
            // this host's database: for the other host's it would run the statements here.
            if (withAlias && refused(lines) && side == QLatin1String("LOCAL")) {
                files->remove();
                continue;
            }
            break;
        }

        table = std::make_shared<ResultTable>();
        if (rules.touchesMain) echoStatement(echoCopy);
        for (const QString& line : lines) parseLine(line, rules, *table);
        table->moveFirst();
        if (table->recordCount() > 0) result = table;
        files->remove();
        if (rules.touchesMain) placeCaret();
    });
    return result;
}

}  // namespace

QString sqlplusProgram() {
    const QString home = g::Config.ORA_HOME;
    QString candidate = home;
    while (candidate.endsWith('/')) candidate.chop(1);
    candidate += QStringLiteral("/bin/sqlplus");
    if (!home.trimmed().isEmpty() && QFileInfo(candidate).isExecutable()) return candidate;
    return QStringLiteral("sqlplus");
}

QString sqlplusNotStarted(const QString& program, const QString& error) {
    QString home = g::Config.ORA_HOME;
    while (home.endsWith('/')) home.chop(1);
    QString tried = program;
    if (!program.contains('/'))
        tried = (home.trimmed().isEmpty() ? QStringLiteral("ORA_HOME is empty")
                                          : "no program " + printable(home) + "/bin/sqlplus") +
                "; " + program + " on the PATH";
    return "sqlplus could not be started: " + tried + ": " + error;
}

std::shared_ptr<ResultTable> DoSelect(QString& statement, const QString& side, const QString& user,
                                      std::shared_ptr<ResultTable>& table, const QString& tag) {
    return run(Variant::Select, statement, side, user, table, tag);
}

std::shared_ptr<ResultTable> DoSelect2(QString& statement, const QString& side, const QString& user,
                                       std::shared_ptr<ResultTable>& table, const QString& tag) {
    return run(Variant::Select2, statement, side, user, table, tag);
}

std::shared_ptr<ResultTable> DoSelectShort(QString& statement, const QString& side,
                                           const QString& user, std::shared_ptr<ResultTable>& table,
                                           const QString& tag) {
    return run(Variant::Short, statement, side, user, table, tag);
}

std::shared_ptr<ResultTable> DoSelectBequeath(QString& statement, const QString& user,
                                              std::shared_ptr<ResultTable>& table,
                                              const QString& tag) {
    return run(Variant::Bequeath, statement, QStringLiteral("LOCAL"), user, table, tag);
}

std::shared_ptr<ResultTable> DoSelect_ForSetup(QString& statement, const QString& side,
                                               const QString& user,
                                               std::shared_ptr<ResultTable>& table,
                                               const QString& tag) {
    return run(Variant::ForSetup, statement, side, user, table, tag);
}

std::shared_ptr<ResultTable> DoSelect2_ForSetup(QString& statement, const QString& side,
                                                const QString& user,
                                                std::shared_ptr<ResultTable>& table,
                                                const QString& tag) {
    return run(Variant::ForSetup2, statement, side, user, table, tag);
}

std::optional<bool> DoConnect(const QString& side, const QString& user, QString* reason) {
    const QString name = QStringLiteral("DB_FUNC.DoConnect()");
    std::optional<bool> answer = false;
    QString why = QStringLiteral("no answer from sqlplus");
    trapStep(name, [&] {
        const Credentials credentials = credentialsFor(side, user);
        FileNumber number;
        const QString base =
            platform::subFolder("WORK") + "DoConnect_" + QString::number(number.value());
        RunFiles files(base + ".sql", base + ".log");
        const QString& script = files.script();
        const QString& spool = files.spool();
        const QStringList scriptText = {
            QStringLiteral("set verify off"),
            QStringLiteral("set HEADING OFF"),
            "spool " + spool,
            connectLine(credentials, true),
            QStringLiteral("select '@OPEN_MODE' VAR, OPEN_MODE from v$database;"),
            QStringLiteral("exit;")};
        writeScript(script, scriptText);
        const qint64 pid = startSqlplus(script, name);
        if (pid == 0) files.noSpool();
        if (pid != 0 && !waitForSqlplus(pid, pollLimits.doConnect)) {
            platform::processes().kill(pid);
            answer.reset();
            why = QStringLiteral("no answer within the time limit");
            modLOG::LOG_DETAIL(QStringLiteral("query exited timelimit!\n"));
            logKept(files.keep(maskedScript(scriptText, 3, credentials, true)));
            return;
        }
        const QStringList lines = pid == 0 ? QStringList() : readSpool(spool, name);
        for (const QString& line : lines)
            if (!line.isEmpty() && line.contains(QLatin1String("@OPEN_MODE"))) answer = true;
        why = failureReason(lines);
        files.remove();
    });
    if (reason && answer != std::optional<bool>(true)) *reason = why;
    return answer;
}

}  // namespace DB_FUNC
