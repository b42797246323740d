/*
 * Prepares text for systemd unit files: the folder they go in, a unit name escaped from an
 * instance, and argument or line values, refusing any that hold control characters.
 */
#include "platform/ServiceUnit.h"

namespace platform {
namespace {

// Bytes below 32 and DEL make both value forms return nothing.
bool hasControlCharacter(const QString& value) {
    for (const QChar c : value)
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    return false;
}

bool keptInUnitName(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '_' || (c == '.' && !first);
}

}  // namespace

QString serviceUnitFolder() {
    const QString folder = qEnvironmentVariable("DUPLANEXIS_UNIT_DIR");
    return folder.isEmpty() ? QStringLiteral("/etc/systemd/system") : folder;
}

QString serviceUnitName(const QString& instance) {
    QString escaped;
    const QByteArray bytes = instance.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // Each UTF-8 byte outside the kept set becomes \xNN: instance "a-b" gives
        // "duplanexis-a\x2db.service", and a leading "." becomes "\x2e".
        if (keptInUnitName(c, i == 0))
            escaped += QLatin1Char(c);
        else
            escaped +=
                QStringLiteral("\\x%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
    }
    return "duplanexis-" + escaped + ".service";
}

std::optional<QString> unitArgument(const QString& value) {
    if (hasControlCharacter(value)) return std::nullopt;
    QString quoted = QStringLiteral("\"");
    // A backslash or quote gets a backslash before it, and '%' and '$' are doubled, so 50%$
    // becomes "50%%$$".
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            quoted += c;
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

std::optional<QString> unitLineValue(const QString& value) {
    if (hasControlCharacter(value)) return std::nullopt;
    QString doubled = value;
    // Only '%' is doubled here; quotes and backslashes pass through unchanged.
    return doubled.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

}  // namespace platform
