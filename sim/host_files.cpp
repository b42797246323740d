#include "sim/host_files.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "sim/oracle_functions.h"
#include "sim/text.h"

namespace sim {

namespace {

// Bytes of value 0..19 stand for a binary block header in front of the text part.
constexpr std::array<char, 16> kBinaryPrefix = {0, 2, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
constexpr std::size_t kRedoFileSize = 1024;
constexpr std::int64_t kLargestRedoFile = std::int64_t{1} << 30;

// Size of every redo log and archive written: $DUPLANEXIS_SIM_REDO_BYTES where a test or a
// benchmark needs archives of a real size (1 KiB to 1 GiB), else 1 KiB.
std::size_t redoFileSize() {
    const char* text = std::getenv("DUPLANEXIS_SIM_REDO_BYTES");
    const std::optional<std::int64_t> bytes = text ? parseInt(text) : std::nullopt;
    if (!bytes || *bytes < static_cast<std::int64_t>(kRedoFileSize) || *bytes > kLargestRedoFile)
        return kRedoFileSize;
    return static_cast<std::size_t>(*bytes);
}

// "key=value|key=value" into a map.
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> out;
    for (const std::string& part : split(line, '|')) {
        std::size_t eq = part.find('=');
        if (eq != std::string::npos) out[part.substr(0, eq)] = part.substr(eq + 1);
    }
    return out;
}

std::int64_t num(const std::map<std::string, std::string>& f, const std::string& key) {
    auto it = f.find(key);
    if (it == f.end()) return 0;
    return parseInt(it->second).value_or(0);
}

std::string str(const std::map<std::string, std::string>& f, const std::string& key) {
    auto it = f.find(key);
    return it == f.end() ? "" : it->second;
}

std::string firstLineAfter(const std::string& content, const std::string& marker) {
    std::size_t at = content.find(marker);
    if (at == std::string::npos) return {};
    std::size_t end = content.find('\n', at);
    return content.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

void writeWholeFile(const std::filesystem::path& file, const std::string& content,
                    const FileAccess* access) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(file, ec);
    if (access) {
        const FileAccessResult allowed = access->create(file);
        if (allowed != FileAccessResult::Ok)
            throw FileError(allowed, "cannot create " + file.string());
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) throw FileError(FileAccessResult::Missing, "cannot create " + file.string());
        out << content;
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    if (access && !existed) access->adopt(file, kDatabaseFileMode);
}

std::optional<std::string> readSmallFile(const std::filesystem::path& file,
                                         const FileAccess* access) {
    if (access && access->open(file, kRead) != FileAccessResult::Ok) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeRedoFile(const std::filesystem::path& file, const RedoHeader& h,
                   const std::vector<RedoEvent>& events, const FileAccess* access) {
    std::string content(kBinaryPrefix.begin(), kBinaryPrefix.end());
    content += "SIM REDO|db=" + h.db + "|dbid=" + std::to_string(h.dbid) +
               "|thread=" + std::to_string(h.thread) + "|Seq# " + zeroPad(h.sequence, 10) +
               "|resetlogs=" + std::to_string(h.resetlogs) +
               "|first_change=" + std::to_string(h.firstChange) +
               "|next_change=" + std::to_string(h.nextChange) + "|first_time=" + h.firstTime +
               "|next_time=" + h.nextTime + "\n";
    for (const RedoEvent& event : events)
        content += "SIM REDO EVENT|" + event.kind + "|" + event.detail + "\n";
    const std::size_t size = redoFileSize();
    if (content.size() < size) content.append(size - content.size(), '\0');
    writeWholeFile(file, content, access);
}

std::optional<RedoHeader> readRedoHeader(const std::filesystem::path& file,
                                         const FileAccess* access) {
    auto content = readSmallFile(file, access);
    if (!content) return std::nullopt;
    std::string line = firstLineAfter(*content, "SIM REDO|");
    std::size_t seq = line.find("Seq# ");
    if (line.empty() || seq == std::string::npos) return std::nullopt;
    auto f = fields(line);
    RedoHeader h;
    h.db = str(f, "db");
    h.dbid = num(f, "dbid");
    h.thread = static_cast<int>(num(f, "thread"));
    h.sequence = parseInt(line.substr(seq + 5, 10)).value_or(0);
    h.resetlogs = num(f, "resetlogs");
    h.firstChange = num(f, "first_change");
    h.nextChange = num(f, "next_change");
    h.firstTime = str(f, "first_time");
    h.nextTime = str(f, "next_time");
    return h;
}

std::vector<RedoEvent> readRedoEvents(const std::filesystem::path& file, const FileAccess* access) {
    std::vector<RedoEvent> events;
    auto content = readSmallFile(file, access);
    if (!content) return events;
    const std::string marker = "SIM REDO EVENT|";
    for (std::size_t at = content->find(marker); at != std::string::npos;
         at = content->find(marker, at + 1)) {
        std::size_t end = content->find('\n', at);
        std::string line = content->substr(at + marker.size(), end == std::string::npos
                                                                   ? std::string::npos
                                                                   : end - at - marker.size());
        std::size_t bar = line.find('|');
        if (bar != std::string::npos) events.push_back({line.substr(0, bar), line.substr(bar + 1)});
    }
    return events;
}

void writeDatafile(const std::filesystem::path& file, const DatafileHeader& h,
                   const FileAccess* access) {
    std::string content(kBinaryPrefix.begin(), kBinaryPrefix.end());
    content += "SIM DATAFILE|file=" + std::to_string(h.file) + "|ts=" + h.tablespace +
               "|db=" + h.db + "|ckpt_seq=" + std::to_string(h.checkpointSequence) +
               "|ckpt_change=" + std::to_string(h.checkpointChange) +
               "|ckpt_time=" + h.checkpointTime + "|backup_fuzzy=" + (h.backupFuzzy ? "1" : "0") +
               "|resetlogs=" + std::to_string(h.resetlogs) + "\n";
    writeWholeFile(file, content, access);
}

std::optional<DatafileHeader> readDatafileHeader(const std::filesystem::path& file,
                                                 const FileAccess* access) {
    auto content = readSmallFile(file, access);
    if (!content) return std::nullopt;
    std::string line = firstLineAfter(*content, "SIM DATAFILE|");
    if (line.empty()) return std::nullopt;
    auto f = fields(line);
    return DatafileHeader{num(f, "file"),
                          str(f, "ts"),
                          str(f, "db"),
                          num(f, "ckpt_seq"),
                          num(f, "ckpt_change"),
                          str(f, "ckpt_time"),
                          num(f, "backup_fuzzy") != 0,
                          f.count("resetlogs") ? num(f, "resetlogs") : 1};
}

void writeControlFile(const std::filesystem::path& file, const ControlFile& c,
                      const FileAccess* access) {
    std::ostringstream out;
    out << "SIM CONTROLFILE\n"
        << "type=" << c.type << "\ndb_name=" << c.dbName << "\ndbid=" << c.dbid
        << "\nresetlogs=" << c.resetlogs << "\nresetlogs_change=" << c.resetlogsChange
        << "\nresetlogs_time=" << c.resetlogsTime
        << "\nprior_resetlogs_change=" << c.priorResetlogsChange
        << "\nprior_resetlogs_time=" << c.priorResetlogsTime << "\nlog_mode=" << c.logMode << "\n";
    if (c.backup) out << "backup=1\n";
    auto writeFile = [&](const char* kind, const ControlFile::File& f) {
        out << kind << "=" << f.number << "|" << f.tablespace << "|" << f.tablespaceNumber << "|"
            << f.bytes << "|" << f.name << "\n";
    };
    for (const auto& f : c.datafiles) writeFile("datafile", f);
    for (const auto& f : c.tempfiles) writeFile("tempfile", f);
    for (const auto& g : c.groups) {
        out << "loggroup=" << g.group << "|" << g.sequence << "|" << g.bytes << "|" << g.status
            << "|" << g.archived << "|" << g.firstChange << "|" << g.firstTime << "\n";
        for (const auto& m : g.members) out << "logmember=" << g.group << "|" << m << "\n";
    }
    for (const auto& [file, checkpoint] : c.checkpoints)
        out << "checkpoint=" << file << "|" << checkpoint.change << "|" << checkpoint.time << "\n";
    for (const auto& h : c.history) {
        out << "history=" << h.sequence << "|" << h.firstChange << "|" << h.nextChange << "|"
            << h.stamp << "|" << h.firstTime << "|" << h.nextTime << "|" << h.resetlogsChange
            << "\n";
    }
    writeWholeFile(file, out.str(), access);
}

std::optional<ControlFile> readControlFile(const std::filesystem::path& file,
                                           const FileAccess* access) {
    auto content = readSmallFile(file, access);
    if (!content || content->rfind("SIM CONTROLFILE\n", 0) != 0) return std::nullopt;
    ControlFile c;
    std::istringstream in(*content);
    std::string line;
    auto toInt = [](const std::string& s) { return parseInt(s).value_or(0); };
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        std::vector<std::string> p = split(value, '|');
        if (key == "type")
            c.type = value;
        else if (key == "db_name")
            c.dbName = value;
        else if (key == "dbid")
            c.dbid = toInt(value);
        else if (key == "resetlogs")
            c.resetlogs = toInt(value);
        else if (key == "resetlogs_change")
            c.resetlogsChange = toInt(value);
        else if (key == "resetlogs_time")
            c.resetlogsTime = value;
        else if (key == "prior_resetlogs_change")
            c.priorResetlogsChange = toInt(value);
        else if (key == "prior_resetlogs_time")
            c.priorResetlogsTime = value;
        else if (key == "log_mode")
            c.logMode = value;
        else if (key == "backup")
            c.backup = value == "1";
        else if ((key == "datafile" || key == "tempfile") && p.size() >= 5) {
            ControlFile::File f{toInt(p[0]), p[1], toInt(p[2]), toInt(p[3]), p[4]};
            (key == "datafile" ? c.datafiles : c.tempfiles).push_back(f);
        } else if (key == "loggroup" && p.size() >= 7) {
            c.groups.push_back(
                {toInt(p[0]), toInt(p[1]), toInt(p[2]), p[3], p[4], toInt(p[5]), p[6], {}});
        } else if (key == "logmember" && p.size() >= 2) {
            for (auto& g : c.groups) {
                if (g.group == toInt(p[0])) g.members.push_back(p[1]);
            }
        } else if (key == "checkpoint" && p.size() >= 3) {
            c.checkpoints[toInt(p[0])] = {toInt(p[1]), p[2]};
        } else if (key == "history" && p.size() >= 6) {
            // A record without its incarnation is of the control file's own.
            c.history.push_back({toInt(p[0]), toInt(p[1]), toInt(p[2]), toInt(p[3]), p[4], p[5],
                                 p.size() >= 7 ? toInt(p[6]) : c.resetlogsChange});
        }
    }
    return c;
}

std::optional<Parameters> readParameterFile(const std::filesystem::path& file,
                                            const FileAccess* access) {
    auto content = readSmallFile(file, access);
    if (!content) return std::nullopt;
    Parameters out;
    std::istringstream in(*content);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string name = trim(t.substr(0, eq));
        std::size_t dot = name.find('.');
        if (dot != std::string::npos) name = name.substr(dot + 1);
        out.emplace_back(toLower(name), trim(t.substr(eq + 1)));
    }
    return out;
}

void writeParameterFile(const std::filesystem::path& file, const Parameters& parameters,
                        const FileAccess* access) {
    std::string content;
    for (const auto& [name, value] : parameters) content += "*." + name + "=" + value + "\n";
    writeWholeFile(file, content, access);
}

void appendAlert(const std::filesystem::path& file, const std::string& canonicalTime,
                 const std::vector<std::string>& lines, const FileAccess* access) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(file, ec);
    // No alert log folder, or one its owner may not write: Oracle writes on, we skip it.
    if (access && access->create(file) != FileAccessResult::Ok) return;
    std::ofstream out(file, std::ios::app);
    if (!out) return;
    if (access && !existed) access->adopt(file, kDatabaseFileMode);
    auto t = parseCanonical(canonicalTime);
    if (t) out << formatDate(*t, "Dy Mon DD HH24:MI:SS YYYY") << "\n";
    for (const std::string& line : lines) out << line << "\n";
}

}  // namespace sim
