// The alert-log gate in front of the forced log switch, and the archiving of the primary's alert
// log and trace files.

#include "standby_engine/modORAERROR.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/BoundedCall.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/ErrorLine.h"
#include "startup_config/execShell.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "startup_config/modTOOLS.h"
#include "statement_services/modSMTP.h"

namespace modORAERROR {
namespace {

const QString kCheckAlertName = QStringLiteral("modORAERROR.check_alert_log()");
const QString kZipAlertName = QStringLiteral("modORAERROR.zip_alert_log()");

const QString kJobAlert = QStringLiteral("alert");
const QString kJobZipAlert = QStringLiteral("zip alert");

constexpr int kZipCompressionLevel = 6;

// The pauses before the alert log is read and before it is zipped: each ends as soon as the
// file is there to be read, looking every kFileLookMs.
constexpr int kBeforeReadMs = 500;
constexpr int kBeforeZipMs = 2500;
constexpr int kFileLookMs = 100;

// Waits at most `boundMs` for `path` (a file on the partner's share) to be there; a look that
// gets no answer in what is left of the bound counts as not there.
void waitForFile(const QString& path, int boundMs) {
    platform::Clock& clock = platform::clock();
    const QDateTime end = clock.now().addMSecs(boundMs);
    clock.waitFor(
        [&] {
            const qint64 left = std::max<qint64>(clock.now().msecsTo(end), 1);
            return platform::runBounded<bool>([path] { return QFileInfo(path).isFile(); },
                                              static_cast<int>(left))
                .value_or(false);
        },
        boundMs, kFileLookMs);
}

// Releases the busy marker only while it still holds `job`: a job that claimed the marker
// while this one let events run keeps its claim.
void releaseOwn(const QString& job) {
    if (mainState().lbl_PROCESS.caption() == job) modTOOLS::uncheck_active(job);
}

// ---------------------------------------------------------------------------------------------
// The alert-log gate

// What a bounded read of another host's file brought back.
struct FileRead {
    bool done = false;
    int errorNumber = 0;
    QString errorText;
    QByteArray bytes;
};

// Runs on a worker thread (the alert log lies on the primary's share, which may hang), so it
// touches nothing but its own copy of the path.
FileRead readWholeFile(const QString& path) {
    FileRead result;
    const QFileInfo info(path);
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        const bool missing = !info.exists();
        result.errorNumber = missing ? dxerr::kFileNotFound : dxerr::kPermissionDenied;
        result.errorText =
            (missing ? QStringLiteral("File not found: ") : QStringLiteral("Permission denied: ")) +
            path;
        return result;
    }
    result.bytes = file.readAll();
    result.done = true;
    return result;
}

QStringList alertLogItems(const QByteArray& bytes) {
    QString text = QString::fromLocal8Bit(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    QStringList items;
    for (const QString& line : text.split('\n')) items << execShell::lineItems(line);
    return items;
}

// Step 2: the tolerated codes; a table that cannot be read tolerates nothing.
QStringList toleratedCodes() {
    QStringList codes;
    const std::shared_ptr<AccRecordset> rows =
        modACC::ACC_RS_FILL(QStringLiteral("select O_ERROR from ORA_ERROR"));
    for (int i = 0; i < rows->recordCount(); ++i) {
        rows->moveTo(i);
        codes << rows->text(QStringLiteral("O_ERROR"));
    }
    return codes;
}

// Steps 3 and 4: the items of the primary's alert log, read through its share. A log that
// cannot be read (host or share unreachable, wrong path, a folder) gives no items.
QStringList readAlertLog() {
    const QString path = platform::peer_path(g::Config.REMOTE_IP, g::Config.ALERT_LOG);
    waitForFile(path, kBeforeReadMs);
    const std::optional<FileRead> read =
        platform::runBounded<FileRead>([path] { return readWholeFile(path); });
    if (!read) throw DxError(dxerr::kPathNotFound, "No answer in time reading " + path);
    if (!read->done) throw DxError(read->errorNumber, read->errorText);
    return alertLogItems(read->bytes);
}

bool isTolerated(const QString& item, const QStringList& tolerated) {
    for (const QString& code : tolerated)
        if (item.contains(code)) return true;
    return false;
}

// The code an item reports: the nine characters from its "ORA-" on. An item whose ORA- code
// stands after a time stamp or a process name so yields the code itself, and tolerating it
// later tolerates that error, not every line that begins alike.
QString alertCode(const QString& item) { return item.mid(item.indexOf("ORA-"), 9).trimmed(); }

// Step 5: the first item with an ORA- code that is not tolerated is mailed and reported.
QString firstUntoleratedCode(const QStringList& items, const QStringList& tolerated) {
    for (const QString& item : items) {
        if (!item.contains(QStringLiteral("ORA-")) || isTolerated(item, tolerated)) continue;
        modSMTP::SendMail(QStringLiteral("ORA-ERROR mirroring stopped"), item);
        modLOG::LOG_FUNC("ORA Error: " + item);
        return alertCode(item);
    }
    return QStringLiteral("0");
}

// ---------------------------------------------------------------------------------------------
// The alert-log archive

struct ZipOutcome {
    int result = 0;
    QString errorText;
};

// Steps 3 and 4 of zip_alert_log: the first file of P's folder whose name matches P's own
// name part followed by "alert*.log", in name order (a listing has no order of its own); the
// empty text when there is none. Runs on a worker thread.
QString firstAlertLogName(const QString& peerForm) {
    const qsizetype slash = peerForm.lastIndexOf('/');
    const QString folder = peerForm.left(slash + 1);
    const QString pattern = peerForm.mid(slash + 1) + QStringLiteral("alert*.log");
    const QStringList names =
        QDir(folder).entryList({pattern}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    return names.isEmpty() ? QString() : names.first();
}

// Packs `file` into the archive `zipPath` as one entry under its own name, deflated at level 6
// with its modification time. Runs on a worker thread, so it reports instead of logging.
ZipOutcome zipOneFile(const QString& zipPath, const QString& file) {
    ZipOutcome outcome;
    const QFileInfo source(file);
    if (!source.isFile()) {
        outcome.errorText = "File not found: " + file;
        return outcome;
    }
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        outcome.errorText = "Cannot create " + zipPath;
        return outcome;
    }
    zip_source_t* data = zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1);
    const zip_int64_t index = data ? zip_file_add(archive, source.fileName().toUtf8().constData(),
                                                  data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)
                                   : -1;
    if (index < 0 && data) zip_source_free(data);
    const bool added =
        index >= 0 &&
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 kZipCompressionLevel) == 0 &&
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index),
                           static_cast<time_t>(source.lastModified().toSecsSinceEpoch()), 0) == 0;
    // libzip writes the archive under a temporary name and renames it only when all went well.
    if (!added || zip_close(archive) != 0) {
        outcome.errorText = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        return outcome;
    }
    outcome.result = 1;
    return outcome;
}

// Step 9: the note that replaces the archived alert log.
bool writeClearingNote(const QString& path, const QByteArray& note) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(note) == note.size();
}

QByteArray clearingNote(const QString& zipName) {
    const QString stamp = modLOG::timeStamp(platform::clock().now());
    return ("cleared by Duplanexis " + stamp + "\nzipped to: " + zipName + "\n\n\n").toLocal8Bit();
}

// Steps 3 to 6: the file to zip, F.
QString alertLogToZip(const QString& peerForm) {
    const std::optional<QString> name =
        platform::runBounded<QString>([peerForm] { return firstAlertLogName(peerForm); });
    if (!name) throw DxError(dxerr::kPathNotFound, "No answer in time listing " + peerForm);
    waitForFile(peerForm + *name, kBeforeZipMs);
    return peerForm + *name;
}

// Step 7: the archive's name for now.
QString alertArchiveName() {
    const QDateTime now = platform::clock().now();
    return "alert_" + now.toString(QStringLiteral("yyyyMMdd")) + "_" +
           now.toString(QStringLiteral("HHmmss")) + ".zip";
}

// Steps 3 to 9 of zip_alert_log.
void archiveAlertLog() {
    const QString peerForm = platform::peer_path(g::Config.REMOTE_IP, g::Config.ALERT_LOG);
    const QString file = alertLogToZip(peerForm);
    const QString zipName = alertArchiveName();
    const QString zipPath = peerForm + zipName;
    modLOG::LOG_DETAIL("func zip_alert_log: ZipFileName = " + zipPath);
    const std::optional<ZipOutcome> zipped =
        platform::runBounded<ZipOutcome>([zipPath, file] { return zipOneFile(zipPath, file); });
    const int result = zipped ? zipped->result : 0;
    modLOG::LOG_DETAIL("func zip_alert_log: zip_result = " + QString::number(result));
    // Clearing the log after a failed zip would lose its contents: it is kept for the next try.
    if (!zipped) throw DxError(dxerr::kPathNotFound, "No answer in time zipping " + file);
    if (result != 1) throw DxError(dxerr::kPermissionDenied, zipped->errorText);
    const QByteArray note = clearingNote(zipName);
    const std::optional<bool> cleared =
        platform::runBounded<bool>([file, note] { return writeClearingNote(file, note); });
    if (!cleared.value_or(false))
        throw DxError(dxerr::kPermissionDenied, "Cannot overwrite " + file);
}

}  // namespace

QString check_alert_log() {
    if (modTOOLS::check_active(kJobAlert)) return QString();
    // A log that cannot be read counts as clean: one error line, and the switch goes on.
    QString code = QStringLiteral("0");
    trapStep(kCheckAlertName, [&] {
        const QStringList tolerated = toleratedCodes();
        code = firstUntoleratedCode(readAlertLog(), tolerated);
    });
    releaseOwn(kJobAlert);
    return code;
}

void zip_alert_log() {
    if (modTOOLS::check_active(kJobZipAlert)) return;
    UiButton& button = mainState().cmd_ZIP_ALERT;
    button.setBackColor(UiButton::kGreen);
    platform::pumpEvents();
    trapStep(kZipAlertName, archiveAlertLog);
    button.setBackColor(UiButton::kWhite);
    releaseOwn(kJobZipAlert);
}

void zip_trace_files() {}

}  // namespace modORAERROR
