#pragma once

#include <utility>
#include <vector>

#include <QString>

// Filling the placeholders of a page template.
namespace placeholders {

// A placeholder as written in a template, beginning with "*" ("*sid*"), and the page text that
// takes its place.
using Fill = std::pair<QString, QString>;

// The template with every placeholder of `fills` replaced, in one pass from left to right over
// the template only: a value is never searched again, so a value that holds a placeholder's
// name shows it as text. Placeholders are matched case-sensitively; where two could start at
// the same place, the one listed first wins.
QString filled(const QString& page, const std::vector<Fill>& fills);

// The captions of the read-only toggle links, written in a template for a mounted mirror,
// turned into the way back: "mirror to readonly" becomes "mirror to standby", then "open
// mirror readonly" becomes "switch mirror back to standby (mounted)".
QString withStandbyCaptions(QString page);

}  // namespace placeholders
