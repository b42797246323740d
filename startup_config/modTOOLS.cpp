#include "startup_config/modTOOLS.h"

#include <cmath>
#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>

#include "platform/BoundedCall.h"
#include "platform/EventPump.h"
#include "platform/Processes.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/TextNumber.h"

namespace modTOOLS {

bool check_active(const QString& name) {
    bool busy = false;
    trapStep(QStringLiteral("modTOOLS.check_active()"), [&] {
        UiLabel& marker = mainState().lbl_PROCESS;
        if (!marker.caption().isEmpty()) {
            busy = true;
            return;
        }
        marker.setCaption(name);
        // Events that were waiting run now and find the marker taken.
        platform::pumpEvents();
    });
    return busy;
}

void uncheck_active(const QString& /*name*/) {
    trapStep(QStringLiteral("modTOOLS.uncheck_active()"), [] {
        mainState().lbl_PROCESS.setCaption(QString());
        platform::pumpEvents();
    });
}

}  // namespace modTOOLS

namespace modTOOLS {
namespace {

const QString kSequenceTag = QStringLiteral("Seq# ");

struct HeaderRead {
    QByteArray bytes;
    int errorNumber = 0;
    QString errorText;
};

// Runs on a worker thread (the file may sit on another host's hung mount), so it touches
// nothing but its own copy of the path. Linux opens have no sharing modes: a redo member that
// Oracle holds open reads as well as a closed archive.
HeaderRead readHeader(const QString& path) {
    HeaderRead result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const bool missing = !QFileInfo::exists(path);
        result.errorNumber = missing ? dxerr::kFileNotFound : dxerr::kPermissionDenied;
        result.errorText =
            (missing ? QStringLiteral("File not found: ") : QStringLiteral("Permission denied: ")) +
            path;
        return result;
    }
    result.bytes = file.read(kLogHeaderBytes);
    return result;
}

// The header as text: bytes below 20 are dropped, the others are characters of their own.
QString headerText(const QByteArray& bytes) {
    QByteArray kept;
    kept.reserve(bytes.size());
    for (const char byte : bytes)
        if (static_cast<unsigned char>(byte) >= 20) kept += byte;
    return QString::fromLatin1(kept);
}

}  // namespace

bool IsEXERunning(const QString& path) {
    bool found = false;
    trapStep(QStringLiteral("modTOOLS.IsEXERunning()"), [&] {
        if (QProcess::splitCommand(path).isEmpty()) {
            found = true;
            return;
        }
        const platform::Command command = platform::resolveCommand(path);
        if (command.program.isEmpty()) return;
        for (const platform::RunningProcess& process : platform::processes().running()) {
            if (platform::runsCommand(process, command)) {
                found = true;
                return;
            }
        }
    });
    return found;
}

double fread_binary_seq(const QString& path) {
    double sequence = 0;
    trapStep(QStringLiteral("modTOOLS.fread_binary_seq()"), [&] {
        const std::optional<HeaderRead> header =
            platform::runBounded<HeaderRead>([path] { return readHeader(path); });
        if (!header) throw DxError(dxerr::kPathNotFound, QStringLiteral("No answer from ") + path);
        if (header->errorNumber != 0) throw DxError(header->errorNumber, header->errorText);
        const QString text = headerText(header->bytes);
        const qsizetype tag = text.indexOf(kSequenceTag);
        if (tag < 0) return;
        sequence = textnumber::toNumber(text.mid(tag + kSequenceTag.size(), 10));
    });
    return sequence;
}

LogHeader logHeaderOf(const QByteArray& bytes) {
    const QString text = headerText(bytes.left(kLogHeaderBytes));
    LogHeader header;
    const qsizetype tag = text.indexOf(kSequenceTag);
    if (tag >= 0)
        header.sequence = textnumber::numberOf(text.mid(tag + kSequenceTag.size(), 10)).value_or(0);
    return header;
}

std::optional<LogHeader> readLogHeader(const QString& path) {
    const HeaderRead read = readHeader(path);
    if (read.errorNumber != 0) return std::nullopt;
    return logHeaderOf(read.bytes);
}

}  // namespace modTOOLS
