#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// What the setup wizard and the self-check need from outside the program: the interface list,
// the file opener, the start of the main program and of the archive-log script. Each has a
// standard form; tests replace them.
namespace setup {

struct Services {
    // This host's network interfaces with a hardware address, loopback excluded, each name
    // once, in the system's order.
    std::function<QStringList()> localInterfaces;
    // Shows a file to the operator (xdg-open where a display exists, else its path printed).
    std::function<void(const QString& path)> openFile;
    // Starts a program that lives on its own (the main program after Finish); false when it
    // could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    // Starts SQL*Plus on the archive-log script for the operator to follow; false when it could
    // not be started.
    std::function<bool(const QString& sqlplus, const QStringList& arguments,
                       const QStringList& environment)>
        runArchiveScript;
    // Asks the operator for a folder, starting at `start`; empty when none was chosen.
    std::function<QString(const QString& title, const QString& start)> chooseFolder;
    // The ping of the self-check: "OK", "NOK", or "could not ping: " and the reason when no
    // echo could be sent.
    std::function<QString(const QString& host)> ping;
};

// The process-wide services: the standard ones unless a test installed others (nullptr
// restores them). The caller keeps ownership.
Services& services();
void setServices(Services* replacement);

// Whether a display is there to show windows on.
bool hasDisplay();

// Names that go into paths, file names, scripts and net service entries: a dotted IPv4
// address, a host name (letters, digits, "-" and "." between labels), an Oracle SID.
bool isIpv4Address(const QString& text);
bool isHostName(const QString& text);
bool isHostOrAddress(const QString& text);
bool isSid(const QString& text);

}  // namespace setup
