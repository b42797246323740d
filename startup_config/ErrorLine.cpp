#include "startup_config/ErrorLine.h"

#include "startup_config/modLOG.h"

QString errorLine(const QString& procedure, int number, const QString& text) {
    return procedure + " -  - " + QString::number(number) + ":" + text;
}

QString printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        switch (code) {
            case u'\\':
                shown += QLatin1String("\\\\");
                continue;
            case u'\r':
                shown += QLatin1String("\\r");
                continue;
            case u'\n':
                shown += QLatin1String("\\n");
                continue;
            case u'\t':
                shown += QLatin1String("\\t");
                continue;
            default:
                break;
        }
        // The other controls: C0, DEL, C1, and the two Unicode line and paragraph separators,
        // which some viewers break a line at.
        const bool control =
            code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029;
        if (!control)
            shown += c;
        else if (code <= 0xFF)
            shown += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

void logError(const QString& procedure, int number, const QString& text) {
    modLOG::LOG_ERROR(errorLine(procedure, number, text));
}

bool logRepeatedError(const QString& procedure, int number, const QString& text,
                      const QString& kind) {
    return modLOG::LOG_ERROR(errorLine(procedure, number, text), procedure + " " + kind);
}

void logCurrentException(const QString& procedure) {
    try {
        throw;
    } catch (const DxError& e) {
        logError(procedure, e.number(), e.text());
    } catch (const std::exception& e) {
        logError(procedure, dxerr::kUnexpected, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        logError(procedure, dxerr::kUnexpected, QStringLiteral("Unknown error"));
    }
}
