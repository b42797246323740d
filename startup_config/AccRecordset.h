#pragma once

#include <memory>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class SqliteDb;

// The result of a configuration query: fetched whole when opened, read by column name, moved
// through row by row. A field changed through it is written to its table when the reader moves
// to another row, updates or closes it; rows can be deleted through it. A result that could not
// be opened holds no rows.
class AccRecordset {
  public:
    AccRecordset() = default;
    ~AccRecordset();
    AccRecordset(const AccRecordset&) = delete;
    AccRecordset& operator=(const AccRecordset&) = delete;

    // Runs the query and fetches every row. Throws DxError when the query cannot run; the
    // result then holds no rows.
    void open(std::shared_ptr<SqliteDb> db, const QString& sql, const QVariantList& params = {});

    int recordCount() const { return static_cast<int>(rows_.size()); }
    // True when the current position lies past the last row (always, for an empty result).
    bool eof() const { return current_ >= recordCount(); }
    bool bof() const { return current_ < 0 || recordCount() == 0; }
    int position() const { return current_; }

    void moveFirst();
    void moveNext();
    void movePrevious();
    void moveLast();
    void moveTo(int row);

    const QStringList& columnNames() const { return columns_; }
    int columnIndex(const QString& name) const;

    // The field of the current row; a null value for SQL NULL. Throws for an unknown column or
    // when there is no current row.
    QVariant field(const QString& name) const;
    // The field as text ("" for NULL).
    QString text(const QString& name) const { return field(name).toString(); }
    void setField(const QString& name, const QVariant& value);

    // Grid access by position.
    QVariant value(int row, int column) const;
    void setValue(int row, int column, const QVariant& value);

    // Writes a pending change of the current row.
    void update();
    // Deletes the current row from its table and from the result.
    void deleteRow();
    // Writes a pending change and drops the rows.
    void close();

  private:
    void flush();
    void checkRow(int row) const;

    std::shared_ptr<SqliteDb> db_;
    QStringList columns_;
    QStringList originTables_;
    QStringList originColumns_;
    std::vector<qint64> rowIds_;  // empty when the rows cannot be written back
    std::vector<std::vector<QVariant>> rows_;
    int current_ = 0;
    int dirtyRow_ = -1;
    std::set<int> dirtyColumns_;
};
