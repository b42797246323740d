#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modACC.h"
#include "startup_config/modLOG.h"
#include "statement_services/DB_FUNC.h"
#include "tests/support/FakeClock.h"
#include "tests/support/SimPair.h"

// The user the instances of an owned pair run as: a uid and gid that own no account, so that
// nothing but the instance itself has its rights.
inline constexpr unsigned kInstanceOwner = 4321;

// `simctl create-pair` options for a pair whose instances run as kInstanceOwner while the program
// runs as root. Giving files to another user needs root: without it none (the test skips).
inline QStringList ownedPairOptions() {
    return geteuid() == 0 ? QStringList{"--owner", "4321:4321"} : QStringList{};
}

// The owner, group and mode of a file or folder; uid -1 when it is missing.
struct Ownership {
    unsigned uid = static_cast<unsigned>(-1);
    unsigned gid = 0;
    unsigned mode = 0;
};
inline Ownership ownershipOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

// The engine against the simulated pair, seen from the mirror host: a clock that never really
// sleeps, the detail log on, the mirror's parameter file in the settings, and a record of every
// job name that claims the busy marker. The peer link stays off (a temporary mirror sends no
// status report), so no test reaches for the simulated primary's address.
class MirrorSimTest : public ::testing::Test {
  protected:
    static constexpr const char* kArchiveFolder = "/u01/arch/ORCL/";

    // `pairOptions` go to `simctl create-pair` (a release, two destinations, ...).
    explicit MirrorSimTest(const QStringList& pairOptions = {})
        : pair(pairOptions),
          release9(pairOptions.indexOf("--version") >= 0 &&
                   pairOptions.value(pairOptions.indexOf("--version") + 1).startsWith("9.")),
          namesAlike(release9 || (pairOptions.indexOf("--archive-format") >= 0 &&
                                  !pairOptions.value(pairOptions.indexOf("--archive-format") + 1)
                                       .contains("%r", Qt::CaseInsensitive))) {
        // The rows the mirror stores of what the primary names go to its configuration database;
        // the program connected to it before the engine ran (not in the detail log of a test).
        g::DetailLog = false;
        pair.folder.addConfigDatabase("mirror1_ORCL.mdb");
        g::ConfigFile = "mirror1_ORCL.mdb";
        modACC::ACC_Connect();
        g::DetailLog = true;
        g::Config.TEMP_MIRROR = "true";
        g::Config.INIT_ORA = mirrorParameterFile();
        QObject::connect(&mainState().lbl_PROCESS, &UiLabel::changed, [this] {
            const QString& job = mainState().lbl_PROCESS.caption();
            if (!job.isEmpty()) claims << job;
        });
    }
    ~MirrorSimTest() override { DB_FUNC::StructureChanged = false; }

    // The standby's parameter file as the mirror host names it (the simulator puts it into the
    // Oracle home it was created with).
    QString mirrorParameterFile() const {
        const QString hostRoot = pair.hostPath(SimPair::kMirrorIp, QString());
        QDirIterator files(hostRoot, {"initORCL.ora"}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? files.next().mid(hostRoot.size()) : QString();
    }

    // An archive of the primary's first incarnation by sequence, as both hosts name it: by the
    // release's default format, with the RESETLOGS_ID from 10g on, without it on 9.2 (and on
    // 10.2 with a format that lacks it, "%t_%s.dbf" here).
    QString archiveName(int sequence) const {
        return QString(kArchiveFolder) + "1_" + QString::number(sequence) +
               (namesAlike ? ".dbf" : "_600000001.dbf");
    }
    QString onPrimary(int sequence) const {
        return pair.hostPath(SimPair::kPrimaryIp, archiveName(sequence));
    }
    QString onMirror(int sequence) const {
        return pair.hostPath(SimPair::kMirrorIp, archiveName(sequence));
    }
    bool copyToMirror(int sequence) const {
        return QFile::copy(onPrimary(sequence), onMirror(sequence));
    }
    QStringList mirrorArchives() const {
        return QDir(pair.hostPath(SimPair::kMirrorIp, kArchiveFolder))
            .entryList(QDir::Files, QDir::Name);
    }

    bool simctl(const QStringList& arguments) const {
        return !pair.simctl(arguments).startsWith("FAILED:");
    }

    // The messages of the function log, one per entry.
    static QStringList functionLog() {
        QStringList messages;
        const QStringList lines = TestProgramFolder::readLines(modLOG::functionLogPath());
        for (qsizetype i = 1; i < lines.size(); i += 3) messages << lines[i];
        return messages;
    }
    // The detail log's own entries (without the copies of function-log entries).
    static QStringList detailLog() {
        QStringList messages;
        for (const QString& line : TestProgramFolder::readLines(modLOG::detailLogPath())) {
            const qsizetype dash = line.indexOf(" - ");
            const QString message = dash < 0 ? line : line.mid(dash + 3);
            if (!message.startsWith("Func Logging - ")) messages << message;
        }
        return messages;
    }
    // The detail log's entries that are one of `wanted`, in order.
    static QStringList detailLog(const QStringList& wanted) {
        QStringList picked;
        for (const QString& message : detailLog())
            if (wanted.contains(message)) picked << message;
        return picked;
    }
    static QStringList errorLog() { return TestProgramFolder::readLines(modLOG::errorLogPath()); }

    SimPair pair;
    const bool release9;  // the pair runs 9.2
    // The archives' names carry no incarnation: 9.2, or a format without %r.
    const bool namesAlike;
    FakeClock clock;
    QStringList claims;
};
