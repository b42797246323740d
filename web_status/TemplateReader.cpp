#include "web_status/TemplateReader.h"

#include <QFile>

namespace templatereader {

namespace {

const QString kItemEnd = QStringLiteral("\r\n");

bool lineEndAt(const QString& text, qsizetype at) {
    return text[at] == QLatin1Char('\n') ||
           (text[at] == QLatin1Char('\r') && at + 1 < text.size() &&
            text[at + 1] == QLatin1Char('\n'));
}

// Moves past the line end at `at` (LF or CR LF).
qsizetype afterLineEnd(const QString& text, qsizetype at) {
    return text[at] == QLatin1Char('\r') ? at + 2 : at + 1;
}

// Reads one item from `at`; returns where reading goes on.
qsizetype readItem(const QString& text, qsizetype at, QString& page) {
    while (at < text.size() && text[at] == QLatin1Char(' ')) ++at;
    QString item;
    if (at < text.size() && text[at] == QLatin1Char('"')) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), at + 1);
        const qsizetype end = close < 0 ? text.size() : close;
        item = text.mid(at + 1, end - at - 1);
        at = close < 0 ? text.size() : close + 1;
        while (at < text.size() && text[at] != QLatin1Char(',') && !lineEndAt(text, at)) ++at;
    } else {
        const qsizetype start = at;
        while (at < text.size() && text[at] != QLatin1Char(',') && !lineEndAt(text, at)) ++at;
        item = text.mid(start, at - start);
    }
    page += item + kItemEnd;
    if (at >= text.size()) return at;
    if (text[at] == QLatin1Char(',')) {
        ++at;
        // A comma that ends the text or its line leaves one more, empty, item behind it.
        if (at >= text.size() || lineEndAt(text, at)) page += kItemEnd;
        return at < text.size() && lineEndAt(text, at) ? afterLineEnd(text, at) : at;
    }
    return afterLineEnd(text, at);
}

}  // namespace

QString itemsOf(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QString page;
    qsizetype at = 0;
    while (at < text.size()) at = readItem(text, at, page);
    return page;
}

QString readTemplate(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return itemsOf(file.read(kTemplateLimit));
}

}  // namespace templatereader
