#include "web_status/Placeholders.h"

namespace placeholders {

namespace {

// The fill whose placeholder starts at `at`; none when no placeholder does.
const Fill* fillAt(const QString& page, qsizetype at, const std::vector<Fill>& fills) {
    for (const Fill& fill : fills)
        if (!fill.first.isEmpty() && QStringView(page).mid(at).startsWith(fill.first)) return &fill;
    return nullptr;
}

}  // namespace

QString filled(const QString& page, const std::vector<Fill>& fills) {
    QString result;
    result.reserve(page.size());
    qsizetype at = 0;
    while (at < page.size()) {
        // Every placeholder starts with "*": the text up to the next one is copied at once.
        const qsizetype star = page.indexOf(QLatin1Char('*'), at);
        if (star < 0) {
            result += QStringView(page).mid(at);
            break;
        }
        result += QStringView(page).mid(at, star - at);
        const Fill* fill = fillAt(page, star, fills);
        if (fill) {
            result += fill->second;
            at = star + fill->first.size();
        } else {
            result += QLatin1Char('*');
            at = star + 1;
        }
    }
    return result;
}

QString withStandbyCaptions(QString page) {
    page.replace(QStringLiteral("mirror to readonly"), QStringLiteral("mirror to standby"));
    page.replace(QStringLiteral("open mirror readonly"),
                 QStringLiteral("switch mirror back to standby (mounted)"));
    return page;
}

}  // namespace placeholders
