/*
 * Wraps a shared AccRecordset as a flat Qt table model. Views read values, captions and colours
 * through data and headerData, and edits come back through setData, which writes the cell and
 * calls update on the recordset inside trapStep under procedure_. Column settings live in maps
 * keyed by column number and survive a rebind, while the lock state is kept as the set of unlocked
 * columns. A column that was never mentioned therefore reads as locked.
 */
#include "operator_windows/RecordsetModel.h"

#include "startup_config/AccRecordset.h"
#include "startup_config/ErrorLine.h"

RecordsetModel::RecordsetModel(QObject* parent) : QAbstractTableModel(parent) {}

RecordsetModel::~RecordsetModel() = default;

void RecordsetModel::setRecordset(std::shared_ptr<AccRecordset> rows) {
    // The reset brackets make attached views drop their cached row and column counts before rows_
    // changes. unlocked_ is cleared inside them, so the flags a view reads after endResetModel
    // already show every column locked.
    beginResetModel();
    rows_ = std::move(rows);
    unlocked_.clear();
    endResetModel();
}

void RecordsetModel::setLocked(int column, bool locked) {
    // Unlocking the same column twice leaves a single entry, so one lock undoes it.
    if (locked)
        unlocked_.erase(column);
    else
        unlocked_.insert(column);
}

bool RecordsetModel::isLocked(int column) const { return unlocked_.count(column) == 0; }

void RecordsetModel::setCaption(int column, const QString& caption) {
    // headerDataChanged lets a bound view repaint just this caption. A caption set beyond the
    // current column count is kept and used once a result has that many columns.
    captions_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void RecordsetModel::setColours(int column, const QColor& text, const QColor& background) {
    // Nothing is emitted here, so new colours take effect when a view next asks for data.
    colours_[column] = {text, background};
}

QVariant RecordsetModel::field(int row, const QString& name) const {
    // A null result or an out-of-range row never reaches the recordset. A columnIndex below 0
    // marks an unknown field name.
    if (!rows_ || row < 0 || row >= rows_->recordCount()) return QVariant();
    const int column = rows_->columnIndex(name);
    if (column < 0) return QVariant();
    return rows_->value(row, column);
}

bool RecordsetModel::deleteRow(int row) {
    if (!rows_ || row < 0 || row >= rows_->recordCount()) return false;
    beginRemoveRows(QModelIndex(), row, row);
    // deleteRow takes no row, so the cursor is moved to `row` first. Both calls share one trapped
    // step and one success result.
    const bool deleted = trapStep(procedure_, [&] {
        rows_->moveTo(row);
        rows_->deleteRow();
    });
    endRemoveRows();
    return deleted;
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would be a cell's child, which a flat table has none of. Both that case and
    // an unbound model give 0.
    return parent.isValid() || !rows_ ? 0 : rows_->recordCount();
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->columnNames().size());
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !rows_ || index.row() >= rows_->recordCount()) return QVariant();
    const auto colours = colours_.find(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            const QVariant value = rows_->value(index.row(), index.column());
            const auto format = formats_.find(index.column());
            // Only DisplayRole goes through a column's format, and EditRole hands the editor the
            // stored value. A date column, for example, shows the locale form but is edited as its
            // stored text.
            if (role == Qt::DisplayRole && format != formats_.end()) return format->second(value);
            // A null value comes out as an empty string, so both the cell and its editor show
            // blank.
            return value.isNull() ? QVariant(QString()) : value;
        }
        case Qt::ForegroundRole:
            return colours == colours_.end() ? QVariant() : QVariant(colours->second.first);
        case Qt::BackgroundRole:
            return colours == colours_.end() ? QVariant() : QVariant(colours->second.second);
        default:
            return QVariant();
    }
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    // Row headers count from 1: section 0 is shown as 1.
    if (orientation == Qt::Vertical) return section + 1;
    const auto caption = captions_.find(section);
    // A caption that has been set wins over the field name, even when no result is bound.
    if (caption != captions_.end()) return caption->second;
    if (!rows_ || section < 0 || section >= rows_->columnNames().size()) return QVariant();
    return rows_->columnNames()[section];
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editability follows only the lock. Whether the grid actually opens an editor also depends on
    // its edit triggers.
    if (!isLocked(index.column())) flags |= Qt::ItemIsEditable;
    return flags;
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !rows_ || isLocked(index.column()))
        return false;
    QVariant stored = value;
    // For example, " 42 " trims to 42 and is stored as the number 42. "-1", "4.5" and "abc" are
    // refused before anything is written.
    if (wholeNumbers_.count(index.column())) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (!ok || number < 0) return false;
        stored = number;
    }
    // The old value is read before the write so it can be put back when the write step fails.
    const QVariant before = rows_->value(index.row(), index.column());
    const bool written = trapStep(procedure_, [&] {
        rows_->setValue(index.row(), index.column(), stored);
        rows_->update();
    });
    if (!written) {
        // The grid goes on showing what the table holds.
        trapStep(procedure_, [&] {
            // The restoring write runs in its own trapped step, so a failure there is trapped as
            // well.
            rows_->setValue(index.row(), index.column(), before);
            rows_->update();
        });
        return false;
    }
    // Both roles are named because a column format can change the shown text for the same stored
    // value.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}
