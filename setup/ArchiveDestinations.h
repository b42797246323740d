#pragma once

#include <map>

#include <QString>

// The archive destinations of a database as its parameters give them, and what a start with
// them makes of its archives. LOG_ARCHIVE_DEST and LOG_ARCHIVE_DUPLEX_DEST cannot go with a
// LOG_ARCHIVE_DEST_n or a recovery area (DB_RECOVERY_FILE_DEST): an instance whose parameters
// hold both does not start. And archives that go to the recovery area get names Oracle makes
// up, in a folder per day, which the mirror's recovery cannot find.
class ArchiveDestinations {
  public:
    // The value shown in the recovery area's place among the destinations.
    static inline const QString kRecoveryArea = QStringLiteral("USE_DB_RECOVERY_FILE_DEST");

    // Sets a parameter: its name in any case, its value without quotes ("null" or blanks for
    // an unset one).
    void set(const QString& name, const QString& value);
    QString value(const QString& name) const;
    // Set to something other than a null string.
    bool inUse(const QString& name) const;

    // The n of the LOG_ARCHIVE_DEST_n in use with the lowest n; 0 when none is.
    int lowestNumbered() const;
    // LOG_ARCHIVE_DEST or LOG_ARCHIVE_DUPLEX_DEST in use.
    bool plainInUse() const;
    // True when every archive would go to the recovery area: no local folder is named (plain
    // or LOCATION=), and a recovery area is set or named as a LOCATION.
    bool archivesOnlyToRecoveryArea() const;

    // The values of a parameter file as "create pfile" writes it: "name=value" lines with an
    // optional "*." or "<sid>." before the name, "#" comments.
    static ArchiveDestinations fromParameterFile(const QString& text);
    // These values after the script's "alter system set|reset" lines, as far as they take effect
    // at the next start (every scope but MEMORY). `writesSpfile` tells whether any line writes
    // the server parameter file.
    ArchiveDestinations afterScript(const QString& script, bool* writesSpfile = nullptr) const;

    // The statement that makes `folder` the archive destination without contradicting the
    // others: a LOG_ARCHIVE_DEST_n when one is in use (the one that names a local folder, else
    // the first free one), LOG_ARCHIVE_DEST otherwise. Written to the server parameter file.
    QString folderStatement(const QString& folder) const;

    // Why a start with these values would fail, or leave archives the mirror cannot find; empty
    // when neither.
    QString problem() const;

  private:
    std::map<QString, QString> values_;
};
