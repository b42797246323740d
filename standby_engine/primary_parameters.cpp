// The primary's instance parameters, control files and online redo-log members.

#include <algorithm>

#include <QStringList>

#include "standby_engine/EngineValues.h"
#include "standby_engine/primary.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/DB_FUNC.h"

namespace primary {

std::vector<QString> control_files;
int control_file_count = 0;
std::vector<QString> redo_log_files;
int redo_log_file_count = 0;

namespace {

const QString kName = QStringLiteral("primary.primary_get_parameters()");
const QString kJob = QStringLiteral("get para");

// The instance parameters shown in the detail log. Each keeps its text from run to run: a row
// that does not come, or is skipped as "null", leaves the previous run's value.
struct InstanceParameters {
    QString controlFiles, archiveDest, archiveFormat, serviceNames, spfile, ifile, userDump,
        backgroundDump;
};
InstanceParameters shown;

// On the primary host the primary is this host's own database.
QString primarySide() {
    return engine::onPrimaryHost() ? QStringLiteral("LOCAL") : QStringLiteral("REMOTE");
}

std::shared_ptr<ResultTable> runOnPrimary(const QString& statement, const QString& tag) {
    return engine::runAsSys(DB_FUNC::DoSelect, statement, primarySide(), tag);
}

void takeParameter(const QString& name, const QString& value) {
    const bool isNull = value == QLatin1String("null");
    if (name == QLatin1String("control_files"))
        shown.controlFiles = value;
    else if (name == QLatin1String("log_archive_dest_1") ||
             name == QLatin1String("log_archive_dest")) {
        if (!isNull) shown.archiveDest = value;
    } else if (name == QLatin1String("log_archive_format"))
        shown.archiveFormat = value;
    else if (name == QLatin1String("service_names"))
        shown.serviceNames = value;
    else if (name == QLatin1String("spfile")) {
        if (!isNull) shown.spfile = value;
    } else if (name == QLatin1String("ifile")) {
        if (!isNull) shown.ifile = value;
    } else if (name == QLatin1String("user_dump_dest"))
        shown.userDump = value;
    else if (name == QLatin1String("background_dump_dest"))
        shown.backgroundDump = value;
}

void logParameters() {
    modLOG::LOG_DETAIL("CONTROL_FILES : " + shown.controlFiles);
    modLOG::LOG_DETAIL("LOG_ARCHIVE_FORMAT : " + shown.archiveFormat);
    modLOG::LOG_DETAIL("SERVICE_NAME : " + shown.serviceNames);
    modLOG::LOG_DETAIL("SPFILE : " + shown.spfile);
    modLOG::LOG_DETAIL("IFILE : " + shown.ifile);
    modLOG::LOG_DETAIL("USER_DUMP_DEST : " + shown.userDump);
    modLOG::LOG_DETAIL("BACKGROUND_DUMP_DEST : " + shown.backgroundDump);
    if (shown.archiveDest.endsWith('/')) shown.archiveDest.chop(1);
    modLOG::LOG_DETAIL("LOG_ARCHIVE_DEST : " + shown.archiveDest);
}

// The rows' COL1 in order, each logged as label + "[" + position + "]" + path.
std::vector<QString> readList(const QString& statement, const QString& tag, const QString& label) {
    std::vector<QString> list;
    const auto rows = runOnPrimary(statement, tag);
    if (!rows) return list;
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) {
        list.push_back(rows->field(QStringLiteral("COL1")));
        modLOG::LOG_DETAIL(label + " [" + QString::number(list.size()) + "]" + list.back());
    }
    return list;
}

// On the mirror host the members named are stored, for a failover after a start of the program
// that finds the primary's database down. A primary that named none (no answer) leaves the
// stored ones.
void storeRedoLogFiles() {
    if (engine::onPrimaryHost() || redo_log_files.empty()) return;
    const QStringList members(redo_log_files.begin(), redo_log_files.end());
    trapStep(kName, [&members] { modACC::storePrimaryRedoLogFiles(members); });
}

}  // namespace

bool fillParameterLists() {
    const auto parameters =
        runOnPrimary(QStringLiteral("select NAME as COL1, VALUE as COL2 from v$parameter"),
                     QStringLiteral("p_parameters"));
    if (!parameters) return false;
    modLOG::LOG_DETAIL(QStringLiteral("Get from v$parameter"));
    for (parameters->moveFirst(); !parameters->eof(); parameters->moveNext())
        takeParameter(parameters->field(QStringLiteral("COL1")),
                      parameters->field(QStringLiteral("COL2")));
    logParameters();

    modLOG::LOG_DETAIL(QStringLiteral("Get ControlFiles"));
    control_files = readList(
        QStringLiteral("select name as COL1, 'DUMMY' as COL2 from v$controlfile order by name"),
        QStringLiteral("p_parameters2"), QStringLiteral("ControlFile"));
    control_file_count = static_cast<int>(control_files.size());

    modLOG::LOG_DETAIL(QStringLiteral("Get RedoLogFiles"));
    redo_log_files =
        readList(QStringLiteral("SELECT MEMBER as COL1, 'DUMMY' as COL2 FROM v$logfile"),
                 QStringLiteral("p_parameters3"), QStringLiteral("RedoLog"));
    redo_log_file_count = static_cast<int>(redo_log_files.size());
    storeRedoLogFiles();
    modLOG::LOG_FUNC(QStringLiteral("primary_get_parameters"));
    return true;
}

std::vector<QString> knownRedoLogFiles() {
    if (redo_log_file_count > 0)
        return std::vector<QString>(
            redo_log_files.begin(),
            redo_log_files.begin() +
                std::min<int>(redo_log_file_count, static_cast<int>(redo_log_files.size())));
    std::vector<QString> stored;
    trapStep(kName, [&stored] {
        for (const QString& member : modACC::primaryRedoLogFiles()) stored.push_back(member);
    });
    return stored;
}

void primary_get_parameters() {
    trapStep(kName, [] {
        if (modTOOLS::check_active(kJob)) return;
        trapStep(kName, [] { fillParameterLists(); });
        modTOOLS::uncheck_active(kJob);
    });
}

}  // namespace primary
