#include "setup/ArchiveDestinations.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kPlain = QStringLiteral("log_archive_dest");
const QString kDuplex = QStringLiteral("log_archive_duplex_dest");
const QString kArea = QStringLiteral("db_recovery_file_dest");
const QString kNumberedPrefix = QStringLiteral("log_archive_dest_");
// Oracle numbers its archive destinations 1 to 31 (up to 10 before 11g Release 2).
constexpr int kHighestNumber = 31;

// The number of a LOG_ARCHIVE_DEST_n name; 0 for any other name.
int numberOf(const QString& name) {
    if (!name.startsWith(kNumberedPrefix)) return 0;
    bool ok = false;
    const int n = name.mid(kNumberedPrefix.size()).toInt(&ok);
    return ok && n >= 1 && n <= kHighestNumber ? n : 0;
}

// A parameter value without its enclosing single or double quotes; "''" is the null string.
QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front()) {
        const QChar quote = value.front();
        value = value.mid(1, value.size() - 2);
        value.replace(QString(2, quote), QString(quote));
    }
    return value;
}

// The folder a destination's value names with LOCATION=, or empty.
QString locationOf(const QString& value) {
    static const QRegularExpression location(QStringLiteral("(?:^|\\s)LOCATION\\s*=\\s*(\\S+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = location.match(value);
    return match.hasMatch() ? unquoted(match.captured(1)) : QString();
}

bool isRecoveryArea(const QString& location) {
    return location.compare(ArchiveDestinations::kRecoveryArea, Qt::CaseInsensitive) == 0;
}

// A text put into a quoted SQL literal.
QString literal(QString text) { return "'" + text.replace('\'', QStringLiteral("''")) + "'"; }

}  // namespace

void ArchiveDestinations::set(const QString& name, const QString& value) {
    values_[name.trimmed().toLower()] = value;
}

QString ArchiveDestinations::value(const QString& name) const {
    const auto it = values_.find(name.toLower());
    if (it == values_.end() || it->second == QLatin1String("null")) return QString();
    return it->second.trimmed();
}

bool ArchiveDestinations::inUse(const QString& name) const { return !value(name).isEmpty(); }

int ArchiveDestinations::lowestNumbered() const {
    int lowest = 0;
    for (const auto& [name, text] : values_) {
        const int n = numberOf(name);
        if (n != 0 && inUse(name) && (lowest == 0 || n < lowest)) lowest = n;
    }
    return lowest;
}

bool ArchiveDestinations::plainInUse() const { return inUse(kPlain) || inUse(kDuplex); }

bool ArchiveDestinations::archivesOnlyToRecoveryArea() const {
    if (plainInUse()) return false;
    bool namedArea = false;
    for (const auto& [name, text] : values_) {
        if (numberOf(name) == 0) continue;
        const QString location = locationOf(value(name));
        if (location.isEmpty()) continue;
        if (!isRecoveryArea(location)) return false;
        namedArea = true;
    }
    return namedArea || inUse(kArea);
}

ArchiveDestinations ArchiveDestinations::fromParameterFile(const QString& text) {
    static const QRegularExpression line(
        QStringLiteral("^\\s*(?:[A-Za-z0-9_$#*]+\\.)?([A-Za-z0-9_$#]+)\\s*=\\s*(.*)$"));
    ArchiveDestinations parameters;
    for (QString raw : text.split('\n')) {
        raw = raw.trimmed();
        if (raw.isEmpty() || raw.startsWith('#')) continue;
        const QRegularExpressionMatch match = line.match(raw);
        if (match.hasMatch()) parameters.set(match.captured(1), unquoted(match.captured(2)));
    }
    return parameters;
}

ArchiveDestinations ArchiveDestinations::afterScript(const QString& script,
                                                     bool* writesSpfile) const {
    static const QRegularExpression setLine(
        QStringLiteral("^\\s*alter\\s+system\\s+set\\s+\"?([A-Za-z0-9_$#]+)\"?\\s*=\\s*(.*?)\\s*;?"
                       "\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression resetLine(
        QStringLiteral("^\\s*alter\\s+system\\s+reset\\s+\"?([A-Za-z0-9_$#]+)\"?"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression clauses(
        QStringLiteral("\\s+(?:scope|sid|comment|deferred)\\b.*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scope(QStringLiteral("\\bscope\\s*=\\s*(\\w+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    ArchiveDestinations after = *this;
    bool spfile = false;
    for (const QString& raw : script.split('\n')) {
        if (const QRegularExpressionMatch reset = resetLine.match(raw); reset.hasMatch()) {
            // Taken out of the server parameter file: unset at the next start.
            after.set(reset.captured(1), QString());
            spfile = true;
            continue;
        }
        const QRegularExpressionMatch set = setLine.match(raw);
        if (!set.hasMatch()) continue;
        QString text = set.captured(2);
        const QRegularExpressionMatch scoped = scope.match(text);
        if (scoped.hasMatch() &&
            scoped.captured(1).compare(QLatin1String("MEMORY"), Qt::CaseInsensitive) == 0)
            continue;
        text.remove(clauses);
        after.set(set.captured(1), unquoted(text));
        spfile = true;
    }
    if (writesSpfile) *writesSpfile = spfile;
    return after;
}

QString ArchiveDestinations::folderStatement(const QString& folder) const {
    if (lowestNumbered() == 0)
        return "alter system set log_archive_dest = " + literal(folder) + " scope=SPFILE;";
    // The destination that already names a local folder takes the new one; else the first
    // free one, so that no standby destination is written over.
    int chosen = 0;
    for (int n = 1; n <= kHighestNumber && chosen == 0; ++n) {
        const QString location = locationOf(value(kNumberedPrefix + QString::number(n)));
        if (!location.isEmpty() && !isRecoveryArea(location)) chosen = n;
    }
    for (int n = 1; n <= kHighestNumber && chosen == 0; ++n)
        if (!inUse(kNumberedPrefix + QString::number(n))) chosen = n;
    return "alter system set log_archive_dest_" + QString::number(chosen) + " = " +
           literal("LOCATION=" + folder) + " scope=SPFILE;";
}

QString ArchiveDestinations::problem() const {
    if (plainInUse() && (lowestNumbered() != 0 || inUse(kArea))) {
        const QString plain = inUse(kPlain) ? QStringLiteral("LOG_ARCHIVE_DEST")
                                            : QStringLiteral("LOG_ARCHIVE_DUPLEX_DEST");
        const QString other = lowestNumbered() != 0
                                  ? "LOG_ARCHIVE_DEST_" + QString::number(lowestNumbered())
                                  : "the recovery area DB_RECOVERY_FILE_DEST";
        return plain + " cannot be used together with " + other +
               ": the database would not start again (ORA-16019).";
    }
    if (archivesOnlyToRecoveryArea()) {
        const QString area = value(kArea);
        return "The archives would go to the fast recovery area" +
               (area.isEmpty() ? QString() : " (" + area + ")") +
               ", where Oracle names them itself in a folder per day: the mirror's recovery "
               "cannot find them there. Type an archive folder of your own.";
    }
    return QString();
}
