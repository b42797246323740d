#include "startup_config/modCRYPT.h"

#include <algorithm>

#include "startup_config/ErrorLine.h"

namespace modCRYPT {

QString CRYPT(const QString& plain) {
    QString body;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const int value = plain[i].unicode() - kOffset + static_cast<int>(i + 1);
        if (plain[i].unicode() > 255 || value < 0 || value > 255) {
            logError(QStringLiteral("modCRYPT.CRYPT()"), dxerr::kInvalidArgument,
                     QStringLiteral("Invalid procedure call or argument"));
            return QString();
        }
        body += QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    }
    return kMarker + body;
}

QString UNCRYPT(const QString& scrambled) {
    const QString body = scrambled.mid(kMarker.size());
    QString plain;
    int step = 1;
    for (qsizetype at = 0; at < body.size(); at += 2, ++step) {
        const QString pair = body.mid(at, 2);
        bool ok = std::all_of(pair.begin(), pair.end(), [](QChar c) {
            return c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c);
        });
        const int value = ok ? pair.toInt(&ok, 16) : 0;
        const int code = value + kOffset - step;
        if (!ok || code < 0 || code > 255) {
            logError(QStringLiteral("modCRYPT.UNCRYPT()"), 13, QStringLiteral("Type mismatch"));
            return QString();
        }
        plain += QChar(code);
    }
    return plain;
}

}  // namespace modCRYPT
