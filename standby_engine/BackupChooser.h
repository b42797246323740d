#pragma once

#include <vector>

#include <QDateTime>
#include <QString>

// The backup chooser (frm_BackupFolder) as the standby creation uses it: shown without being
// modal, it delivers the chosen set in g::chosen_backup_folder, or is closed without a choice.
// The window installs itself here; without one (no display, or not built yet) the chooser closes
// at once without a choice, so the creation never waits for a window nobody can see.
class BackupChooser {
  public:
    virtual ~BackupChooser() = default;
    // Shows the chooser; its load empties g::chosen_backup_folder (backupChoice::load).
    virtual void show() = 0;
    // True while the chooser is open.
    virtual bool isOpen() const = 0;
};

BackupChooser& backupChooser();
// Installs a chooser (nullptr restores the one without a window). The caller keeps ownership.
void setBackupChooser(BackupChooser* replacement);

// What the chooser window does, without the window.
namespace backupChoice {

struct Entry {
    QString name;
    QDateTime modified;
};

// The chooser's load: empties g::chosen_backup_folder, appends "/" to BACKUP_FOLDER when it
// lacks one, and lists every sub-folder of BACKUP_FOLDER (name order) with its date and time.
std::vector<Entry> load();
// The OK button: with an entry, sets g::chosen_backup_folder to BACKUP_FOLDER + entry + "/" and
// returns true (the window closes); without one, shows "No backup selected!" and returns false
// (the window stays open).
bool confirm(const QString& entry);

}  // namespace backupChoice
