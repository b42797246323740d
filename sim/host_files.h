// The database files a simulated instance keeps on its host: datafiles, control files,
// online and archived redo logs, parameter files and the alert log. Their contents are
// small text records that carry what the simulator needs to read back (checkpoint of a
// datafile, structure of a control file, sequence of a redo log); redo logs start with
// binary bytes and carry, as text, what a real log's description carries: the thread, "Seq# "
// followed by the sequence in ten digits, and the SCN range. What a real header keeps in binary
// (the incarnation the log belongs to) is the simulator's own bookkeeping ("resetlogs="), which
// the product never reads: it asks the database's views.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/file_owner.h"

namespace sim {

struct RedoHeader {
    std::string db;
    std::int64_t dbid = 0;
    int thread = 1;
    std::int64_t sequence = 0;
    std::int64_t resetlogs = 0;
    std::int64_t firstChange = 0;
    std::int64_t nextChange = 0;
    std::string firstTime;
    std::string nextTime;
};

struct DatafileHeader {
    std::int64_t file = 0;
    std::string tablespace;
    std::string db;
    std::int64_t checkpointSequence = 0;  // redo up to this sequence is applied
    std::int64_t checkpointChange = 0;
    std::string checkpointTime;
    // Set while the tablespace is in backup mode, and so in every copy taken meanwhile: such
    // a copy is consistent only once recovery has applied the redo that ended the backup.
    bool backupFuzzy = false;
    // The incarnation the checkpoint belongs to: sequences count from 1 again in each, so a
    // checkpoint sequence means nothing without it. A RESETLOGS (an open with RESETLOGS, an
    // activation) moves every datafile into the new incarnation, before its sequence 1.
    std::int64_t resetlogs = 1;
};

// What a redo log records besides changes to existing blocks and what recovery must act on:
// the end of a tablespace's backup mode (detail: the file number), a datafile added (detail:
// "number|tablespace|tablespace number|bytes|path").
struct RedoEvent {
    std::string kind;  // "end_backup" or "add_datafile"
    std::string detail;
};

struct ControlFile {
    struct File {
        std::int64_t number = 0;
        std::string tablespace;
        std::int64_t tablespaceNumber = 0;
        std::int64_t bytes = 0;
        std::string name;
    };
    struct Group {
        std::int64_t group = 0;
        std::int64_t sequence = 0;
        std::int64_t bytes = 0;
        std::string status;
        std::string archived;
        std::int64_t firstChange = 0;
        std::string firstTime;
        std::vector<std::string> members;
    };
    struct History {
        std::int64_t sequence = 0;
        std::int64_t firstChange = 0;
        std::int64_t nextChange = 0;
        std::int64_t stamp = 0;
        std::string firstTime;
        std::string nextTime;
        // The RESETLOGS SCN of the incarnation the log belongs to: the history keeps the
        // records of every incarnation, each numbered from 1.
        std::int64_t resetlogsChange = 1;
    };
    std::string type;  // CURRENT or STANDBY
    std::string dbName;
    std::int64_t dbid = 0;
    std::int64_t resetlogs = 0;        // the incarnation
    std::int64_t resetlogsChange = 1;  // the SCN at which it began
    std::string resetlogsTime;         // and when (empty: the database's creation)
    // The incarnation before it (0 and empty for the database's first): V$DATABASE's
    // PRIOR_RESETLOGS_CHANGE# and PRIOR_RESETLOGS_TIME.
    std::int64_t priorResetlogsChange = 0;
    std::string priorResetlogsTime;
    std::string logMode;
    std::vector<File> datafiles;
    std::vector<File> tempfiles;
    std::vector<Group> groups;
    std::vector<History> history;
    struct Checkpoint {
        std::int64_t change = 0;
        std::string time;
    };
    // Each datafile's checkpoint, by file number, as the control file recorded it when it was
    // last written; none for a backup control file, whose records are not checked.
    std::map<std::int64_t, Checkpoint> checkpoints;
    // Marked as a backup (BACKUP CONTROLFILE TO, or recovered USING BACKUP CONTROLFILE): it is
    // recovered only as one and opened only with RESETLOGS.
    bool backup = false;
};

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Each reader and writer takes the instance's view of its files (`access`): a writer refuses a
// file its owner may not write (FileError) and gives a file it creates to the owner with mode
// 0640; a reader gives nothing for a file its owner may not read. Without `access` the file is
// read or written as the process can. A writer throws std::runtime_error when the file cannot
// be created (for example when its folder does not exist: Oracle does not create folders).
void writeRedoFile(const std::filesystem::path& file, const RedoHeader& header,
                   const std::vector<RedoEvent>& events = {}, const FileAccess* access = nullptr);
std::optional<RedoHeader> readRedoHeader(const std::filesystem::path& file,
                                         const FileAccess* access = nullptr);
std::vector<RedoEvent> readRedoEvents(const std::filesystem::path& file,
                                      const FileAccess* access = nullptr);

void writeDatafile(const std::filesystem::path& file, const DatafileHeader& header,
                   const FileAccess* access = nullptr);
std::optional<DatafileHeader> readDatafileHeader(const std::filesystem::path& file,
                                                 const FileAccess* access = nullptr);

void writeControlFile(const std::filesystem::path& file, const ControlFile& control,
                      const FileAccess* access = nullptr);
std::optional<ControlFile> readControlFile(const std::filesystem::path& file,
                                           const FileAccess* access = nullptr);

// init.ora form: name = value lines, an optional "*." or "<sid>." prefix, '#' comments.
// Names come back lower-cased, values as written (quotes included).
std::optional<Parameters> readParameterFile(const std::filesystem::path& file,
                                            const FileAccess* access = nullptr);
void writeParameterFile(const std::filesystem::path& file, const Parameters& parameters,
                        const FileAccess* access = nullptr);

// Appends one alert-log entry: the time stamp line, then the message lines. A log its owner
// may not write is skipped, as one whose folder is missing.
void appendAlert(const std::filesystem::path& file, const std::string& canonicalTime,
                 const std::vector<std::string>& lines, const FileAccess* access = nullptr);

// The plain text of a small file, or nullopt when it cannot be read.
std::optional<std::string> readSmallFile(const std::filesystem::path& file,
                                         const FileAccess* access = nullptr);

// Writes `content` as the whole of `file` (see the writers above).
void writeWholeFile(const std::filesystem::path& file, const std::string& content,
                    const FileAccess* access = nullptr);

}  // namespace sim
