// Writes the status page of one role, filled with a typical day's state, into an HTML file with
// the web folder's pictures beside it, so a reviewer can look at it in a browser:
// `status_page_snapshot PRIMARY|MIRROR <file.html>` (scripts/screenshot.sh turns it into PNG).
// The page is built in a private copy of the staged program folder; no program is started and
// the disks and tablespaces are sample figures.

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include "maintenance/DiskSpace.h"
#include "maintenance/modCheckSpace.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/modACC.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/TestProgramFolder.h"
#include "web_status/makeContent.h"

namespace {

constexpr double kMb = 1024.0 * 1024.0;

void settings(bool mirror) {
    const std::pair<const char*, QString> rows[] = {
        {"ROLE", mirror ? "MIRROR" : "PRIMARY"},
        {"LOCAL_SID", "ORCL"},
        {"REMOTE_SID", "ORCL"},
        {"LOCAL_HOST_NAME", mirror ? "dbhost2" : "dbhost1"},
        {"REMOTE_HOST_NAME", mirror ? "dbhost1" : "dbhost2"},
        {"LOCAL_IP", mirror ? "192.0.2.12" : "192.0.2.11"},
        {"REMOTE_IP", mirror ? "192.0.2.11" : "192.0.2.12"},
        {"PUBLIC_IP", "192.0.2.10"},
        {"ARCHIVE_LOG", "/u01/arch/ORCL/"},
        {"LOG_SWITCH_SECONDS", "900"},
        {"ROLE_SWITCH", "true"},
        {"SYS_USER", "sys"},
        {"SYS_PASS", "never shown"},
        {"WEB_PORT", "50999"},
    };
    for (const auto& [key, value] : rows)
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {QString(key), value});
    g::Config.ROLE = mirror ? "MIRROR" : "PRIMARY";
    g::Config.LOCAL_SID = "ORCL";
    g::Config.LOCAL_HOST_NAME = mirror ? "dbhost2" : "dbhost1";
    g::Config.LOCAL_IP = mirror ? "192.0.2.12" : "192.0.2.11";
    g::Config.REMOTE_IP = mirror ? "192.0.2.11" : "192.0.2.12";
}

void tables() {
    modACC::ACC_Do(
        "insert into SCHEDULE (TASK, STARTDATE, LASTDATE, INTERVAL_CNT, INTERVAL_VAL) values "
        "('Backup', '2026-12-15 02:00:00', '2026-12-14 02:00:00', 1, 'Day(s)')");
    modACC::ACC_Do(
        "insert into SCHEDULE (TASK, STARTDATE, LASTDATE, INTERVAL_CNT, INTERVAL_VAL) values "
        "('DiskSpace', '2026-12-14 13:00:00', '2026-12-14 12:00:00', 1, 'Hour(s)')");
    modACC::ACC_Do("insert into SERVICES values (10, 'S', 'oracle-listener')");
    modACC::ACC_Do("insert into SERVICES values (20, 'P', '/opt/shop/bin/shop-server')");
    modACC::ACC_Do("insert into FILE_SYNC values ('/srv/shop/uploads')");
    modACC::ACC_Do("insert into HDD values ('LOCAL', '/', 0, 0, 2048)");
    modACC::ACC_Do("insert into HDD values ('REMOTE', '/', 0, 0, 2048)");
    modACC::ACC_Do("insert into HDD values ('LOCAL', '/u01', 0, 0, 10240)");
    modACC::ACC_Do("insert into HDD values ('REMOTE', '/u01', 0, 0, 10240)");
    const std::pair<const char*, std::array<double, 3>> tablespaces[] = {
        {"SYSTEM", {1024, 310.5, 0}},
        {"SYSAUX", {2048, 40, 0}},
        {"USERS", {8192, 350, 500}},
        {"TEMP", {512, 512, 0}}};
    int row = 1;
    for (const auto& [name, figures] : tablespaces) {
        const auto [total, free, alert] = figures;
        modCheckSpace::ts_info[row++] = {QVariant(), QString(name), total,
                                         free,       total - free,  (total - free) / total * 100,
                                         alert,      QVariant()};
    }
}

void labels(frm_MAIN_State& s, bool mirror) {
    s.lbl_mirror_last_arc.setCaption("48211");
    s.lbl_primary_last_arc.setCaption("48213");
    s.lbl_last_copied_log.setCaption("48212");
    s.lbl_mirror_open_mode.setCaption("MOUNTED");
    s.lbl_primary_open_mode.setCaption("READ WRITE");
    s.lbl_TIME.setCaption("14.12.2026 12:41:07");
    s.lbl_MyTask.setCaption(mirror ? "ORCL@dbhost1 --> ORCL@dbhost2" : "ORCL@dbhost1");
    s.lbl_PROCESS.setCaption(mirror ? "recover" : "");
    s.lbl_ROLE_SWITCH.setVisible(false);
    s.lbl_DELAYED.setVisible(false);
    s.Text1.setText(
        "14.12.2026 12:41:07  :  Recover MIRROR until sequence 48211\n"
        "14.12.2026 12:41:05  :  Copy archive 1_48212_1187563201.dbf\n"
        "14.12.2026 12:40:58  :  Primary last archive 48213\n"
        "14.12.2026 12:26:01  :  Switch logfile on PRIMARY\n"
        "14.12.2026 12:00:00  :  Checking disk space\n");
}

bool copyPictures(const QString& from, const QString& to) {
    for (const char* name : {"b_green.jpg", "b_red.jpg", "b_yellow.jpg", "favicon.ico"}) {
        QFile::remove(to + "/" + name);
        if (!QFile::copy(from + "/" + name, to + "/" + name)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 || (arguments[1] != "PRIMARY" && arguments[1] != "MIRROR")) {
        std::fprintf(stderr, "usage: status_page_snapshot PRIMARY|MIRROR <file.html>\n");
        return 2;
    }
    const bool mirror = arguments[1] == QLatin1String("MIRROR");
    TestProgramFolder folder;
    FakeProcesses processes;
    processes.defaultOutcome = {FakeProcesses::Runs::CannotStart, 0};
    folder.addConfigDatabase("host_ORCL.mdb");
    g::ConfigFile = "host_ORCL.mdb";
    modACC::ACC_Connect();
    settings(mirror);
    tables();
    diskspace::setDiskSource([](const QString& ip) {
        const double used = ip == g::Config.LOCAL_IP ? 0.62 : 0.55;
        return std::optional<std::vector<diskspace::DiskFigure>>(
            {{"/", 40960 * kMb, 40960 * (1 - used) * kMb},
             {"/u01", 512000 * kMb, 512000 * (0.04 + used / 100) * kMb},
             {"/u02", 1024000 * kMb, 1024000 * 0.41 * kMb}});
    });
    labels(mainState(), mirror);
    mainState().lbl_ROLE.setCaption(arguments[1]);
    const QByteArray page = modWebServer::makeContent(
        mainState(), QHostAddress(QHostAddress::LocalHost), modWebServer::CommandRight::Granted);

    QFile out(arguments[2]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page) != page.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments[2]));
        return 1;
    }
    out.close();
    if (!copyPictures(folder.path() + "/web", QFileInfo(arguments[2]).absolutePath())) {
        std::fprintf(stderr, "cannot copy the pictures\n");
        return 1;
    }
    diskspace::setDiskSource({});
    return 0;
}
