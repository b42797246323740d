#include "startup_config/ErrorLine.h"

#include "startup_config/modLOG.h"

QString errorLine(const QString& procedure, int number, const QString& text) {
    return procedure + " -  - " + QString::number(number) + ":" + text;
}

QString printable(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 32) c = '?';
    return text;
}

void logError(const QString& procedure, int number, const QString& text) {
    modLOG::LOG_ERROR(errorLine(procedure, number, text));
}

void logRepeatedError(const QString& procedure, int number, const QString& text,
                      const QString& kind) {
    modLOG::LOG_ERROR(errorLine(procedure, number, text), procedure + " " + kind);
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
