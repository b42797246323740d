#pragma once

#include <QString>

// How values go into the status page: escaped for the place they land in, and numbers written
// the same way on every host, whatever its locale.
namespace pagetext {

// The text as HTML shows it literally, inside an element or a quoted attribute: & < > " ' as
// character references.
QString htmlEscaped(const QString& text);

// The text as the body of a JavaScript string literal in single or double quotes inside a
// script element: everything but letters, digits, blanks and harmless punctuation written as a
// \uXXXX escape, so no quote, backslash, line end or "</script>" can end the string or the
// element.
QString scriptString(const QString& text);

// The start of a text written line by line, newest first (the on-screen log): at most `maxLines`
// lines and `maxChars` characters, cut after the last whole line that fits; a first line longer
// than `maxChars` is cut at that length.
QString leadingLines(const QString& text, qsizetype maxLines, qsizetype maxChars);

// A number with `decimals` places, rounded half away from zero, digits grouped by thousands
// with "," and "." before the fraction: 1234567.25 with 1 place is "1,234,567.3".
QString groupedNumber(double value, int decimals);

// A number as a whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
long long halfEven(double value);

}  // namespace pagetext
