// Page 6 of the setup wizard: the database probe, and the Finish it enables.

#include <QFileInfo>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/OperatorPrompt.h"
#include "setup/ArchiveLogRestart.h"
#include "setup/InstallFinish.h"
#include "setup/ParameterFileSearch.h"
#include "setup/frm_BringInArchiveLogMode.h"
#include "setup/frm_SETUP.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"
#include "statement_services/DB_FUNC.h"

using platform::OperatorPrompt;

namespace {

const QString kProbeName = QStringLiteral("frm_SETUP.T_TAB6_Timer()");
const QString kTitle = QStringLiteral("Duplanexis");
constexpr int kPauseMs = 5000;

// The folder the parameter-file search starts in: the home's first two parts ("/u01/app/oracle"
// gives "/u01"; "/" gives "/").
QString searchStart(const QString& home) {
    const QStringList parts = home.split('/');
    const QString start = parts.mid(0, 2).join('/');
    return start.isEmpty() ? QStringLiteral("/") : start;
}

// The plain parameter file beside a server parameter file: "spfile" becomes "init" in the file
// name, whatever its case; the folders keep theirs.
QString initFormOf(const QString& spfile) {
    const qsizetype slash = spfile.lastIndexOf('/');
    QString name = spfile.mid(slash + 1);
    name.replace(QStringLiteral("spfile"), QStringLiteral("init"), Qt::CaseInsensitive);
    return spfile.left(slash + 1) + name;
}

// Archives that go to the fast recovery area only get names Oracle makes up, in a folder per
// day, which the mirror's recovery cannot find: the operator learns it here, before Finish.
void warnOfRecoveryArea() {
    QString reason;
    const auto instance = ArchiveLogRestart::readInstance(&reason);
    if (!instance || !instance->destinations.archivesOnlyToRecoveryArea()) return;
    const QString area = instance->destinations.value(QStringLiteral("db_recovery_file_dest"));
    const QString text =
        "Your database archives into the fast recovery area" +
        (area.isEmpty() ? QString() : " (" + area + ")") +
        ".\nOracle names those archives itself, in a folder per day: the mirror's recovery "
        "cannot find them, and Duplanexis does not ship them.\nGive the archives a folder of "
        "your own on both databases, for example:\nalter system set log_archive_dest_1 = "
        "'LOCATION=<folder>' scope=both;";
    logError(kProbeName, dxerr::kInvalidArgument, QString(text).replace('\n', ' '));
    platform::operatorPrompt().inform(text, kTitle, OperatorPrompt::Icon::Critical);
}

}  // namespace

QString frm_SETUP::runSetupQuery(const QString& sql, const QString& tag) {
    QString statement = sql;
    std::shared_ptr<ResultTable> table;
    const auto rows = DB_FUNC::DoSelect_ForSetup(statement, QStringLiteral("LOCAL"),
                                                 QStringLiteral("SYS"), table, tag);
    if (!rows) return QString();
    rows->moveFirst();
    return rows->field(QStringLiteral("COL1"));
}

// Asks whether to make the SID's plain parameter file and names it in `chosen`. An existing
// file is never written over.
void frm_SETUP::offerParameterFile(const QString& sid, QString& chosen) {
    if (!platform::operatorPrompt().ask("Create init" + sid + ".ora ?", kTitle, false)) return;
    const QString spfile = runSetupQuery(
        QStringLiteral("select Value as COL1, 'DUMMY' as COL2 from v$parameter where NAME = "
                       "'spfile'"),
        QStringLiteral("pfile"));
    if (spfile != QLatin1String("null") && !spfile.isEmpty()) {
        // Started from a server parameter file: its plain form is named, nothing is made.
        chosen = initFormOf(spfile);
        return;
    }
    QString home = txt_ORA_HOME->text();
    while (home.endsWith('/')) home.chop(1);
    chosen = home + "/dbs/init" + sid + ".ora";
    if (QFileInfo::exists(localView(chosen))) return;
    QString create = "create pfile='" + chosen + "' from spfile;";
    std::shared_ptr<ResultTable> table;
    DB_FUNC::DoSelect_ForSetup(create, QStringLiteral("LOCAL"), QStringLiteral("SYS"), table,
                               QStringLiteral("setup"));
}

void frm_SETUP::T_TAB6_Timer() {
    T_TAB6.setEnabled(false);
    const QString sid = cmb_SID->currentText();
    g::Config.LOCAL_SID = sid;
    bool stopped = false;
    trapStep(kProbeName, [&] {
        const QString version =
            runSetupQuery(QStringLiteral("select VERSION as COL1, 'DUMMY' as COL2 from v$instance"),
                          QStringLiteral("version"));
        txt_VERSION->setText(version.isEmpty() ? QStringLiteral("ERROR") : version);
        platform::pumpEvents();
        const QString mode = runSetupQuery(
            QStringLiteral("select LOG_MODE as COL1, 'DUMMY' as COL2 from v$database"),
            QStringLiteral("archive_enabled"));
        txt_LOGMODE->setText(mode.isEmpty() ? QStringLiteral("ERROR") : mode);
        platform::pumpEvents();
        if (txt_LOGMODE->text().toUpper() == QLatin1String("NOARCHIVELOG")) {
            platform::operatorPrompt().inform(
                QStringLiteral("Your database is not in ARCHIVELOG mode!\nDuplanexis will start "
                               "a new window for help."),
                kTitle, OperatorPrompt::Icon::Critical);
            delete archiveLog_;
            archiveLog_ = new frm_BringInArchiveLogMode(this);
            archiveLog_->show();
            stopped = true;
        }
    });
    if (stopped) return;
    trapStep(kProbeName, [] { warnOfRecoveryArea(); });

    trapStep(kProbeName, [&] {
        const QString dump = runSetupQuery(
            QStringLiteral("select Value as COL1, 'DUMMY' as COL2 from v$parameter where NAME = "
                           "'background_dump_dest'"),
            QStringLiteral("alert_log"));
        if (dump.isEmpty())
            throw DxError(dxerr::kFileNotFound, QStringLiteral("No background dump folder"));
        g::Config.TRACE_LOG = dump + "/";
        txt_trace->setText(g::Config.TRACE_LOG);
        const QString alert = dump + "/alert_" + sid + ".log";
        if (QFileInfo::exists(localView(alert)))
            txt_alert->setText(alert);
        else
            platform::operatorPrompt().inform(QStringLiteral("alert log not found!"), kTitle,
                                              OperatorPrompt::Icon::Critical);
    });
    if (txt_trace->text().isEmpty()) txt_trace->setText(g::Config.TRACE_LOG);

    QString chosen;
    trapStep(kProbeName, [&] { offerParameterFile(sid, chosen); });
    trapStep(kProbeName, [&] {
        platform::pumpEvents();
        platform::clock().serveEventsFor(kPauseMs);
        platform::pumpEvents();
        // Each run lists what it finds afresh.
        cmb_INIT->clear();
        const QString start = searchStart(txt_ORA_HOME->text());
        cmb_INIT->addItems(ParameterFileSearch::search(start, localView(start), sid));
        cmb_INIT->setCurrentIndex(-1);
        cmb_INIT->setEditText(chosen);
    });
    cmd_FINISH->setEnabled(true);
}

void frm_SETUP::cmd_FINISH_Click() {
    if (finishing_) return;
    finishing_ = true;
    cmd_FINISH->setEnabled(false);
    cmd_EXIT->setEnabled(false);
    InstallFinish::Values v;
    v.primaryHost = txt_PRI_HOST->text();
    v.primaryIp = txt_PRI_IP->text();
    v.mirrorHost = txt_MIR_HOST->text();
    v.mirrorIp = txt_MIR_IP->text();
    v.lanName = cmb_ADAPT->currentText();
    v.mirrorLanName = cmb_MIR_ADAPT->currentText();
    v.publicIp = txt_PUB_IP->text();
    v.socketPort = txt_PORT->text();
    v.webPort = txt_WEB_PORT->text();
    v.oraHome = txt_ORA_HOME->text();
    v.sid = cmb_SID->currentText();
    v.localTns = txt_LOCAL->text();
    v.remoteTns = txt_REMOTE->text();
    v.sysPass = txt_SYS_PASS->text();
    v.systemPass = txt_SYSTEM_PASS->text();
    v.alertLog = txt_alert->text();
    v.initOra = cmb_INIT->currentText();
    v.traceLog = txt_trace->text();
    QStringList failed;
    trapStep(QStringLiteral("frm_SETUP.cmd_FINISH_Click()"),
             [&] { failed = InstallFinish::run(v); });
    finishing_ = false;
    if (failed.isEmpty()) {
        platform::operatorPrompt().inform(
            QStringLiteral("Installation successfull!\nGoto MIRROR and run setup again"), kTitle,
            OperatorPrompt::Icon::Information);
        close();
        return;
    }
    platform::operatorPrompt().inform(
        "Installation failed!\n\nThese steps did not succeed:\n" + failed.join('\n'), kTitle,
        OperatorPrompt::Icon::Critical);
    cmd_FINISH->setEnabled(true);
    cmd_EXIT->setEnabled(true);
}
