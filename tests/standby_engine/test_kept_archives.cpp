#include <gtest/gtest.h>

#include "standby_engine/KeptArchives.h"

// What tells a host the incarnation of a file of its archive folders, as a table over the names
// (whether LOG_ARCHIVE_FORMAT carries the RESETLOGS_ID: %r from 10g on; a 9.2 format, or a 10.2
// one without %r, names every incarnation alike), the host (the mirror, or the primary's own
// host, whose archiver made what its list names) and what is known (the primary's list, the
// stored creation record, this host's own copies, the host's own view, nothing). The current
// incarnation began at change 500; 42 is an earlier one.
namespace {

using keptarchives::FileStamp;
using keptarchives::Incarnation;
using keptarchives::IncarnationFacts;

const QString kFolder = QStringLiteral("/u01/arch/ORCL");
constexpr FileStamp kWritten{1024, 1715900000000};

enum class Names { CarryIncarnation, Alike };
enum class Host { Mirror, Primary };

struct FactsCase {
    const char* what;
    Names names;
    Host host;
    std::optional<qint64> rebuiltFor;    // the creation record of this folder
    std::optional<qint64> ownArchiveOf;  // the host's own V$ARCHIVED_LOG names the file
    std::optional<qint64> copiedFor;     // this host's program copied the file
    bool replacedSinceCopied;            // another file stands under the copy's name now
    const char* file;
    Incarnation expected;
};

TEST(IncarnationFactsTest, OnlyAViewOrARecordOfThisHostTellsAFilesIncarnation) {
    const auto carry = Names::CarryIncarnation;
    const auto alike = Names::Alike;
    const auto mirror = Host::Mirror;
    const auto primary = Host::Primary;
    const FactsCase cases[] = {
        {"%r, listed by the primary",
         carry,
         mirror,
         {},
         {},
         {},
         false,
         "1_7_600000002.dbf",
         Incarnation::Current},
        {"%r, the current naming",
         carry,
         mirror,
         {},
         {},
         {},
         false,
         "1_9_600000002.dbf",
         Incarnation::Current},
        {"%r, another RESETLOGS_ID",
         carry,
         mirror,
         {},
         {},
         {},
         false,
         "1_7_600000001.dbf",
         Incarnation::Unknown},
        // The rescue's case: the primary is down and lists nothing.
        {"%r, unlisted, named as this host's copy of the current incarnation",
         carry,
         mirror,
         {},
         {},
         500,
         false,
         "1_31_600000002.dbf",
         Incarnation::Current},
        {"%r, unlisted, named as this host's copy of an earlier incarnation",
         carry,
         mirror,
         {},
         {},
         42,
         false,
         "1_31_600000002.dbf",
         Incarnation::Unknown},
        {"alike, listed by the primary, on the mirror",
         alike,
         mirror,
         {},
         {},
         {},
         false,
         "1_7.dbf",
         Incarnation::Unknown},
        {"alike, listed by the primary, on its own host",
         alike,
         primary,
         {},
         {},
         {},
         false,
         "1_7.dbf",
         Incarnation::Current},
        {"alike, not listed, on the primary's host",
         alike,
         primary,
         {},
         {},
         {},
         false,
         "1_8.dbf",
         Incarnation::Unknown},
        {"%r, not listed, on the primary's host, the current naming",
         carry,
         primary,
         {},
         {},
         {},
         false,
         "1_8_600000002.dbf",
         Incarnation::Current},
        {"alike, mirror created for this incarnation",
         alike,
         mirror,
         500,
         {},
         {},
         false,
         "1_7.dbf",
         Incarnation::Current},
        {"alike, mirror created for an earlier one",
         alike,
         mirror,
         42,
         {},
         {},
         false,
         "1_7.dbf",
         Incarnation::Earlier},
        {"alike, this host's copy for this incarnation",
         alike,
         mirror,
         {},
         {},
         500,
         false,
         "1_7.dbf",
         Incarnation::Current},
        {"alike, this host's copy for an earlier one",
         alike,
         mirror,
         {},
         {},
         42,
         false,
         "1_7.dbf",
         Incarnation::Earlier},
        {"alike, another file under the name of this host's copy",
         alike,
         mirror,
         {},
         {},
         500,
         true,
         "1_7.dbf",
         Incarnation::Unknown},
        {"alike, old primary, its own earlier archive",
         alike,
         mirror,
         {},
         42,
         {},
         false,
         "1_7.dbf",
         Incarnation::Earlier},
        {"alike, old primary, its own archive of this one",
         alike,
         mirror,
         {},
         500,
         {},
         false,
         "1_7.dbf",
         Incarnation::Current},
        {"alike, old primary, a file it did not archive",
         alike,
         mirror,
         {},
         {},
         {},
         false,
         "1_8.dbf",
         Incarnation::Unknown},
        {"alike, this host's copy is no archive of its own database",
         alike,
         mirror,
         {},
         42,
         500,
         false,
         "1_7.dbf",
         Incarnation::Current},
        {"alike, the record wins over the own view",
         alike,
         mirror,
         500,
         42,
         {},
         false,
         "1_7.dbf",
         Incarnation::Current},
    };
    for (const FactsCase& c : cases) {
        const bool carries = c.names == Names::CarryIncarnation;
        const QString file = kFolder + "/" + c.file;
        IncarnationFacts facts;
        facts.current = 500;
        facts.namesCarryIncarnation = carries;
        facts.onListingHost = c.host == Host::Primary;
        const bool unlisted = QString(c.what).contains("unlisted");
        if (!unlisted)
            facts.currentArchives[kFolder + (carries ? "/1_7_600000002.dbf" : "/1_7.dbf")] = 7;
        if (c.rebuiltFor) facts.rebuilt.push_back(modACC::MirrorRebuilt{kFolder, *c.rebuiltFor});
        if (c.ownArchiveOf) facts.ownArchives[file] = *c.ownArchiveOf;
        if (c.copiedFor) {
            // The copy's name and sequence: the file asked about, or (for the naming) another.
            const bool same = !unlisted;
            facts.copies[same ? file : kFolder + "/1_30_600000002.dbf"] = modACC::ArchiveCopy{
                *c.copiedFor, same ? 7.0 : 30.0, kWritten.bytes, kWritten.modifiedMs, file};
        }
        const bool replaced = c.replacedSinceCopied;
        facts.stamp = [replaced](const QString&) -> std::optional<FileStamp> {
            return replaced ? FileStamp{kWritten.bytes, kWritten.modifiedMs + 60000} : kWritten;
        };
        QString how;
        EXPECT_EQ(facts.of(file, &how), c.expected) << c.what;
        EXPECT_FALSE(how.isEmpty()) << c.what;
    }
    // Without the current incarnation (neither database answers) nothing is known.
    IncarnationFacts silent;
    silent.rebuilt.push_back(modACC::MirrorRebuilt{kFolder, 500});
    silent.onListingHost = true;
    silent.currentArchives[kFolder + "/1_7.dbf"] = 7;
    EXPECT_EQ(silent.of(kFolder + "/1_7.dbf"), Incarnation::Unknown);
}

}  // namespace
