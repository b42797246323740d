#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

// The table a statement run gives back: rows of five text fields COL1 to COL5, filled by
// position from the spooled output, with a current row. A field the output line did not have
// reads "x"; an SQL null reads "null"; a row made from a line of six or more fields holds no
// value in any field (each reads as the empty text), nor does a field whose value came cut. The
// spool's other lines (messages such as "ORA-00280: ...") are kept in their order as the run's
// messages.
class ResultTable {
  public:
    static constexpr int kColumns = 5;
    // The longest value a field holds whole: the longest file name the dictionary views give
    // (V$ARCHIVED_LOG.NAME, V$DATAFILE.NAME, V$LOGFILE.MEMBER are VARCHAR2(513)).
    static constexpr int kFieldWidth = 513;

    using Row = std::array<std::optional<QString>, kColumns>;

    int recordCount() const { return static_cast<int>(rows_.size()); }
    bool eof() const { return current_ >= recordCount(); }
    void moveFirst() { current_ = 0; }
    void moveNext() {
        if (current_ < recordCount()) ++current_;
    }
    // The field "COL1".."COL5" of the current row; the empty text past the end or for no value.
    QString field(const QString& name) const;
    QString field(int column) const;
    bool hasValue(int column) const;

    void addRow(const Row& row) { rows_.push_back(row); }

    const QStringList& messages() const { return messages_; }
    void addMessage(const QString& line) { messages_ << line; }

  private:
    std::vector<Row> rows_;
    QStringList messages_;
    int current_ = 0;
};
