// Turns the Oracle SQL the program sends into SQL that SQLite runs against the state
// tables, and derives what SQL*Plus would show as column headings.
//
// The rewrite is token-based and limited to what differs between the dialects:
//   - dictionary names: v$x, V_$x and gv$x become the table v_x; a "SYS." owner is dropped;
//   - names holding '#' or '$' (SEQUENCE#, TS#) are quoted, since SQLite rejects them bare;
//   - SYSDATE and SYSTIMESTAMP become calls of the registered functions;
//   - MINUS becomes EXCEPT;
//   - a ROWNUM limit (ROWNUM = 1, ROWNUM <= n, ROWNUM < n) becomes LIMIT on its own
//     query block. Oracle numbers rows before ORDER BY, so a block that also orders is
//     limited first and ordered afterwards.
// DUAL needs no rewrite: it is a real one-row table in every state file.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class TokenKind { Space, Ident, QuotedIdent, String, Number, Symbol };

struct Token {
    TokenKind kind;
    std::string text;
    std::size_t offset;  // position in the original statement
};

std::vector<Token> tokenize(std::string_view sql);

struct ObjectReference {
    std::string table;   // SQLite table name (lower case)
    std::size_t offset;  // where the name stands in the original statement
};

struct RewrittenQuery {
    std::string sql;
    // Headings of the first query block's select list, as SQL*Plus derives them. An
    // entry "*" stands for a star item whose columns only SQLite knows.
    std::vector<std::string> headings;
    std::vector<ObjectReference> objects;
};

// `views` maps a dictionary view's table (v_x, dba_x) to the table that answers for it instead,
// for a release whose view has fewer columns; the objects keep the view's own name.
RewrittenQuery rewriteQuery(std::string_view oracleSql,
                            const std::map<std::string, std::string>& views = {});

}  // namespace sim
