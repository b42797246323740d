#include "web_status/ConfigTables.h"

#include <QStringList>

#include "startup_config/OperatorTables.h"
#include "startup_config/modACC.h"
#include "web_status/PageText.h"

namespace configtables {

namespace {

const QString kRowBreak = QStringLiteral("\r\n");
const QString kCellLine = QStringLiteral("valign=top style='border-bottom: 1 solid #DDDDDD'");

QString row(const QStringList& parts) { return parts.join(kRowBreak); }

// A field of the current record as the page shows it: its text, HTML-escaped; nothing for a
// null value.
QString shown(const AccRecordset& rows, const QString& column) {
    return pagetext::htmlEscaped(rows.text(column));
}

QString scheduleHeading() {
    return row({"<tr bgcolor=#DDDDDD>", "<td width=100><font size=1><b>&nbsp; Task</b></font></td>",
                "<td width=90><font size=1>Next</font></td>",
                "<td width=90><font size=1>Last</font></td>",
                "<td width=90><font size=1>Interval</font></td>", "</tr>"});
}

QString scheduleRow(const AccRecordset& rows) {
    const QString dateCell = "<td width=90 " + kCellLine + "><font size=1>";
    return row({"<tr>",
                "<td width=100 " + kCellLine + "><font size=1><b>&nbsp; " + shown(rows, "TASK") +
                    "</b></font></td>",
                dateCell + shown(rows, "STARTDATE") + "</font></td>",
                dateCell + shown(rows, "LASTDATE") + "</font></td>",
                dateCell + "every " + shown(rows, "INTERVAL_CNT") + " " +
                    shown(rows, "INTERVAL_VAL") + "</font></td>",
                "</tr>"});
}

QString serviceKind(const QString& type) {
    switch (OperatorTables::serviceTypeOf(type)) {
        case OperatorTables::ServiceType::Program:
            return QStringLiteral("Application");
        case OperatorTables::ServiceType::Service:
            return QStringLiteral("Service");
        case OperatorTables::ServiceType::Other:
            break;
    }
    return QStringLiteral("?");
}

QString serviceHeading() {
    return row({"<tr bgcolor=#DDDDDD>", "<td width=30><font size=1><b>&nbsp; Pos</b></font></td>",
                "<td width=60><font size=1>Type</font></td>",
                "<td width=280><font size=1>Path</font></td>", "</tr>"});
}

QString serviceRow(const AccRecordset& rows) {
    return row(
        {"<tr>",
         "<td width=30 " + kCellLine + "><font size=1>&nbsp; " + shown(rows, "NO") + "</font></td>",
         "<td width=60 " + kCellLine + "><font size=1>" + serviceKind(rows.text("TYPE")) +
             "</font></td>",
         "<td width=280 " + kCellLine + "><font size=1>" + shown(rows, "CMD_START") +
             "</font></td>",
         "</tr>"});
}

QString folderRows() {
    QString text = row({"<tr bgcolor=#666666>",
                        "<td width=370 colspan=3><font size=1><b>&nbsp;</b></font></td>", "</tr>"});
    text +=
        row({"<tr bgcolor=#EEEEEE>",
             "<td width=370 colspan=3><font size=2><b>&nbsp; FileSync</b></font></td>", "</tr>"});
    const auto rows = modACC::ACC_RS_FILL(OperatorTables::kFileSyncAll);
    for (rows->moveFirst(); !rows->eof(); rows->moveNext())
        text += row({"<tr>",
                     "<td width=370 colspan=3 " + kCellLine + "><font size=1>&nbsp; " +
                         shown(*rows, "FOLDERNAME") + "</font></td>",
                     "</tr>"});
    return text;
}

}  // namespace

QString scheduleTable() {
    const auto rows = modACC::ACC_RS_FILL(OperatorTables::kScheduleByTask);
    if (rows->eof()) return kNoTask;
    QString text = scheduleHeading();
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) text += scheduleRow(*rows);
    return text;
}

QString serviceTable() {
    QString text = serviceHeading();
    const auto rows = modACC::ACC_RS_FILL(OperatorTables::kServicesAll);
    for (rows->moveFirst(); !rows->eof(); rows->moveNext()) text += serviceRow(*rows);
    return text + folderRows();
}

QString parameterRows() {
    QString text;
    const auto rows = modACC::ACC_RS_FILL(kSettingsQuery);
    for (rows->moveFirst(); !rows->eof(); rows->moveNext())
        text += row({"<tr>",
                     "<td width=200 bgcolor=#FFFFFF><font color=#666666 size=1>&nbsp;" +
                         shown(*rows, "VAR") + "</font></td>",
                     "<td width=560 bgcolor=#FFFFFF><font color=#666666 size=1>" +
                         shown(*rows, "VAL") + "</font></td>",
                     "</tr>"});
    return text;
}

}  // namespace configtables
