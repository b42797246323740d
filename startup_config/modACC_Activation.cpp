// The activation this host's takeover made: the CONFIG row ACTIVATION holds, separated by ";",
// the incarnation the activation began, the one it ended, when, and the partner it took over
// from. It outlives a restart of either program, so that only a host that knows it took over
// from its partner's database ever orders that partner to step down. A configuration database
// without the row holds none; the row is added by its first write.

#include <QDateTime>

#include "startup_config/modACC.h"

namespace modACC {
namespace {

const QString kKey = QStringLiteral("ACTIVATION");
const QString kTimeForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

std::optional<qint64> changeOf(const QString& text) {
    bool isNumber = false;
    const qint64 change = text.toLongLong(&isNumber);
    if (!isNumber || change <= 0) return std::nullopt;
    return change;
}

}  // namespace

std::optional<ActivationRecord> activationRecord() {
    const QStringList fields = configRow(kKey).trimmed().split(QLatin1Char(';'));
    if (fields.size() != 4) return std::nullopt;
    const std::optional<qint64> began = changeOf(fields[0]);
    const std::optional<qint64> ended = changeOf(fields[1]);
    if (!began || !ended || *began == *ended) return std::nullopt;
    if (!QDateTime::fromString(fields[2], kTimeForm).isValid() || fields[3].isEmpty())
        return std::nullopt;
    return ActivationRecord{*began, *ended, fields[2], fields[3]};
}

bool storeActivationRecord(const std::optional<ActivationRecord>& record) {
    if (!record) return storeConfigRow(kKey, QString());
    return storeConfigRow(kKey, QString::number(record->resetlogsChange) + ";" +
                                    QString::number(record->priorResetlogsChange) + ";" +
                                    record->activatedAt + ";" + record->partner);
}

}  // namespace modACC
