// Each release's views have the columns its reference lists: on an earlier release a column
// that came later is an invalid identifier (ORA-00904) and a view that came later is unknown
// (ORA-00942), as on the real releases; from its release on the column answers.
#include <string>

#include "sim_fixture.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct LaterColumn {
    const char* view;
    const char* column;
    int since;                      // the first major release that has it
    const char* refusal = nullptr;  // before it; nullptr: the column is an invalid identifier
};

constexpr const char* kUnknownView = "ORA-00942: table or view does not exist";

const LaterColumn kLaterColumns[] = {
    {"v$database", "DB_UNIQUE_NAME", 10},
    {"v$database", "CURRENT_SCN", 10},
    {"v$database", "FLASHBACK_ON", 10},
    {"v$database", "PLATFORM_NAME", 10},
    {"v$parameter", "DISPLAY_VALUE", 10},
    {"v$controlfile", "IS_RECOVERY_DEST_FILE", 10},
    {"v$controlfile", "BLOCK_SIZE", 11},
    {"v$controlfile", "FILE_SIZE_BLKS", 11},
    {"v$tablespace", "BIGFILE", 10},
    {"v$tablespace", "FLASHBACK_ON", 10},
    {"v$tablespace", "ENCRYPT_IN_BACKUP", 10},
    {"v$logfile", "IS_RECOVERY_DEST_FILE", 10},
    {"v$archived_log", "RESETLOGS_ID", 10},
    {"v$log_history", "RESETLOGS_CHANGE#", 10},
    {"sys.dba_data_files", "ONLINE_STATUS", 10},
    {"dba_recyclebin", "OBJECT_NAME", 10, kUnknownView},
    {"user_recyclebin", "OBJECT_NAME", 10, kUnknownView},
};

class ViewColumnsTest : public simtest::SimTest, public ::testing::WithParamInterface<const char*> {
  protected:
    std::vector<std::string> pairOptions() const override { return {"--version", GetParam()}; }
    int release() const { return std::stoi(GetParam()); }
};

TEST_P(ViewColumnsTest, ALaterColumnIsRefusedBeforeItsReleaseAndAnswersFromItOn) {
    for (const LaterColumn& c : kLaterColumns) {
        const std::string column = std::string(c.view) + "." + c.column;
        const std::string out =
            sysdbaOn("10.0.0.1", std::string("select to_char(count(") + c.column +
                                     ")) as COL1, 'DUMMY' as COL2 from " + c.view + ";\n");
        if (release() < c.since) {
            const std::string refusal =
                c.refusal ? c.refusal
                          : std::string("ORA-00904: \"") + c.column + "\": invalid identifier";
            EXPECT_TRUE(has(out, refusal)) << column << "\n" << out;
        } else {
            EXPECT_FALSE(has(out, "ORA-")) << column << "\n" << out;
            EXPECT_TRUE(has(out, "|x|")) << column << "\n" << out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, ViewColumnsTest,
                         ::testing::Values("9.2.0.8.0", "10.2.0.4.0", "11.2.0.4.0"),
                         [](const auto& info) {
                             return "Release" + std::to_string(std::stoi(info.param));
                         });

}  // namespace
