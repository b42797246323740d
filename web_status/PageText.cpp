#include "web_status/PageText.h"

#include <cmath>

namespace pagetext {

QString htmlEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                escaped += QLatin1String("&amp;");
                break;
            case '<':
                escaped += QLatin1String("&lt;");
                break;
            case '>':
                escaped += QLatin1String("&gt;");
                break;
            case '"':
                escaped += QLatin1String("&quot;");
                break;
            case '\'':
                escaped += QLatin1String("&#39;");
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

namespace {

bool plainInScript(QChar c) {
    if (c.unicode() >= 0x80) return false;
    if (c.isLetterOrNumber() || c == QLatin1Char(' ')) return true;
    return QStringLiteral(".,:;!?()[]_-+=@#%*/|~^$").contains(c);
}

}  // namespace

QString scriptString(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (plainInScript(c))
            escaped += c;
        else
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return escaped;
}

QString leadingLines(const QString& text, qsizetype maxLines, qsizetype maxChars) {
    qsizetype end = 0;
    for (qsizetype lines = 0; lines < maxLines && end < text.size(); ++lines) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), end);
        const qsizetype next = lineEnd < 0 ? text.size() : lineEnd + 1;
        if (next > maxChars) {
            if (lines == 0) end = maxChars;
            break;
        }
        end = next;
    }
    return text.left(end);
}

QString groupedNumber(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    const double scale = std::pow(10.0, decimals);
    const double scaled = std::round(std::abs(value) * scale);
    // Whole part and fraction as digits, from the rounded figure so 9.96 with one place
    // becomes 10.0, not 9.10.
    QString digits = QString::number(scaled, 'f', 0);
    while (digits.size() <= decimals) digits.prepend(QLatin1Char('0'));
    const QString fraction = digits.right(decimals);
    QString whole = digits.left(digits.size() - decimals);
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3) whole.insert(at, QLatin1Char(','));
    QString text = decimals > 0 ? whole + QLatin1Char('.') + fraction : whole;
    if (value < 0 && scaled != 0) text.prepend(QLatin1Char('-'));
    return text;
}

long long halfEven(double value) {
    const double below = std::floor(value);
    const double rest = value - below;
    double whole = below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0)) whole = below + 1;
    return static_cast<long long>(whole);
}

}  // namespace pagetext
