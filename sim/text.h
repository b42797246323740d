// Small text helpers shared by the simulator's parts (SQL*Plus input is mostly
// case-insensitive, Oracle names are compared upper-cased).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

std::string trim(std::string_view text);
std::string trimRight(std::string_view text);
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istartsWith(std::string_view text, std::string_view prefix);
// Splits at runs of blanks and tabs; empty pieces are dropped.
std::vector<std::string> splitWords(std::string_view text);
std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::optional<std::int64_t> parseInt(std::string_view text);
std::optional<double> parseDouble(std::string_view text);
// Removes one pair of matching single or double quotes around the text.
std::string unquote(std::string_view text);
// Ten-digit zero-padded number, as in redo headers and zero-filled archive names.
std::string zeroPad(std::int64_t value, int width);

}  // namespace sim
