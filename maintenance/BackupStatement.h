#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "statement_services/ResultTable.h"

// The backup jobs' statements to Oracle, run as SYS through the statement runner, and the file
// lists they read. A statement's outcome tells an answer from a time-out and a refusal (an
// ORA- or SP2- line in the spool), so that a job never takes a refused step for a done one.
namespace backupsql {

struct Outcome {
    bool answered = false;  // sqlplus ended in time and its spool was read
    QStringList errors;     // the ORA-/SP2- lines of the spool
    std::shared_ptr<ResultTable> rows;
    bool done() const { return answered && errors.isEmpty(); }
    // The first error line, "no answer" after a time-out, or the empty text.
    QString why() const;
};

// Runs `statement` on `side` as SYS under the script name `tag` (60-second limit).
Outcome run(const QString& statement, const QString& side, const QString& tag);

// Every datafile, temp file, control file and online redo-log member: COL1 the full path.
extern const QString kFileListQuery;
// Every datafile with its tablespace, by tablespace name: COL1 the tablespace, COL2 the path.
extern const QString kDatafileQuery;

// The values of column `name` of the result, in its order.
QStringList column(const std::shared_ptr<ResultTable>& rows, const QString& name);

}  // namespace backupsql
