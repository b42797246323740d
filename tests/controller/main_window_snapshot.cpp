// Draws the main window of one role, as it stands right after its load, into a PNG file, so a
// reviewer can look at it: `main_window_snapshot PRIMARY|MIRROR <file.png> [status]`; with
// "status", the five status labels are then written as a first status read writes them, so the
// lights beside them show. Needs a display
// (scripts/screenshot.sh runs it under Xvfb). The load runs in a private copy of the staged
// program folder; the cluster-address tools it would start are looked up on PATH (the script
// puts recording stubs first).

#include <cstdio>

#include <QApplication>
#include <QPixmap>

#include "controller/EngineActions.h"
#include "controller/frm_MAIN.h"
#include "controller/frm_MAIN_Windows.h"
#include "platform/EventPump.h"
#include "shared_state/Globals.h"
#include "startup_config/SqliteDb.h"
#include "tests/support/TestProgramFolder.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool status = arguments.size() == 4 && arguments[3] == QLatin1String("status");
    if ((arguments.size() != 3 && !status) ||
        (arguments[1] != "PRIMARY" && arguments[1] != "MIRROR")) {
        std::fprintf(stderr, "usage: main_window_snapshot PRIMARY|MIRROR <file.png> [status]\n");
        return 2;
    }
    const QString role = arguments[1];
    const bool mirror = role == QLatin1String("MIRROR");

    TestProgramFolder folder;
    g::ConfigFile = role.toLower() + "_ORCL.mdb";
    {
        SqliteDb db;
        db.open(folder.addConfigDatabase(g::ConfigFile));
        const std::pair<const char*, QString> rows[] = {
            {"ROLE", role},
            {"LOCAL_SID", "ORCL"},
            {"REMOTE_SID", "ORCL"},
            {"LOCAL_HOST_NAME", mirror ? "dbhost2" : "dbhost1"},
            {"REMOTE_HOST_NAME", mirror ? "dbhost1" : "dbhost2"},
            {"LOCAL_IP", mirror ? "127.0.0.3" : "127.0.0.2"},
            {"REMOTE_IP", mirror ? "127.0.0.2" : "127.0.0.3"},
            {"PUBLIC_IP", "10.99.0.1"},
            {"LAN_NAME", "testlan0"},
            {"ROLE_SWITCH", "true"},
            {"TEMP_MIRROR", "false"},
            {"SOCKET_PORT", "0"},
            {"WEB_PORT", "0"},
        };
        for (const auto& [key, value] : rows) {
            db.exec("delete from CONFIG where VAR = ?", {QString(key)});
            db.exec("insert into CONFIG (VAR, VAL) values (?, ?)", {QString(key), value});
        }
    }

    frm_MAIN window(mainState());
    frm_MAIN_Windows windows(&window);
    setMainWindows(&windows);
    frm_MAIN::load();
    window.show();
    if (status) {
        frm_MAIN_State& s = mainState();
        s.lbl_primary_open_mode.setCaption("READ WRITE");
        s.lbl_mirror_open_mode.setCaption("MOUNTED");
        s.lbl_primary_last_arc.setCaption("1207");
        s.lbl_last_copied_log.setCaption("1206");
        s.lbl_mirror_last_arc.setCaption("1205");
        s.lbl_TIME.setCaption("14.12.2026 18:02:41");
    }
    for (int i = 0; i < 20; ++i) platform::pumpEvents();
    const bool saved = window.grab().save(arguments[2], "PNG");
    setMainWindows(nullptr);
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments[2]));
        return 1;
    }
    return 0;
}
