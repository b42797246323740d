#pragma once

#include <optional>
#include <span>

#include <QString>
#include <QStringList>

// The settings the configuration window edits: one entry per CONFIG key with its tab page,
// caption, kind and list entries, and the order in which "Save" writes them.
namespace ConfigFields {

enum class Kind {
    Text,
    Number,     // a whole number from 0 up
    Port,       // 1 to 65535
    Address,    // an IPv4 address
    Interface,  // a network interface name
    List,       // one of the entries (or the stored value as it is)
    File,
    Folder,
    Password,  // SYS_PASS and SYSTEM_PASS: kept in their protected form
    PlainPassword,
    DriveLetter,
};

struct Field {
    const char* key;
    const char* control;
    const char* tab;
    const char* caption;
    Kind kind;
    const char* toolTip;
};

std::span<const Field> fields();
const Field* fieldOf(const QString& key);
// The tab pages in order.
const QStringList& tabs();
// The entries of a list field.
QStringList listEntries(const QString& key);
// The 24 drive letters: " ", "A:", "B:", "F:" to "Z:".
QStringList driveLetters();

// The keys in the order "Save" writes them; "CONFIGURED" stands where the fixed statement
// that marks the database as configured goes.
const QStringList& saveOrder();

// Why a field's text cannot be saved, or none when it can. Only what later reaches a command or
// a number is checked: addresses, the interface name, ports and numbers.
std::optional<QString> refusal(const Field& field, const QString& text);

}  // namespace ConfigFields
