#pragma once

#include <memory>

#include <QString>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

// A configuration database connection: an existing SQLite file opened read-write (never
// created), with a busy timeout so that a short lock by another program is waited out.
// Failures throw DxError carrying SQLite's error code and message.
class SqliteDb {
  public:
    // How long a statement waits for a lock held by another connection (tests shorten it).
    static inline int busyTimeoutMs = 5000;

    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens an existing file; a missing file is an error, never a new empty database.
    void open(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    // Whether this connection is open on the file that `path` names now: a file replaced at the
    // path (renamed over, deleted and made anew) is another file, while the connection stays on
    // the one it opened.
    bool isOnFileAt(const QString& path) const;

    // Runs one statement with its values bound; returns the number of rows changed.
    int exec(const QString& sql, const QVariantList& params = {});

    // The last error of this connection as a DxError.
    [[noreturn]] void fail() const;
    // Why the last open() failed (its error text, naming the file); empty after a good open.
    const QString& openError() const { return openError_; }
    // `text` (a "not open" message) followed by why the open failed, when it did.
    QString notOpenText(const QString& text) const;

  private:
    sqlite3* db_ = nullptr;
    QString openError_;
    // Where the opened file lives (device and inode), as the path named it at the open.
    quint64 device_ = 0;
    quint64 inode_ = 0;
};

// A write transaction taken at once ("begin immediate"), so that a database another program
// holds locked fails here, after one busy wait, instead of at each statement. Rolled back when it
// goes out of scope without commit().
class SqliteTransaction {
  public:
    explicit SqliteTransaction(SqliteDb& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

  private:
    SqliteDb& db_;
    bool open_ = false;
};

// A prepared statement, finalized when it goes out of scope.
class SqliteStatement {
  public:
    SqliteStatement(const SqliteDb& db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(const QVariantList& params);
    // Steps once: true when a row is ready, false when done.
    bool step();
    int columnCount() const;
    QString columnName(int column) const;
    QVariant value(int column) const;
    sqlite3_stmt* handle() const { return stmt_; }

  private:
    const SqliteDb& db_;
    sqlite3_stmt* stmt_ = nullptr;
};
