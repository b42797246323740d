#pragma once

#include <optional>

#include <QString>

// The system service of a configuration as a systemd unit: its name, its folder and the values
// written into its file.
namespace platform {

// Folder of the system's units: $DUPLANEXIS_UNIT_DIR when set, otherwise /etc/systemd/system.
QString serviceUnitFolder();

// "duplanexis-" + `instance` + ".service", the instance escaped as systemd escapes a unit name
// (letters, digits, ":", "_" and "." stay, every other byte becomes "\xNN"), so no value can
// name another file or folder.
QString serviceUnitName(const QString& instance);

// `value` as one argument of ExecStart: double-quoted, with "\" and """ escaped and "%" and "$"
// doubled, so the service manager passes it unchanged. None when it holds a control character
// (a line break would start a setting of its own).
std::optional<QString> unitArgument(const QString& value);

// `value` for a setting that takes the rest of its line (Description, WorkingDirectory): "%"
// doubled. None when it holds a control character.
std::optional<QString> unitLineValue(const QString& value);

}  // namespace platform
