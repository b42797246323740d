#pragma once

#include <zip.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "tests/support/SimPair.h"

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// What the archive transport and clean-up tests share: the simulated pair's archive paths on
// either host and the logs the procedures write.
namespace archive_test {

// Adds a further entry `name` holding `content` to the zip archive `zipPath`.
inline bool addZipEntry(const QString& zipPath, const QString& name, const QByteArray& content) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), 0, &error);
    if (!archive) return false;
    zip_source_t* source = zip_source_buffer(archive, content.constData(),
                                             static_cast<zip_uint64_t>(content.size()), 0);
    if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
        if (source) zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

// The archive of `sequence` as the simulated primary names it (first archive destination).
inline QString archiveName(int sequence, const QString& folder = QStringLiteral("/u01/arch")) {
    return QStringLiteral("%1/ORCL/1_%2_600000001.dbf").arg(folder).arg(sequence);
}

inline QString onPrimary(const SimPair& pair, const QString& name) {
    return pair.hostPath(SimPair::kPrimaryIp, name);
}
inline QString onMirror(const SimPair& pair, const QString& name) {
    return pair.hostPath(SimPair::kMirrorIp, name);
}

inline QByteArray checksum(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Copies the archive `from` to `to` as an earlier incarnation would have left it there under the
// same name, as happens before 10g, whose names carry no incarnation. Its header's text is alike;
// only the binary part, which Oracle does not document, tells its incarnation apart. False when
// it could not be written.
inline bool copyAsOtherIncarnation(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    QByteArray content = source.readAll();
    // The simulator's own number of the incarnation, which its recovery goes by.
    const qsizetype number = content.indexOf("|resetlogs=");
    if (number < 0) return false;
    content.replace(number + 11, content.indexOf('|', number + 11) - number - 11, "9");
    QFile target(to);
    return target.open(QIODevice::WriteOnly) && target.write(content) == content.size();
}

// Messages of the function log, in the order written.
inline QStringList functionLog() { return TestProgramFolder::readLines(modLOG::functionLogPath()); }
// Standard error-log lines ("procedure -  - number:text").
inline QStringList errorLog() {
    return TestProgramFolder::readLines(modLOG::errorLogPath()).filter(QStringLiteral(" -  - "));
}

// The settings, configuration database and window state of a mirror host in step with the
// simulated pair, whose primary holds archives 5 to 9.
inline void prepareMirrorHost(const SimPair& pair) {
    g::DetailLog = true;
    // The rows the mirror stores of what the primary names go to its configuration database.
    pair.folder.addConfigDatabase(QStringLiteral("stby_ORCL.mdb"));
    g::ConfigFile = QStringLiteral("stby_ORCL.mdb");
    modACC::ACC_Connect();
    g::Config.LOCAL_HOST_NAME = QStringLiteral("stby");
    frm_MAIN_State& window = mainState();
    window.lbl_mirror_open_mode.setCaption(QStringLiteral("MOUNTED"));
    window.lbl_mirror_last_arc.setCaption(QStringLiteral("0"));
    // Archived one minute apart, as a running primary archives them.
    const QDateTime now = QDateTime::currentDateTime();
    for (int sequence = 5; sequence <= 9; ++sequence) {
        for (const QString& folder : {QStringLiteral("/u01/arch"), QStringLiteral("/u01/arch2")}) {
            QFile file(onPrimary(pair, archiveName(sequence, folder)));
            if (file.exists() && file.open(QIODevice::ReadWrite))
                file.setFileTime(now.addSecs(60 * (sequence - 10)),
                                 QFileDevice::FileModificationTime);
        }
    }
}

}  // namespace archive_test
