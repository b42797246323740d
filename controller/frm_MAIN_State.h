#pragma once

#include <QObject>

#include "controller/UiElements.h"

// The main window's state: every control that the configuration store, the statement runner,
// the standby engine and the controller share. It exists in every mode, with or without a
// display; the window (frm_MAIN) is only a view of it.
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
    UiLabel lbl_TIME;
    UiLabel lbl_ROLE;
    // The busy marker: the running job's name, empty when idle.
    UiLabel lbl_PROCESS;

    // Warning labels, hidden at load.
    UiLabel lbl_DELAYED;
    UiLabel lbl_ROLE_SWITCH{"RoleSwitch disabled !!!"};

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
    bool frm_BUTTON_visible = true;
    bool mnBar_visible = false;

    // Upper bound of the on-screen logs: the newest text is kept.
    static constexpr qsizetype kScreenLogLimit = 256 * 1024;
};

// The process-wide main window state. Created on first use.
frm_MAIN_State& mainState();

// Drops the state and starts afresh on next use (tests).
void resetMainState();
