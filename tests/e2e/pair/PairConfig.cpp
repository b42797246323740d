#include "tests/e2e/pair/PairConfig.h"

#include <algorithm>

#include <QFile>

#include "startup_config/SqliteDb.h"

namespace pairsetup {

QString writeConfigDatabase(const QString& templateFile, const QString& database,
                            const InstallFinish::Values& values, bool mirror,
                            const ConfigRows& changes) {
    QFile::remove(database);
    if (!QFile::copy(templateFile, database)) return "cannot copy " + templateFile;
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    ConfigRows rows = InstallFinish::configRows(values, mirror);
    for (const auto& [key, value] : changes) {
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&key](const auto& entry) { return entry.first == key; });
        if (row == rows.end())
            rows.emplace_back(key, value);
        else
            row->second = value;
    }
    try {
        SqliteDb db;
        db.open(database);
        db.exec("delete from CONFIG");
        for (const auto& [key, value] : rows)
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
    } catch (const std::exception& error) {
        return database + ": " + QString::fromLocal8Bit(error.what());
    }
    return QString();
}

QString readConfigValue(const QString& database, const QString& key) {
    try {
        SqliteDb db;
        db.open(database);
        SqliteStatement row(db, "select VAL from CONFIG where VAR = ?");
        row.bind({key});
        return row.step() ? row.value(0).toString() : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

}  // namespace pairsetup
