#include "statement_services/ResultTable.h"

QString ResultTable::field(const QString& name) const {
    if (name.size() != 4 || !name.startsWith(QLatin1String("COL"), Qt::CaseInsensitive))
        return QString();
    return field(name.at(3).digitValue());
}

QString ResultTable::field(int column) const {
    return hasValue(column) ? *rows_[static_cast<size_t>(current_)][static_cast<size_t>(column - 1)]
                            : QString();
}

bool ResultTable::hasValue(int column) const {
    if (eof() || column < 1 || column > kColumns) return false;
    return rows_[static_cast<size_t>(current_)][static_cast<size_t>(column - 1)].has_value();
}
