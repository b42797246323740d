#include "startup_config/AccRecordset.h"

#include <sqlite3.h>

#include <algorithm>

#include <QRegularExpression>

#include "startup_config/ErrorLine.h"
#include "startup_config/SqliteDb.h"

namespace {

const QString kRowIdColumn = QStringLiteral("__dx_rowid");

// The query with the row id of its table in front, so that rows can be written back; empty
// when the query is not a plain select.
QString withRowId(const QString& sql) {
    static const QRegularExpression plainSelect(QStringLiteral("^\\s*select\\s+(?!distinct\\b)"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = plainSelect.match(sql);
    if (!match.hasMatch()) return QString();
    return "select _rowid_ as " + kRowIdColumn + ", " + sql.mid(match.capturedEnd());
}

QString quoted(const QString& identifier) {
    return '"' + QString(identifier).replace('"', "\"\"") + '"';
}

}  // namespace

AccRecordset::~AccRecordset() {
    try {
        flush();
    } catch (...) {
        logCurrentException(QStringLiteral("modACC.ACC_RS_FILL()"));
    }
}

void AccRecordset::open(std::shared_ptr<SqliteDb> db, const QString& sql,
                        const QVariantList& params) {
    close();
    db_ = std::move(db);
    if (!db_ || !db_->isOpen()) {
        const QString text = QStringLiteral(
            "The connection cannot be used to perform this operation. It is either closed or "
            "invalid.");
        throw DxError(3709, db_ ? db_->notOpenText(text) : text);
    }

    std::unique_ptr<SqliteStatement> statement;
    bool hasRowId = false;
    const QString augmented = withRowId(sql);
    if (!augmented.isEmpty()) {
        try {
            statement = std::make_unique<SqliteStatement>(*db_, augmented);
            hasRowId = true;
        } catch (const DxError&) {
            // Joins and other shapes have no single row id: the result is read-only.
        }
    }
    if (!statement) statement = std::make_unique<SqliteStatement>(*db_, sql);
    statement->bind(params);

    const int first = hasRowId ? 1 : 0;
    for (int c = first; c < statement->columnCount(); ++c) {
        columns_ << statement->columnName(c);
        const char* table = sqlite3_column_table_name(statement->handle(), c);
        const char* origin = sqlite3_column_origin_name(statement->handle(), c);
        originTables_ << (table ? QString::fromUtf8(table) : QString());
        originColumns_ << (origin ? QString::fromUtf8(origin) : QString());
    }
    std::vector<std::vector<QVariant>> rows;
    std::vector<qint64> rowIds;
    while (statement->step()) {
        std::vector<QVariant> row;
        for (int c = first; c < statement->columnCount(); ++c) row.push_back(statement->value(c));
        rows.push_back(std::move(row));
        if (hasRowId) rowIds.push_back(statement->value(0).toLongLong());
    }
    rows_ = std::move(rows);
    if (hasRowId) rowIds_ = std::move(rowIds);
    current_ = 0;
}

void AccRecordset::moveFirst() { moveTo(0); }
void AccRecordset::moveNext() { moveTo(current_ + 1); }
void AccRecordset::movePrevious() { moveTo(current_ - 1); }
void AccRecordset::moveLast() { moveTo(recordCount() - 1); }

void AccRecordset::moveTo(int row) {
    flush();
    current_ = std::clamp(row, -1, recordCount());
}

int AccRecordset::columnIndex(const QString& name) const {
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c].compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

void AccRecordset::checkRow(int row) const {
    if (row < 0 || row >= recordCount())
        throw DxError(3021, QStringLiteral("Either BOF or EOF is True, or the current record "
                                           "has been deleted."));
}

QVariant AccRecordset::field(const QString& name) const {
    const int column = columnIndex(name);
    if (column < 0) throw DxError(3265, "Item cannot be found in the collection (" + name + ").");
    return value(current_, column);
}

void AccRecordset::setField(const QString& name, const QVariant& value) {
    const int column = columnIndex(name);
    if (column < 0) throw DxError(3265, "Item cannot be found in the collection (" + name + ").");
    setValue(current_, column, value);
}

QVariant AccRecordset::value(int row, int column) const {
    checkRow(row);
    if (column < 0 || column >= columns_.size())
        throw DxError(3265, QStringLiteral("Item cannot be found in the collection."));
    return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void AccRecordset::setValue(int row, int column, const QVariant& value) {
    checkRow(row);
    if (column < 0 || column >= columns_.size())
        throw DxError(3265, QStringLiteral("Item cannot be found in the collection."));
    if (rowIds_.empty() || originColumns_[column].isEmpty())
        throw DxError(3251, QStringLiteral("Current Recordset does not support updating."));
    if (dirtyRow_ >= 0 && dirtyRow_ != row) flush();
    rows_[static_cast<size_t>(row)][static_cast<size_t>(column)] = value;
    dirtyRow_ = row;
    dirtyColumns_.insert(column);
}

void AccRecordset::update() { flush(); }

void AccRecordset::flush() {
    if (dirtyRow_ < 0) return;
    const int row = dirtyRow_;
    const std::set<int> columns = dirtyColumns_;
    dirtyRow_ = -1;
    dirtyColumns_.clear();
    for (int column : columns) {
        const QString sql = "update " + quoted(originTables_[column]) + " set " +
                            quoted(originColumns_[column]) + " = ? where _rowid_ = ?";
        db_->exec(sql, {rows_[static_cast<size_t>(row)][static_cast<size_t>(column)],
                        QVariant(rowIds_[static_cast<size_t>(row)])});
    }
}

void AccRecordset::deleteRow() {
    checkRow(current_);
    flush();
    if (rowIds_.empty() || originTables_.isEmpty() || originTables_.front().isEmpty())
        throw DxError(3251, QStringLiteral("Current Recordset does not support updating."));
    db_->exec("delete from " + quoted(originTables_.front()) + " where _rowid_ = ?",
              {QVariant(rowIds_[static_cast<size_t>(current_)])});
    rows_.erase(rows_.begin() + current_);
    rowIds_.erase(rowIds_.begin() + current_);
}

void AccRecordset::close() {
    flush();
    rows_.clear();
    rowIds_.clear();
    columns_.clear();
    originTables_.clear();
    originColumns_.clear();
    current_ = 0;
}
