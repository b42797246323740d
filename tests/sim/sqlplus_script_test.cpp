// Scripts as the program writes them, and the exact spool SQL*Plus gives for them, one
// case per statement family. Lines are compared without trailing blanks and with the
// padding before "|x|" folded to one blank; SpoolPadding checks the padding itself.
#include <regex>

#include "sim_fixture.h"

namespace {

using simtest::SimTest;

struct ScriptCase {
    const char* name;
    const char* body;      // after the header; {SPOOL} stands for the spool file
    const char* expected;  // normalised spool
    bool doSelectHeader = true;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

std::string normalise(const std::string& spool) {
    std::string out;
    std::istringstream lines(spool);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += std::regex_replace(line, std::regex(" +\\|x\\|"), " |x|") + "\n";
    }
    return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class ScriptTest : public SimTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, SpoolMatches) {
    const ScriptCase& c = GetParam();
    std::string spool = spoolPath().string();
    std::string script = (c.doSelectHeader ? simtest::doSelectHeader(spool) : "") +
                         replaceAll(c.body, "{SPOOL}", spool);
    EXPECT_EQ(normalise(sqlplus(script)), c.expected);
}

const ScriptCase kCases[] = {
    {"QueryWithDoSelectFraming",
     "connect sys/sys@PRIM_TNS as sysdba;\n"
     "select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;\n"
     "select max(SEQUENCE#) as COL_number, 'DUMMY' as COL2 from v$log where archived = 'YES';\n"
     "exit;\n",
     "Connected.\n\nREAD WRITE |x|DUMMY\n\n\n         9|x|DUMMY\n\n"},
    {"NullColumnAndNewestArchive",
     "connect sys/sys@PRIM_TNS as sysdba;\n"
     "select Value as COL1, 'DUMMY' as COL2 from v$parameter where NAME = 'spfile';\n"
     "SELECT COL1, COLn1 FROM (SELECT NAME AS COL1, SEQUENCE# AS COLn1 FROM V$ARCHIVED_LOG "
     "ORDER BY SEQUENCE# DESC) WHERE ROWNUM = 1;\nexit;\n",
     "Connected.\n\nnull |x|DUMMY\n\n\n/u01/arch/ORCL/1_9_600000001.dbf |x|         9\n\n"},
    // A carriage return is part of the line on Linux: no line holding one runs, and a
    // statement being collected when one comes is dropped. The switch never happened.
    {"CarriageReturnLinesNeverRun",
     "connect sys/sys@PRIM_TNS as sysdba;\n"
     "alter system switch logfile;\r\n"
     "select max(SEQUENCE#) as COL_number,\n 'DUMMY' as COL2 from v$log;\r\n"
     "select max(SEQUENCE#) as COL_number, 'DUMMY' as COL2 from v$log where archived = 'YES';\n"
     "exit;\r\n",
     "Connected.\n"
     "SP2-0734: unknown command beginning \"alter system switch ...\" - rest of line ignored.\n"
     "SP2-0734: unknown command beginning \" 'DUMMY' as COL2 fro...\" - rest of line ignored.\n"
     "\n         9|x|DUMMY\n\n"
     "SP2-0734: unknown command beginning \"exit;^M...\" - rest of line ignored.\n"},
    {"NoRowsSelected",
     "connect sys/sys@PRIM_TNS as sysdba;\n"
     "select NAME as COL1, SEQUENCE# as COLn2 from V$ARCHIVED_LOG where SEQUENCE# = 99;\nexit;\n",
     "Connected.\n\nno rows selected\n\n"},
    {"SessionDateFormatAndToDate",
     "connect sys/sys@PRIM_TNS as sysdba;\n"
     "ALTER SESSION SET NLS_DATE_FORMAT='dd.mm.yyyy hh24:mi:ss'; \n"
     "select NAME as COL1, COMPLETION_TIME as COL2, SEQUENCE# as COLn3 from V$ARCHIVED_LOG "
     "where COMPLETION_TIME < TO_DATE('17.05.2024 14:15:00') and SEQUENCE# >= 9 order by "
     "SEQUENCE#;\n"
     "select NAME as COL1 from V$ARCHIVED_LOG where COMPLETION_TIME < TO_DATE('');\nexit;\n",
     "Connected.\n\nSession altered.\n\n\n/u01/arch/ORCL/1_9_600000001.dbf |x|17.05.2024 "
     "14:00:00|x|         9\n\n"
     "\nno rows selected\n\n"},
    {"LogSwitchAndArchiveQuery",
     "connect sys/sys@PRIM_TNS as sysdba;\nalter system switch logfile;\n"
     "select NAME as COL1, SEQUENCE# as COLn2 from V$ARCHIVED_LOG where SEQUENCE# = 10;\nexit;\n",
     "Connected.\n\nSystem altered.\n\n\n/u01/arch/ORCL/1_10_600000001.dbf |x|        10\n\n"},
    {"TablespaceBackupMode",
     "connect sys/sys@PRIM_TNS as sysdba;\n"
     "alter tablespace USERS end backup; \nalter tablespace USERS begin backup;\n"
     "alter tablespace \"USERS\" begin backup;\nalter tablespace NOPE begin backup;\nexit;\n",
     "Connected.\nalter tablespace USERS end backup\n*\nERROR at line 1:\n"
     "ORA-01142: cannot end online backup - none of the files are in backup\n\n\n\nTablespace "
     "altered.\n\n"
     "alter tablespace \"USERS\" begin backup\n*\nERROR at line 1:\n"
     "ORA-01146: cannot start online backup - file 4 is already in backup\n"
     "ORA-01110: data file 4: '/u01/oradata/ORCL/users01.dbf'\n\n\n"
     "alter tablespace NOPE begin backup\n*\nERROR at line 1:\nORA-00959: tablespace 'NOPE' does "
     "not exist\n\n\n"},
    {"RecycleBin",
     "connect sys/sys@PRIM_TNS as sysdba;\n"
     "select count(*) as COL_number, 'DUMMY' as COL2 from DBA_RECYCLEBIN;\n"
     "execute immediate 'PURGE recyclebin';\npurge DBA_RECYCLEBIN;\n"
     "select count(*) as COL_number, 'DUMMY' as COL2 from DBA_RECYCLEBIN;\nexit;\n",
     "Connected.\n\n         2|x|DUMMY\n\nBEGIN immediate 'PURGE recyclebin'; END;\n\n      "
     "*\nERROR at line 1:\n"
     "ORA-06550: line 1, column 7:\n"
     "PLS-00103: Encountered the symbol \"IMMEDIATE\" when expecting one of the following:\n\n:= . "
     "( @ % ;\n\n\n"
     "\nDBA Recyclebin purged.\n\n\n         0|x|DUMMY\n\n"},
    {"ErrorsPointAtTheirToken",
     "connect sys/sys@PRIM_TNS as sysdba;\nselect NAME\n  from nosuch;\nselect nope from "
     "dual;\nexit;\n",
     "Connected.\n  from nosuch\n       *\nERROR at line 2:\nORA-00942: table or view does not "
     "exist\n\n\n"
     "select nope from dual\n       *\nERROR at line 1:\nORA-00904: \"NOPE\": invalid "
     "identifier\n\n\n"},
    {"WrongPasswordThenNotConnected",
     "set verify off\nset HEADING OFF\nspool {SPOOL}\nconnect system/wrong@PRIM_TNS;\n"
     "select '@OPEN_MODE' VAR, OPEN_MODE from v$database;\nexit;\n",
     "ERROR:\nORA-01017: invalid username/password; logon denied\n\n\nSP2-0640: Not connected\n",
     false},
    {"UnknownAlias",
     "spool {SPOOL}\nconnect sys/sys@NOWHERE as sysdba\nalter system switch logfile;\nexit\n",
     "ERROR:\nORA-12154: TNS:could not resolve the connect identifier specified\n\n\nSP2-0640: Not "
     "connected\n",
     false},
    {"SysWithoutSysdba", "spool {SPOOL}\nconnect sys/sys@PRIM_TNS;\nexit;\n",
     "ERROR:\nORA-28009: connection as SYS should be as SYSDBA or SYSOPER\n\n\n", false},
    {"UserLogonToMountedStandby", "spool {SPOOL}\nconnect system/manager@STBY_TNS;\nexit;\n",
     "ERROR:\nORA-01033: ORACLE initialization or shutdown in progress\n\n\n", false},
    {"QuotedPasswordAndHeadingsOn",
     "spool {SPOOL}\nconnect SYSTEM/\"manager\"@PRIM_TNS\n\nselect OPEN_MODE from v$database;\n\n"
     "SELECT banner FROM v$version where banner like 'Oracle%';\nselect '@OPEN_MODE' VAR, LOG_MODE "
     "from v$database;\nexit;\n",
     "Connected.\n\nOPEN_MODE\n--------------------\nREAD WRITE\n\n\nBANNER\n"
     "--------------------------------------------------------------------------------\n"
     "Oracle Database 10g Enterprise Edition Release 10.2.0.4.0 - Production\n\n\n"
     "VAR        LOG_MODE\n---------- ------------\n@OPEN_MODE ARCHIVELOG\n\n",
     false},
    {"SqlPlusCommandsAndAbbreviations",
     "set lines 200 pages 0 feed off head off\nspool {SPOOL}\nprompt hello there\nconn / as "
     "sysdba\n"
     "set colsep ','\nselect DEST_ID, STATUS from v$archive_dest where DEST_ID <= 2;\nfoo bar\nset "
     "nosuch on\n"
     "recover standby database;\nexit\n",
     "hello there\nConnected.\n         1,VALID\n         2,INACTIVE\n"
     "SP2-0734: unknown command beginning \"foo bar...\" - rest of line ignored.\n"
     "SP2-0158: unknown SET option \"nosuch\"\n"
     "ORA-00279: change 110000 generated at 05/17/2024 14:00:00 needed for thread 1\n"
     "ORA-00289: suggestion : /u01/arch/ORCL/1_10_600000001.dbf\n"
     "ORA-00280: change 110000 for thread 1 is in sequence #10\n"
     "ORA-00308: cannot open archived log '/u01/arch/ORCL/1_10_600000001.dbf'\n"
     "ORA-27037: unable to obtain file status\nLinux-x86_64 Error: 2: No such file or directory\n"
     "Additional information: 3\n",
     false},
    {"ParameterFiles",
     "spool {SPOOL}\nconnect sys/sys@PRIM_TNS as sysdba\ncreate pfile from spfile;\ncreate spfile "
     "from pfile;\n"
     "create pfile='/u01/admin/ORCL/pfile/init.ora' from spfile;\n"
     "alter system set log_archive_dest_2 = 'LOCATION=/u01/arch2' scope=SPFILE;\nexit;\n",
     "Connected.\ncreate pfile from spfile\n*\nERROR at line 1:\n"
     "ORA-01565: error in identifying file '" SIM_ORACLE_HOME "/dbs/spfileORCL.ora'\n"
     "ORA-27037: unable to obtain file status\nLinux-x86_64 Error: 2: No such file or directory\n"
     "Additional information: 3\n\n\n\nFile created.\n\n\nFile created.\n\n"
     // The instance started from a pfile, so SCOPE=SPFILE has nothing to write to.
     "alter system set log_archive_dest_2 = 'LOCATION=/u01/arch2' scope=SPFILE\n*\nERROR at line "
     "1:\n"
     "ORA-32001: write to SPFILE requested but no SPFILE is in use\n\n\n",
     false},
    {"ArchiveLogModeScriptWithoutExit",
     "spool {SPOOL}\nconnect sys/sys@PRIM_TNS as sysdba\nshutdown immediate;\n\nstartup mount;\n"
     "alter database archivelog;\n\nalter database open;\n",
     "Connected.\nDatabase closed.\nDatabase dismounted.\nORACLE instance shut down.\nORACLE "
     "instance started.\n\n"
     "Total System Global Area  167772160 bytes\nFixed Size                  1247900 bytes\n"
     "Variable Size              62915940 bytes\nDatabase Buffers          100663296 bytes\n"
     "Redo Buffers                2945024 bytes\nDatabase mounted.\n\nDatabase "
     "altered.\n\n\nDatabase altered.\n\n",
     false},
    // SET COLSEP text with punctuation is quoted, as the SQL*Plus reference asks; unquoted,
    // it is not taken and the separator stays a blank.
    {"ColsepTextWithPunctuationIsQuoted",
     "set HEADING OFF\nset TRIMSPOOL ON\nset COLSEP |x|\nspool {SPOOL}\n"
     "connect sys/sys@PRIM_TNS as sysdba;\n"
     "select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;\n"
     "set COLSEP '|x|'\n"
     "select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;\nexit;\n",
     "Connected.\n\nREAD WRITE           DUMMY\n\n\nREAD WRITE |x|DUMMY\n\n", false},
};

INSTANTIATE_TEST_SUITE_P(Families, ScriptTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SpoolPadding : public SimTest {};

// Without TRIMSPOOL the report lines are padded to LINESIZE; with it and COL ... FORMAT
// A514 only the inner padding remains.
TEST_F(SpoolPadding, FollowsTrimspoolAndColumnFormat) {
    std::string spool = spoolPath().string();
    std::string untrimmed = sqlplus("set HEADING OFF\nspool " + spool +
                                    "\nconnect sys/sys@PRIM_TNS as sysdba;\n"
                                    "select '@OPEN_MODE' VAR, OPEN_MODE from v$database;\nexit;\n");
    EXPECT_EQ(untrimmed, "Connected.\n\n@OPEN_MODE READ WRITE" + std::string(59, ' ') + "\n\n");
    std::string trimmed =
        sqlplus(simtest::doSelectHeader(spool) +
                "connect sys/sys@PRIM_TNS as sysdba;\n"
                "select OPEN_MODE as COL1, 'DUMMY' as COL2 from v$database;\nexit;\n");
    EXPECT_EQ(trimmed, "Connected.\n\nREAD WRITE" + std::string(504, ' ') + "|x|DUMMY\n\n");
}

// The output forms that decide how the program reads a result: a value wider than its column,
// a number wider than NUMWIDTH, and which row ROWNUM takes.
class OutputForms : public SimTest {
  protected:
    std::string onPrimary(const std::string& header, const std::string& statements) {
        return sqlplus(header + "connect sys/sys@PRIM_TNS as sysdba;\n" + statements + "exit;\n");
    }
    void patch(const std::string& sql) { ASSERT_EQ(simctl({"sql", "PRIM", sql}).exitCode, 0); }
};

// A 300-character archive name: in a column of 100 it goes on over two more lines, each
// separated as a row would be, and a blank record separator follows; in the runner's column
// it stays on its line.
TEST_F(OutputForms, LongNameWrapsInANarrowColumn) {
    const std::string name = "/u01/arch/" + std::string(270, 'a') + "/1_9.dbf";
    ASSERT_EQ(name.size(), 288u);
    patch("UPDATE v_archived_log SET NAME = '" + name + "' WHERE \"SEQUENCE#\" = 9");
    const std::string query =
        "select NAME as COL1, SEQUENCE# as COLn2 from V$ARCHIVED_LOG where SEQUENCE# = 9;\n";
    std::string narrow = onPrimary(
        "set HEADING OFF\nset TRIMSPOOL ON\nset COLSEP '|x|'\nset linesize 1000\n"
        "COL COL1 FORMAT A100\nspool " +
            spoolPath().string() + "\n",
        query);
    EXPECT_EQ(narrow, "Connected.\n\n" + name.substr(0, 100) + "|x|         9\n" +
                          name.substr(100, 100) + "|x|\n" + name.substr(200) +
                          std::string(12, ' ') + "|x|\n\n\n");
    std::string wide = onPrimary(simtest::doSelectHeader(spoolPath().string()), query);
    EXPECT_EQ(wide,
              "Connected.\n\n" + name + std::string(514 - name.size(), ' ') + "|x|         9\n\n");
    // A value wider than a TRUNCATED column is cut to the column.
    std::string cut = onPrimary(
        "set HEADING OFF\nset TRIMSPOOL ON\nset COLSEP '|x|'\n"
        "COL COL1 FORMAT A20 TRUNCATED\nspool " +
            spoolPath().string() + "\n",
        query);
    EXPECT_EQ(cut, "Connected.\n\n" + name.substr(0, 20) + "|x|         9\n\n");
}

// 12 GiB: as a number it does not fit NUMWIDTH 10 and shows rounded; TO_CHAR gives every digit.
TEST_F(OutputForms, BigSumShowsRoundedUnlessTurnedIntoText) {
    patch("UPDATE v_datafile SET BYTES = 6442450944");
    std::string out = onPrimary(
        simtest::doSelectHeader(spoolPath().string()),
        "select sum(BYTES) as COL_n1, to_char(sum(BYTES)) as COL_n2 from DBA_DATA_FILES where "
        "TABLESPACE_NAME in ('SYSTEM', 'SYSAUX');\n");
    EXPECT_EQ(simtest::fold(out), "Connected.\n\n1.2885E+10|x|12884901888\n\n");
}

// ROWNUM numbers the rows as they are found, before the ORDER BY of its own query block: the
// row taken is the first in storage, not the newest. Ordered in a subquery, it is the newest.
TEST_F(OutputForms, RownumTakesTheFirstRowFoundBeforeItsBlockIsOrdered) {
    patch(
        "UPDATE v_datafile SET CHECKPOINT_TIME = CASE \"FILE#\" WHEN 3 THEN "
        "'2024-05-17 14:30:00' ELSE '2024-05-17 14:10:00' END");
    std::string out = onPrimary(
        simtest::doSelectHeader(spoolPath().string()),
        "select to_char(CHECKPOINT_TIME, 'DD.MM.YYYY hh24:mi:ss') as COL1, FILE# as COLn2 from "
        "v$datafile where ROWNUM = 1 order by CHECKPOINT_TIME desc;\n"
        "select COL1, COLn2 from (select to_char(CHECKPOINT_TIME, 'DD.MM.YYYY hh24:mi:ss') as "
        "COL1, FILE# as COLn2 from v$datafile order by CHECKPOINT_TIME desc) where ROWNUM = 1;\n");
    EXPECT_EQ(simtest::fold(out),
              "Connected.\n\n17.05.2024 14:10:00 |x|         1\n\n\n"
              "17.05.2024 14:30:00 |x|         3\n\n");
}

}  // namespace
