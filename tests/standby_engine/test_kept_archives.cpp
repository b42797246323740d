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

// What is known besides the primary's list, as words: "unlisted" (the primary lists nothing, as
// when it is down), "rebuilt C" (the creation record of this folder for change C), "own C" (the
// host's own V$ARCHIVED_LOG names the file under change C), "copy C" (this host's program copied
// the file for change C), "replaced" (another file stands under the copy's name now).
struct FactsCase {
    const char* what;
    Names names;
    Host host;
    const char* known;
    const char* file;
    Incarnation expected;
};

// The number after `word` in `known`; none without the word.
std::optional<qint64> valueOf(const QString& known, const QString& word) {
    const QStringList words = known.split(' ', Qt::SkipEmptyParts);
    const qsizetype at = words.indexOf(word);
    if (at < 0 || at + 1 >= words.size()) return std::nullopt;
    return words[at + 1].toLongLong();
}

TEST(IncarnationFactsTest, OnlyAViewOrARecordOfThisHostTellsAFilesIncarnation) {
    const auto carry = Names::CarryIncarnation;
    const auto alike = Names::Alike;
    const auto mirror = Host::Mirror;
    const auto primary = Host::Primary;
    const auto current = Incarnation::Current;
    const auto earlier = Incarnation::Earlier;
    const auto unknown = Incarnation::Unknown;
    const FactsCase cases[] = {
        {"%r, listed by the primary", carry, mirror, "", "1_7_600000002.dbf", current},
        {"%r, the current naming", carry, mirror, "", "1_9_600000002.dbf", current},
        {"%r, another RESETLOGS_ID", carry, mirror, "", "1_7_600000001.dbf", unknown},
        // The rescue's case: the primary is down and lists nothing.
        {"%r, named as a copy here", carry, mirror, "unlisted copy 500", "1_31_600000002.dbf",
         current},
        {"%r, named as an earlier copy here", carry, mirror, "unlisted copy 42",
         "1_31_600000002.dbf", unknown},
        {"alike, listed, on the mirror", alike, mirror, "", "1_7.dbf", unknown},
        {"alike, listed, on the primary's host", alike, primary, "", "1_7.dbf", current},
        {"alike, unlisted, on the primary's host", alike, primary, "", "1_8.dbf", unknown},
        {"%r, the naming, on the primary's host", carry, primary, "", "1_8_600000002.dbf", current},
        {"alike, created for this one", alike, mirror, "rebuilt 500", "1_7.dbf", current},
        {"alike, created for an earlier one", alike, mirror, "rebuilt 42", "1_7.dbf", earlier},
        {"alike, copied here for this one", alike, mirror, "copy 500", "1_7.dbf", current},
        {"alike, copied here for an earlier one", alike, mirror, "copy 42", "1_7.dbf", earlier},
        {"alike, another file under a copy's name", alike, mirror, "copy 500 replaced", "1_7.dbf",
         unknown},
        {"alike, old primary's own earlier", alike, mirror, "own 42", "1_7.dbf", earlier},
        {"alike, old primary's own of this one", alike, mirror, "own 500", "1_7.dbf", current},
        {"alike, old primary did not archive it", alike, mirror, "", "1_8.dbf", unknown},
        {"alike, a copy here is no own archive", alike, mirror, "copy 500 own 42", "1_7.dbf",
         current},
        {"alike, the record wins over the own view", alike, mirror, "rebuilt 500 own 42", "1_7.dbf",
         current},
    };
    for (const FactsCase& c : cases) {
        const bool carries = c.names == Names::CarryIncarnation;
        const QString known = c.known;
        const bool unlisted = known.contains("unlisted");
        const QString file = kFolder + "/" + c.file;
        IncarnationFacts facts;
        facts.current = 500;
        facts.namesCarryIncarnation = carries;
        facts.onListingHost = c.host == Host::Primary;
        if (!unlisted)
            facts.currentArchives[kFolder + (carries ? "/1_7_600000002.dbf" : "/1_7.dbf")] = 7;
        if (const auto rebuilt = valueOf(known, "rebuilt"))
            facts.rebuilt.push_back(modACC::MirrorRebuilt{kFolder, *rebuilt});
        if (const auto own = valueOf(known, "own")) facts.ownArchives[file] = *own;
        if (const auto copied = valueOf(known, "copy")) {
            // The copy is the file asked about, or (for the naming) another of its naming.
            const QString name = unlisted ? kFolder + "/1_30_600000002.dbf" : file;
            facts.copies[name] = modACC::ArchiveCopy{*copied, unlisted ? 30.0 : 7.0, kWritten.bytes,
                                                     kWritten.modifiedMs, name};
        }
        const bool replaced = known.contains("replaced");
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
