#pragma once

#include <optional>

#include <QString>

#include "standby_engine/StandbyCheck.h"
#include "standby_engine/primary.h"

// What the main window's handlers call outside themselves: the standby engine's operations, the
// maintenance jobs, the settings loader, the alert mail and the logon probe. The program
// installs the real ones at start; tests install a recorder. Operations are named as the engine
// names them and behave as it specifies (each claims its own job name in the busy marker).
class EngineActions {
  public:
    virtual ~EngineActions() = default;

    // Settings and services.
    virtual void ACC_READ_CONFIG() = 0;
    virtual void SendMail(const QString& subject, const QString& body) = 0;
    // The logon probe; when the answer is not true, `reason` receives why (bounded in length).
    virtual std::optional<bool> DoConnect(const QString& side, const QString& user,
                                          QString* reason) = 0;

    // Status reads.
    virtual int IsSetPupIP(const QString& address) = 0;
    virtual void mirror_recover_time() = 0;
    virtual void primary_get_parameters() = 0;
    virtual void copy_controlfiles() = 0;
    // The primary's open mode (on the primary host its own database's), also shown in
    // lbl_primary_open_mode; empty when it could not be read.
    virtual QString primary_open_mode() = 0;
    // This host's own database's open mode whatever the role; empty when it gives none.
    virtual QString own_open_mode() = 0;
    // The incarnation and instance of this host's database ("LOCAL") or the partner's
    // ("REMOTE"), within a short limit.
    virtual primary::DatabaseIncarnation database_incarnation(const QString& side) = 0;
    virtual void primary_version() = 0;
    virtual void mirror_last_arc(const QString& restart) = 0;
    virtual void mirror_last_copied_log() = 0;
    virtual void primary_last_arc() = 0;
    // True when the primary's recycle bins hold more than 5000 objects ("show").
    virtual bool primary_purge_recyclebin(const QString& mode) = 0;

    // The mirroring cycle and the standby's states.
    virtual void primary_switch_log() = 0;
    virtual void copy_arc() = 0;
    virtual void mirror_recover() = 0;
    virtual void mirror_to_read_only() = 0;
    virtual void mirror_back_to_standby() = 0;
    virtual void mirror_activate(const QString& ask) = 0;
    virtual void mirror_create() = 0;
    virtual void mirror_create_tempfiles() = 0;
    virtual void zip_trace_files() = 0;
    // The role switch of the mirror host; `primaryTold`: the primary host received "SWITCH".
    virtual void SWITCH(bool primaryTold) = 0;
    // At the start: finishes a takeover that was under way when the program stopped; true when
    // this host holds the role PRIMARY afterwards.
    virtual bool resumeTakeover() = 0;
    // Whether this host reaches the network beyond the primary (its default gateway); what was
    // found goes to `verified`.
    virtual bool networkBeyondPrimary(QString* verified) = 0;
    // What this host's own database says it is, mounted to be asked when it is not mounted
    // (its instance started first when it is down and `start` allows it).
    virtual standbycheck::Answer localDatabase(standbycheck::Start start) = 0;

    // Maintenance jobs.
    virtual void make_BACKUP() = 0;
    virtual void FileSync() = 0;
    virtual void mirror_BACKUP() = 0;
    virtual void zip_alert_log() = 0;
    virtual void primary_clean_arc() = 0;
    virtual void mirror_clean_arc() = 0;
    // The disks of the partner ("PRIMARY") or of this host; the primary's tablespaces.
    virtual void CheckSpace(const QString& which) = 0;
    virtual void CheckTableSpace() = 0;
    // Compacts the active configuration database.
    virtual void DBCompact() = 0;
    // Deletes old application logs on both hosts.
    virtual void LOG_CLEAN() = 0;
};

// The windows and the service connection the handlers reach without knowing them: the view,
// the tray icon, the splash, the editors, the system's service manager. Without a display
// (headless, tests) every window step does nothing.
class MainWindows {
  public:
    virtual ~MainWindows() = default;

    // Whether the service manager started the process.
    virtual bool runsAsService() = 0;
    // One entry in the system's service log.
    virtual void logServiceEvent(int first, int second, const QString& text) = 0;

    // The window's place, size and transparency; the splash; the tray icon with its tip.
    virtual void placeWindow() = 0;
    virtual void makeTransparent() = 0;
    virtual void showSplash() = 0;
    virtual void addTrayIcon(const QString& tip) = 0;
    virtual void removeTrayIcon() = 0;
    // Draws the window anew.
    virtual void repaint() = 0;
    // Hides the main window (the tray icon, where there is one, brings it back).
    virtual void hideMain() = 0;
    // Shows the recover-to window, without waiting for it.
    virtual void showRecoverTo() = 0;
    // Unloads the schedule editor, the configuration window and the splash, where loaded.
    virtual void unloadEditors() = 0;
    // Unloads the main window: the program ends with `code` (0 after the ordered exit).
    virtual void endProgram(int code) = 0;
};

// The process-wide instances: the standby engine and a window-less set, unless another was
// installed (nullptr restores the standard one). The caller keeps ownership.
EngineActions& engineActions();
void setEngineActions(EngineActions* replacement);
MainWindows& mainWindows();
void setMainWindows(MainWindows* replacement);
