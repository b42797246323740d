// Thin RAII layer over the SQLite C API: every handle is released on every path and
// every failing call becomes an exception carrying SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace sim {

class SqliteError : public std::runtime_error {
  public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    Statement& bind(int index, const std::string& value);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bindNull(int index);
    Statement& bind(int index, const std::optional<std::string>& value);
    // True while a row is available.
    bool step();
    void reset();
    void run();  // steps until done, for statements without rows

    int columnCount() const;
    bool isNull(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optText(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    int type(int column) const;
    std::string name(int column) const;
    std::optional<std::string> declType(int column) const;
    sqlite3_stmt* handle() const { return stmt_; }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
  public:
    // Opens an existing file unless create is set. busyTimeoutMs bounds waits for the
    // lock held by a concurrent simulator process.
    Database(const std::filesystem::path& file, bool create, int busyTimeoutMs = 30000);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const std::string& sql);
    Statement prepare(const std::string& sql) { return Statement(db_, sql); }
    // Single value of a one-row query, or nullopt when there is no row or it is NULL.
    std::optional<std::string> scalar(const std::string& sql);
    std::int64_t scalarInt(const std::string& sql, std::int64_t fallback = 0);
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE takes the database's write lock at once, so a simulated command that
// reads and then changes state is never interleaved with another process's command.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& db_;
    bool done_ = false;
};

}  // namespace sim
