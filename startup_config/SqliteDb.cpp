#include "startup_config/SqliteDb.h"

#include <sqlite3.h>

#include <QFileInfo>

#include "platform/FileStatus.h"
#include "startup_config/ErrorLine.h"

SqliteDb::~SqliteDb() { close(); }

void SqliteDb::open(const QString& path) {
    close();
    openError_.clear();
    try {
        if (!QFileInfo(path).isFile())
            throw DxError(dxerr::kFileNotFound, "Could not find file '" + path + "'.");
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString text =
                db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString("out of memory");
            sqlite3_close(db);
            throw DxError(rc, text);
        }
        db_ = db;
        sqlite3_busy_timeout(db_, busyTimeoutMs);
        sqlite3_extended_result_codes(db_, 0);
        // Reading the schema proves the file is a database at all; a damaged or foreign file
        // fails here rather than at the first query, and leaves no open connection behind.
        exec(QStringLiteral("select count(*) from sqlite_master"));
        const platform::FileStatus opened = platform::fileStatus(path);
        device_ = opened.device;
        inode_ = opened.inode;
    } catch (const DxError& error) {
        close();
        openError_ =
            error.text().contains(path) ? error.text() : error.text() + " ('" + path + "')";
        throw DxError(error.number(), openError_);
    }
}

QString SqliteDb::notOpenText(const QString& text) const {
    return openError_.isEmpty() ? text : text + " " + openError_;
}

void SqliteDb::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    device_ = 0;
    inode_ = 0;
}

bool SqliteDb::isOnFileAt(const QString& path) const {
    if (!db_) return false;
    const platform::FileStatus now = platform::fileStatus(path);
    return now.exists() && now.isRegular && now.device == device_ && now.inode == inode_;
}

void SqliteDb::fail() const {
    if (!db_) throw DxError(3709, notOpenText(QStringLiteral("The connection is not open.")));
    throw DxError(sqlite3_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)));
}

int SqliteDb::exec(const QString& sql, const QVariantList& params) {
    SqliteStatement statement(*this, sql);
    statement.bind(params);
    while (statement.step()) {
    }
    return sqlite3_changes(db_);
}

SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db) {
    db_.exec(QStringLiteral("begin immediate"));
    open_ = true;
}

SqliteTransaction::~SqliteTransaction() {
    if (!open_) return;
    try {
        db_.exec(QStringLiteral("rollback"));
    } catch (...) {
        // A failed statement may have ended the transaction already; nothing is left to undo.
    }
}

void SqliteTransaction::commit() {
    db_.exec(QStringLiteral("commit"));
    open_ = false;
}

SqliteStatement::SqliteStatement(const SqliteDb& db, const QString& sql) : db_(db) {
    if (!db.isOpen()) db.fail();
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), text.constData(), static_cast<int>(text.size()), &stmt_,
                           nullptr) != SQLITE_OK)
        db.fail();
    if (!stmt_) throw DxError(dxerr::kInvalidArgument, QStringLiteral("Empty statement."));
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::bind(const QVariantList& params) {
    if (params.size() != sqlite3_bind_parameter_count(stmt_))
        throw DxError(dxerr::kInvalidArgument,
                      QStringLiteral("Wrong number of values for the statement."));
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& value = params[i];
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt_, i + 1);
        } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
                   value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::Bool) {
            rc = sqlite3_bind_int64(stmt_, i + 1, value.toLongLong());
        } else if (value.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(stmt_, i + 1, value.toDouble());
        } else {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, i + 1, text.constData(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) db_.fail();
    }
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.fail();
}

int SqliteStatement::columnCount() const { return sqlite3_column_count(stmt_); }

QString SqliteStatement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

QVariant SqliteStatement::value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt_, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt_, column));
        default:
            return QVariant(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)),
                                  sqlite3_column_bytes(stmt_, column)));
    }
}
