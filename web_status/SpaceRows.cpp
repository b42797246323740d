#include "web_status/SpaceRows.h"

#include "web_status/PageText.h"

namespace spacerows {

using pagetext::groupedNumber;
using pagetext::htmlEscaped;

namespace {

const QString kRowBreak = QStringLiteral("\r\n");

// The number a cell holds; none for an empty cell or a text.
std::optional<double> numberIn(const QVariant& cell) {
    bool ok = false;
    const double value = cell.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

double number(const QVariant& cell) { return numberIn(cell).value_or(0); }

QString tablespaceRow(const modCheckSpace::InfoRow& cells) {
    const QString name = cells[1].toString();
    const double totalMb = number(cells[2]);
    const double freeMb = number(cells[3]);
    const double usedPercent = number(cells[5]);
    // A threshold cell never written counts as 0.
    const double alert = numberIn(cells[6]).value_or(0);
    QString picture = freeMb < alert ? kRed : kGreen;
    if (usedPercent > 95) picture = kYellow;
    return barRow(QStringLiteral("<td width=100><font size=1><b>&nbsp;"), name, totalMb, freeMb,
                  picture, pagetext::halfEven(usedPercent * 200 / 100),
                  groupedNumber(usedPercent, 1) + " %");
}

QString diskRow(const modCheckSpace::InfoRow& cells, const QString& hostMark) {
    const QString name = cells[1].toString();
    const double sizeMb = number(cells[2]);
    const double freeMb = number(cells[3]);
    const double usedMb = number(cells[4]);
    // A disk that reports no size shows an empty bar rather than a division by zero.
    const double usedShare = sizeMb > 0 ? usedMb / sizeMb : 0;
    // A disk without an HDD row has no threshold and shows red, as one below its threshold.
    const std::optional<double> alert = numberIn(cells[6]);
    QString picture = !alert || freeMb < *alert ? kRed : kGreen;
    if (usedShare > 0.9) picture = kYellow;
    return barRow("<td width=100><font size=1><b>&nbsp; " + hostMark, name, sizeMb, freeMb, picture,
                  pagetext::halfEven(usedShare * 200), groupedNumber(usedShare * 100, 1) + " %");
}

}  // namespace

QString barRow(const QString& nameCellStart, const QString& name, double sizeMb, double freeMb,
               const QString& picture, long long width, const QString& valueText) {
    const QString altText = "'" + htmlEscaped(name) + " size: " + groupedNumber(sizeMb, 0) + " MB" +
                            " avail: " + groupedNumber(freeMb, 0) + " MB'";
    return QStringLiteral("<tr>") + kRowBreak + nameCellStart + htmlEscaped(name) +
           "</b></font></td>" + kRowBreak + "<td width=270><img alt=" + altText +
           " border=0 src=" + picture + " width=" + QString::number(width) +
           " height=10><font size=1>&nbsp;" + htmlEscaped(valueText) + "</font></td>" + kRowBreak +
           "</tr>";
}

QString tablespaceRows(
    const std::array<modCheckSpace::InfoRow, modCheckSpace::kTablespaceRows + 1>& table) {
    if (table[1][1].toString() == kSkipped) return kSkipped;
    QString rows;
    for (int entry = 1; entry <= modCheckSpace::kTablespaceRows; ++entry) {
        if (table[entry][1].toString().isEmpty()) break;
        rows += tablespaceRow(table[entry]);
    }
    return rows;
}

std::optional<QString> diskRows(
    const std::array<modCheckSpace::InfoRow, modCheckSpace::kDiskRows + 1>& table,
    const QString& hostMark) {
    if (table[1][1].toString().isEmpty()) return std::nullopt;
    QString rows;
    for (int entry = 1; entry <= kShownDisks; ++entry) {
        if (table[entry][1].toString().isEmpty()) break;
        rows += diskRow(table[entry], hostMark);
    }
    return rows;
}

}  // namespace spacerows
