#pragma once

#include <QObject>
#include <QTcpSocket>

#include "platform/WindowTimer.h"
#include "shared_state/ListeningSocket.h"
#include "shared_state/UiElements.h"

// The main window's state: every control that the configuration store, the statement runner,
// the standby engine and the controller share. It exists in every mode, with or without a
// display; the window (frm_MAIN) is only a view of it.
using platform::WindowTimer;

class frm_MAIN_State : public QObject {
    Q_OBJECT
  public:
    explicit frm_MAIN_State(QObject* parent = nullptr);

    // Status labels.
    UiLabel lbl_mirror_last_arc{"0"};
    UiLabel lbl_primary_last_arc{"0"};
    UiLabel lbl_last_copied_log{"0"};
    UiLabel lbl_mirror_open_mode{"-"};
    UiLabel lbl_primary_open_mode{"-"};
    UiLabel lbl_TIME{"..."};
    UiLabel lbl_ROLE{"Role"};
    // The busy marker: the running job's name, empty when idle.
    UiLabel lbl_PROCESS;

    // Warning labels, hidden at load.
    UiLabel lbl_DELAYED;
    UiLabel lbl_ROLE_SWITCH{"RoleSwitch disabled !!!"};
    // Why log lines are being lost (the log folder takes none); empty while they are written.
    UiLabel lbl_LOG_FAILED;

    // The on-screen function log (newest entry first) and the SQL view.
    UiTextBox Text1;
    UiTextBox txt_sql{"wait...\n"};

    // Check boxes.
    UiCheckBox chk_SqlLog{0};
    UiCheckBox chk_LogSwitch{1};
    UiCheckBox chk_recover{1};
    UiCheckBox chkZIP{0};

    // Operator buttons.
    UiButton cmd_READ_CONFIG{"read config"};
    UiButton cmd_READ_ONLY{"Read Only is off"};
    UiButton cmd_SWITCH_LOG{"   Switch logfile"};
    UiButton cmd_COPY_ARC{"copy archive"};
    UiButton cmd_mirror_recover{"recover"};
    UiButton cmd_MIRROR_ACTIVATE{"activate mirror"};
    UiButton cmd_CREATE_MIRROR{"create mirror"};
    UiButton cmd_ZIP_ALERT{"create tempfiles"};
    UiButton cmd_MAINTANACE_SWITCH{"ms switch"};
    UiButton cmd_RECOVER_TO{"recover to date/time"};

    // The operator frame (buttons and the three engine check boxes) and the menu.
    UiFrame frm_BUTTON;
    UiFrame mnBar;

    // Timers that drive the engine; a disabled timer does not tick, interval 0 stops it.
    WindowTimer T_DBPing{10000, true};
    WindowTimer T_SWITCH_LOG_TIMER{1000, false};
    WindowTimer Timer1{1000, true};
    WindowTimer T_SCHED{60000, false};
    WindowTimer T_RECOVER{500, false};
    // On a new primary whose old primary did not hear "SWITCH": offers it again at each tick.
    WindowTimer T_STEPDOWN{15000, false};
    // Writes a role that could not be stored again, once a minute. It runs from the start and
    // nothing switches it off: the jobs that stop the engine's timers (the role switch first)
    // must not stop the retry of the role they changed.
    WindowTimer T_ROLE_STORE{60000, true};
    // Tries a listening port that could not be had again (PortListening); it runs from the start
    // and nothing switches it off, like T_ROLE_STORE.
    WindowTimer T_LISTEN{15000, true};

    // The HTTP status server, the primary's side of the peer link, the mirror's zip replies.
    ListeningSocket wsWEB;
    ListeningSocket wsPRIMARY;
    ListeningSocket wsZIP;
    // The mirror's client socket of the peer link.
    QTcpSocket wsCLIENT;

    // Controls of the window's load, the operator frame and the lights (the controller's).
    WindowTimer T_START{10000, false};
    UiLabel Label8;
    UiLabel lbl_VER;
    UiLabel lbl_MyTask{"SID@LOCAL --> SID@REMOTE"};
    // The window's caption (the tray tip repeats it).
    UiLabel Caption;
    UiButton cmd_HOT_BACKUP{"hot backup"};
    UiButton cmd_HIDE{"hide me"};
    UiButton cmd_DUMMY;
    UiButton cmd_FILESYNC{"FileSync"};
    UiButton cmd_ZIP_TRACE{"zip trace"};
    // Status lights beside the five value labels, hidden until their label is written.
    UiShape shp_mla{0, false};
    UiShape shp_pla{0, false};
    UiShape shp_lca{0, false};
    UiShape shp_mom{0, false};
    UiShape shp_pom{0, false};
    // Hidden indicators: the watchdog's verdict, a forced log switch, the standby creation.
    UiShape sh_PRIMARY{0, false};
    UiShape sh_SWITCH_LOG{0, false};
    UiShape sh_CREATE_MIRROR{0x0000FF, false};

    // Port of the zip reply channel on the mirror (tests move it off the fixed port).
    static inline quint16 zipReplyPort = 49157;

    // Upper bound of the on-screen logs: the newest text is kept.
    static constexpr qsizetype kScreenLogLimit = 256 * 1024;
};

// The process-wide main window state. Created on first use.
frm_MAIN_State& mainState();

// Drops the state and starts afresh on next use (tests).
void resetMainState();
