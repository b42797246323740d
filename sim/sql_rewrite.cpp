#include "sim/sql_rewrite.h"

#include <cctype>
#include <optional>

#include "sim/text.h"

namespace sim {

namespace {

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentPart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

}  // namespace

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    auto push = [&](TokenKind kind, std::size_t start, std::size_t end) {
        tokens.push_back({kind, std::string(sql.substr(start, end - start)), start});
    };
    while (i < sql.size()) {
        std::size_t start = i;
        char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
            push(TokenKind::Space, start, i);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n') ++i;
            push(TokenKind::Space, start, i);  // a comment separates like blanks
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
            push(TokenKind::Space, start, i);
        } else if (c == '\'' || c == '"') {
            ++i;
            while (i < sql.size()) {
                if (sql[i] == c && i + 1 < sql.size() && sql[i + 1] == c) {
                    i += 2;
                } else if (sql[i] == c) {
                    ++i;
                    break;
                } else {
                    ++i;
                }
            }
            push(c == '\'' ? TokenKind::String : TokenKind::QuotedIdent, start, i);
        } else if (isIdentStart(c)) {
            while (i < sql.size() && isIdentPart(sql[i])) ++i;
            push(TokenKind::Ident, start, i);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < sql.size() &&
                    std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            while (i < sql.size() &&
                   (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) {
                ++i;
            }
            push(TokenKind::Number, start, i);
        } else {
            static constexpr std::string_view kPairs[] = {"||", "<=", ">=", "<>", "!=", "^="};
            std::size_t len = 1;
            for (std::string_view pair : kPairs) {
                if (sql.substr(i, 2) == pair) len = 2;
            }
            i += len;
            push(TokenKind::Symbol, start, i);
        }
    }
    return tokens;
}

namespace {

bool isWord(const Token& t, std::string_view word) {
    return t.kind == TokenKind::Ident && iequals(t.text, word);
}

bool isSymbol(const Token& t, std::string_view symbol) {
    return t.kind == TokenKind::Symbol && t.text == symbol;
}

// Index of the next / previous token that is not blank, or npos.
std::size_t nextSolid(const std::vector<Token>& tokens, std::size_t i) {
    for (++i; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Space && !tokens[i].text.empty()) return i;
    }
    return std::string::npos;
}

std::size_t prevSolid(const std::vector<Token>& tokens, std::size_t i) {
    while (i > 0) {
        --i;
        if (tokens[i].kind != TokenKind::Space && !tokens[i].text.empty()) return i;
    }
    return std::string::npos;
}

std::string quoteIdent(const std::string& name) {
    std::string quoted(1, '"');
    quoted += toUpper(name);
    quoted += '"';
    return quoted;
}

// Maps Oracle dictionary names and pseudo-columns onto the SQLite schema.
std::vector<Token> mapNames(const std::vector<Token>& in, std::vector<ObjectReference>& objects,
                            const std::map<std::string, std::string>& views) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        Token t = in[i];
        if (t.kind != TokenKind::Ident) {
            out.push_back(t);
            continue;
        }
        std::string upper = toUpper(t.text);
        std::size_t dot = nextSolid(in, i);
        bool ownerPrefix = upper == "SYS" && dot == i + 1 && isSymbol(in[dot], ".") &&
                           dot + 1 < in.size() && in[dot + 1].kind == TokenKind::Ident;
        if (ownerPrefix) {
            ++i;  // skip the dot as well; the object name follows
            continue;
        }
        bool call = dot != std::string::npos && isSymbol(in[dot], "(");
        std::string view;
        if (upper.rfind("V$", 0) == 0)
            view = upper.substr(2);
        else if (upper.rfind("V_$", 0) == 0)
            view = upper.substr(3);
        else if (upper.rfind("GV$", 0) == 0)
            view = upper.substr(3);
        if (!view.empty()) {
            t.text = "v_" + toLower(view);
            objects.push_back({t.text, t.offset});
            const auto instead = views.find(t.text);
            if (instead != views.end()) t.text = instead->second;
        } else if ((upper == "SYSDATE" || upper == "SYSTIMESTAMP") && !call) {
            t.text = toLower(upper) + "()";
        } else if (upper == "MINUS") {
            t.text = "EXCEPT";
        } else if (upper.find_first_of("#$") != std::string::npos) {
            t.text = quoteIdent(t.text);
        } else {
            objects.push_back({toLower(t.text), t.offset});
            const auto instead = views.find(toLower(t.text));
            if (instead != views.end()) t.text = instead->second;
        }
        out.push_back(t);
    }
    return out;
}

struct Block {
    std::size_t select = 0;
    std::size_t end = 0;  // exclusive
    int depth = 0;
    std::optional<std::size_t> where;
    std::optional<std::size_t> orderBy;
    std::vector<std::size_t> rownums;
};

std::vector<Block> findBlocks(const std::vector<Token>& tokens) {
    std::vector<Block> done;
    std::vector<Block> open;
    int depth = 0;
    auto closeWhile = [&](auto predicate, std::size_t end) {
        while (!open.empty() && predicate(open.back())) {
            open.back().end = end;
            done.push_back(open.back());
            open.pop_back();
        }
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (isSymbol(t, "(")) {
            ++depth;
        } else if (isSymbol(t, ")")) {
            --depth;
            closeWhile([&](const Block& b) { return b.depth > depth; }, i);
        } else if (isWord(t, "UNION") || isWord(t, "INTERSECT") || isWord(t, "EXCEPT")) {
            closeWhile([&](const Block& b) { return b.depth == depth; }, i);
        } else if (isWord(t, "SELECT")) {
            open.push_back({i, 0, depth, std::nullopt, std::nullopt, {}});
        } else if (!open.empty() && open.back().depth == depth) {
            Block& b = open.back();
            if (isWord(t, "WHERE")) b.where = i;
            if (isWord(t, "ORDER")) b.orderBy = i;
            if (isWord(t, "ROWNUM")) b.rownums.push_back(i);
        }
    }
    closeWhile([](const Block&) { return true; }, tokens.size());
    return done;
}

struct RownumLimit {
    std::size_t first;  // first token of the predicate
    std::size_t last;   // last token of the predicate
    long long limit;
};

std::optional<RownumLimit> readRownumPredicate(const std::vector<Token>& tokens, std::size_t r) {
    auto asNumber = [&](std::size_t i) -> std::optional<long long> {
        if (i == std::string::npos || tokens[i].kind != TokenKind::Number) return std::nullopt;
        auto v = parseInt(tokens[i].text);
        return v ? std::optional<long long>(*v) : std::nullopt;
    };
    auto limitFor = [](const std::string& op, long long n,
                       bool rownumLeft) -> std::optional<long long> {
        // Normalise "n > ROWNUM" to "ROWNUM < n".
        std::string o = op;
        if (!rownumLeft) o = op == ">" ? "<" : op == ">=" ? "<=" : op;
        if (o == "=") return n == 1 ? 1 : 0;  // ROWNUM = 2 never holds in Oracle
        if (o == "<=") return n < 0 ? 0 : n;
        if (o == "<") return n <= 1 ? 0 : n - 1;
        return std::nullopt;
    };
    std::size_t op = nextSolid(tokens, r);
    if (op != std::string::npos && tokens[op].kind == TokenKind::Symbol) {
        std::size_t num = nextSolid(tokens, op);
        if (auto n = asNumber(num)) {
            if (auto limit = limitFor(tokens[op].text, *n, true))
                return RownumLimit{r, num, *limit};
        }
    }
    std::size_t opBefore = prevSolid(tokens, r);
    if (opBefore != std::string::npos && tokens[opBefore].kind == TokenKind::Symbol) {
        std::size_t num = prevSolid(tokens, opBefore);
        if (auto n = asNumber(num)) {
            if (auto limit = limitFor(tokens[opBefore].text, *n, false)) {
                return RownumLimit{num, r, *limit};
            }
        }
    }
    return std::nullopt;
}

void blank(std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i <= to && i < tokens.size(); ++i) tokens[i].text.clear();
}

void applyRownum(std::vector<Token>& tokens, const Block& block) {
    for (std::size_t r : block.rownums) {
        auto predicate = readRownumPredicate(tokens, r);
        if (!predicate) continue;
        std::size_t before = prevSolid(tokens, predicate->first);
        std::size_t after = nextSolid(tokens, predicate->last);
        if (before != std::string::npos && isWord(tokens[before], "AND")) {
            blank(tokens, before, predicate->last);
        } else if (after != std::string::npos && after < block.end &&
                   isWord(tokens[after], "AND")) {
            blank(tokens, predicate->first, after);
        } else if (before != std::string::npos && isWord(tokens[before], "WHERE")) {
            blank(tokens, before, predicate->last);
        } else {
            continue;
        }
        std::string limit = " LIMIT " + std::to_string(predicate->limit);
        std::size_t lastOfBlock = block.end - 1;
        if (block.orderBy && predicate->limit <= 1) {
            // Ordering at most one row changes nothing; dropping the clause keeps LIMIT
            // from picking the row after sorting, which Oracle does not do.
            blank(tokens, *block.orderBy, lastOfBlock);
            tokens[*block.orderBy].text = limit;
        } else if (block.orderBy) {
            tokens[block.select].text = "SELECT * FROM (SELECT";
            tokens[*block.orderBy].text = limit + ") ORDER";
        } else {
            tokens[lastOfBlock].text += limit;
        }
        return;  // one limit per block
    }
}

// SQL*Plus headings: the alias, else a plain column's name, else the expression text
// upper-cased with its blanks removed.
std::vector<std::string> headingsOf(const std::vector<Token>& tokens) {
    std::vector<std::string> headings;
    std::size_t i = 0;
    while (i < tokens.size() && !isWord(tokens[i], "SELECT")) ++i;
    if (i == tokens.size()) return headings;
    std::size_t first = nextSolid(tokens, i);
    if (first != std::string::npos &&
        (isWord(tokens[first], "DISTINCT") || isWord(tokens[first], "UNIQUE") ||
         isWord(tokens[first], "ALL"))) {
        i = first;
    }
    std::vector<std::vector<const Token*>> items(1);
    int depth = 0;
    for (++i; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (depth == 0 && isWord(t, "FROM")) break;
        if (isSymbol(t, "(")) ++depth;
        if (isSymbol(t, ")")) --depth;
        if (depth == 0 && isSymbol(t, ",")) {
            items.emplace_back();
            continue;
        }
        if (t.kind != TokenKind::Space) items.back().push_back(&t);
    }
    for (const auto& item : items) {
        if (item.empty()) continue;
        const Token& last = *item.back();
        bool lastIsName = last.kind == TokenKind::Ident || last.kind == TokenKind::QuotedIdent;
        auto nameText = [](const Token& t) {
            return t.kind == TokenKind::QuotedIdent ? unquote(t.text) : toUpper(t.text);
        };
        if (item.size() >= 2 && lastIsName && !isWord(last, "END")) {
            const Token& before = *item[item.size() - 2];
            bool beforeIsOperator = before.kind == TokenKind::Symbol && !isSymbol(before, ")");
            if (isWord(before, "AS") || !beforeIsOperator) {
                headings.push_back(nameText(last));
                continue;
            }
        }
        if (isSymbol(last, "*")) {
            headings.emplace_back("*");
            continue;
        }
        if (lastIsName && (item.size() == 1 || isSymbol(*item[item.size() - 2], "."))) {
            headings.push_back(nameText(last));
            continue;
        }
        std::string text;
        for (const Token* t : item) text += t->text;
        std::string heading;
        for (char c : toUpper(text)) {
            if (!std::isspace(static_cast<unsigned char>(c))) heading += c;
        }
        headings.push_back(heading);
    }
    return headings;
}

}  // namespace

RewrittenQuery rewriteQuery(std::string_view oracleSql,
                            const std::map<std::string, std::string>& views) {
    RewrittenQuery result;
    std::vector<Token> original = tokenize(oracleSql);
    result.headings = headingsOf(original);
    std::vector<Token> tokens = mapNames(original, result.objects, views);
    for (const Block& block : findBlocks(tokens)) applyRownum(tokens, block);
    for (const Token& t : tokens) result.sql += t.text;
    return result;
}

}  // namespace sim
