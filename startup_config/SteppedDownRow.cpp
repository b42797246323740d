#include "startup_config/SteppedDownRow.h"

#include "startup_config/ErrorLine.h"

namespace modACC {

QString steppedDownValue(const QDateTime& at, const QString& partner) {
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + ";" + partner
                        : QString();
}

QString steppedDownShown(const QString& value) {
    const QString at = value.section(QLatin1Char(';'), 0, 0);
    const QString partner = value.section(QLatin1Char(';'), 1);
    return "at " + printable(at) +
           (partner.isEmpty() ? QString() : " on the order of " + printable(partner));
}

}  // namespace modACC
