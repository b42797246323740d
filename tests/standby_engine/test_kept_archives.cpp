#include <gtest/gtest.h>

#include "standby_engine/KeptArchives.h"

// What tells a host the incarnation of a file of its archive folder, as a table over the release
// (whether LOG_ARCHIVE_FORMAT's names carry the RESETLOGS_ID), the host's side (a mirror whose
// standby this program created, an old primary after its step-down whose database still has its
// own control file) and what is known (the primary's view, the stored creation record, the host's
// own view, nothing). The current incarnation began at change 500; 42 is an earlier one.
namespace {

using keptarchives::Incarnation;
using keptarchives::IncarnationFacts;

const QString kFolder = QStringLiteral("/u01/arch/ORCL");

struct FactsCase {
    const char* what;
    bool release10;
    std::optional<qint64> rebuiltFor;    // the creation record of this folder
    std::optional<qint64> ownArchiveOf;  // the host's own V$ARCHIVED_LOG names the file
    const char* file;
    Incarnation expected;
};

TEST(IncarnationFactsTest, OnlyAViewOrARecordOfThisHostTellsAFilesIncarnation) {
    const FactsCase cases[] = {
        {"10g, listed by the primary", true, {}, {}, "1_7_600000002.dbf", Incarnation::Current},
        {"10g, the current naming", true, {}, {}, "1_9_600000002.dbf", Incarnation::Current},
        {"10g, another RESETLOGS_ID", true, {}, {}, "1_7_600000001.dbf", Incarnation::Unknown},
        {"9.2, listed by the primary, no record", false, {}, {}, "1_7.dbf", Incarnation::Unknown},
        {"9.2 mirror created for this incarnation",
         false,
         500,
         {},
         "1_7.dbf",
         Incarnation::Current},
        {"9.2 mirror created for an earlier one", false, 42, {}, "1_7.dbf", Incarnation::Earlier},
        {"9.2 old primary, its own earlier archive",
         false,
         {},
         42,
         "1_7.dbf",
         Incarnation::Earlier},
        {"9.2 old primary, its own archive of this one",
         false,
         {},
         500,
         "1_7.dbf",
         Incarnation::Current},
        {"9.2 old primary, a file it did not archive",
         false,
         {},
         {},
         "1_8.dbf",
         Incarnation::Unknown},
        {"the record wins over the own view", false, 500, 42, "1_7.dbf", Incarnation::Current},
    };
    for (const FactsCase& c : cases) {
        IncarnationFacts facts;
        facts.current = 500;
        facts.namesCarryIncarnation = c.release10;
        facts.currentArchives[kFolder + (c.release10 ? "/1_7_600000002.dbf" : "/1_7.dbf")] = 7;
        if (c.rebuiltFor) facts.rebuilt = modACC::MirrorRebuilt{kFolder, *c.rebuiltFor};
        if (c.ownArchiveOf) facts.ownArchives[kFolder + "/" + c.file] = *c.ownArchiveOf;
        QString how;
        EXPECT_EQ(facts.of(kFolder + "/" + c.file, &how), c.expected) << c.what;
        EXPECT_FALSE(how.isEmpty()) << c.what;
    }
    // Without the current incarnation (neither database answers) nothing is known but the name.
    IncarnationFacts silent;
    silent.rebuilt = modACC::MirrorRebuilt{kFolder, 500};
    EXPECT_EQ(silent.of(kFolder + "/1_7.dbf"), Incarnation::Unknown);
}

}  // namespace
