#pragma once

#include <QString>

// Keeps the two database passwords of the settings out of plain sight in the CONFIG table:
// a reversible scrambling without a key. The stored form is "duplanexis_" followed, for the
// character at position i (from 1), by its code minus a fixed offset plus i as two upper-case
// hexadecimal digits.
namespace modCRYPT {

inline constexpr int kOffset = 9;
inline const QString kMarker = QStringLiteral("duplanexis_");

// The scrambled form of `plain`. A text that has no faithful scrambled form (a character
// outside the single-byte range, or a value outside 0..255) is refused: an error line is
// written and the result is empty, so the caller keeps what it had.
QString CRYPT(const QString& plain);
// The plain text of a scrambled value: the first 11 characters are dropped, whatever they
// are. A malformed body writes an error line and gives the empty text.
QString UNCRYPT(const QString& scrambled);

}  // namespace modCRYPT
