#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <QAbstractTableModel>
#include <QColor>

class AccRecordset;

// A grid's rows: one configuration-database result shown as a table, one column per field in
// field order. Every column is locked until a window unlocks one; an edit of an unlocked cell
// is written at once to the row it came from, addressed by that row's id, so two rows with
// the same visible values never get each other's change. A refused write keeps the old value
// and writes an error line under the window's procedure name.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit RecordsetModel(QObject* parent = nullptr);
    ~RecordsetModel() override;

    // Binds a fresh result (or none): the rows shown are replaced and every column is locked
    // again, also one a window had unlocked before.
    void setRecordset(std::shared_ptr<AccRecordset> rows);
    const std::shared_ptr<AccRecordset>& recordset() const { return rows_; }

    // The procedure a refused write is logged under.
    void setProcedure(const QString& procedure) { procedure_ = procedure; }

    // Column settings of the window (columns numbered from 0); they outlive a rebind, except
    // the lock.
    void setLocked(int column, bool locked);
    bool isLocked(int column) const;
    void setCaption(int column, const QString& caption);
    void setColours(int column, const QColor& text, const QColor& background);
    // How a column's values are shown (dates in the locale's form, say); stored values are
    // not changed by it.
    void setDisplay(int column, std::function<QString(const QVariant&)> format) {
        formats_[column] = std::move(format);
    }
    // An edit of this column must be a whole number from 0 up; anything else is refused.
    void setWholeNumbers(int column) { wholeNumbers_.insert(column); }

    // The value of a named field in a row; an invalid QVariant for an unknown row or field.
    QVariant field(int row, const QString& name) const;
    // Deletes a row from its table and from the grid; false (with an error line) when the
    // database refused.
    bool deleteRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  private:
    std::shared_ptr<AccRecordset> rows_;
    QString procedure_ = QStringLiteral("SEV_TOOLS.Grid_Prepare2()");
    std::set<int> unlocked_;
    std::set<int> wholeNumbers_;
    std::map<int, std::function<QString(const QVariant&)>> formats_;
    std::map<int, QString> captions_;
    std::map<int, std::pair<QColor, QColor>> colours_;
};
