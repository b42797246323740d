#pragma once

#include <QByteArray>
#include <QString>

// The page templates of the web folder, read item by item the way a comma-separated text
// reader reads them: a template keeps its markup unchanged only where it holds no comma and no
// double quote, which is why the installed templates use neither.
namespace templatereader {

// Templates larger than this are read up to here only.
inline constexpr qint64 kTemplateLimit = 1024 * 1024;

// The page text of template bytes (UTF-8): each item followed by CR LF. An item ends at a comma
// (dropped) or at the end of a line; blanks before it are skipped; an item that begins with a
// double quote runs to the next double quote, across line ends, the quotes dropped, and what
// follows it up to the next comma or line end is dropped too; an empty line is an empty item.
QString itemsOf(const QByteArray& bytes);

// The page text of the template at `path`: empty when it cannot be opened; what was read so
// far when it stops being readable or exceeds kTemplateLimit.
QString readTemplate(const QString& path);

}  // namespace templatereader
