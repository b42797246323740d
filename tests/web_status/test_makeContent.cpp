#include "tests/support/FakeClock.h"
#include "tests/web_status/PageTest.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "platform/EventPump.h"
#include "shared_state/RoleState.h"
#include "startup_config/LogRepeats.h"
#include "web_status/PageText.h"
#include "web_status/SpaceRows.h"

// The page builder on both roles: template choice, every placeholder, escaping, the one pass
// over the template, the space rows, the operator tables, the acknowledgement script.

namespace {

const QString kCellLine = "valign=top style='border-bottom: 1 solid #DDDDDD'";

QString rows(const QStringList& parts) { return parts.join("\r\n"); }

}  // namespace

TEST_F(PageTest, RoleLabelChoosesTheTemplate) {
    writeTemplate("mirror.htm", "mirror page of *sid*");
    writeTemplate("primary.htm", "primary page of *sid*");
    EXPECT_EQ(page("MIRROR"), "mirror page of ORCL\r\n");
    EXPECT_EQ(page("PRIMARY"), "primary page of ORCL\r\n");
    for (const char* role : {"Mirror", "primary", "Role", "", "MIRROR "})
        EXPECT_EQ(page(role), "") << role;

    // A message waiting for acknowledgement is asked for even without a template.
    g::LastError = "ack me";
    EXPECT_TRUE(page("OTHER").startsWith("\r\n\r\n<script language='JavaScript'>"));
    QFile::remove(folder.path() + "/web/mirror.htm");
    EXPECT_TRUE(page("MIRROR").startsWith("\r\n\r\n<script"));
}

TEST_F(PageTest, EveryStatusPlaceholderFilled) {
    frm_MAIN_State& s = state();
    s.lbl_PROCESS.setCaption("backup");
    s.lbl_TIME.setCaption("14.12.2026 11:58:03");
    s.lbl_MyTask.setCaption("ORCL@host1 --> ORCL@host2");
    s.lbl_mirror_last_arc.setCaption("1233");
    s.lbl_primary_last_arc.setCaption("1234567");
    s.lbl_last_copied_log.setCaption("1234");
    s.lbl_mirror_open_mode.setCaption("MOUNTED");
    s.lbl_primary_open_mode.setCaption("READ WRITE");
    s.lbl_ROLE_SWITCH.setVisible(false);
    s.lbl_DELAYED.setVisible(false);
    writeTemplate("mirror.htm",
                  "*build*\n*active*\n*role*\n<b>*sid*</b> *sid*\n*recover_time*\n*my_task*\n"
                  "*host*\n*mla*\n*pla*\n*lca*\n*mom*\n*col_mom*\n*pom*\n*col_pom*\n"
                  "[*role_switch*]\n*SID* *Sid*\none, two\n");
    EXPECT_EQ(
        page("MIRROR"),
        rows({"Duplanexis Build 2.0.1", "&nbsp;backup&nbsp;", "MIRROR", "<b>ORCL</b> ORCL",
              "14.12.2026 11:58:03", "ORCL@host1 --&gt; ORCL@host2", "host1 (10.0.0.2)", "1,233",
              "1,234,567", "1,234", "MOUNTED", "#008000", "&nbsp; &nbsp;READ WRITE&nbsp; &nbsp;",
              "#008000", "[]", "*SID* *Sid*", "one", "two", ""}));
}

TEST_F(PageTest, OpenModesColoursAndReadOnlyCaptions) {
    const struct {
        QString mirror, primary, page;
    } cases[] = {
        {"MOUNTED", "READ WRITE",
         "MOUNTED|#008000|#008000|open mirror readonly|set mirror to readonly"},
        {"READ ONLY", "MOUNTED",
         "<span style='background-color: #808080'>&nbsp; &nbsp;READ ONLY&nbsp; &nbsp;</span>|"
         "#FFFF00|#FF0000|switch mirror back to standby (mounted)|set mirror to standby"},
        {"READ WRITE", "-",
         "READ WRITE|#FF0000|#FF0000|switch mirror back to standby (mounted)|set mirror to "
         "standby"},
        {"-", "read write",
         "-|#FF0000|#FF0000|switch mirror back to standby (mounted)|set mirror to standby"},
    };
    for (const auto& c : cases) {
        state().lbl_mirror_open_mode.setCaption(c.mirror);
        state().lbl_primary_open_mode.setCaption(c.primary);
        EXPECT_EQ(pageOf("*mom*|*col_mom*|*col_pom*|open mirror readonly|set mirror to readonly"),
                  c.page)
            << c.mirror.toStdString();
    }
}

TEST_F(PageTest, WarningText) {
    state().lbl_ROLE_SWITCH.setCaption("RoleSwitch disabled !!!");
    state().lbl_DELAYED.setCaption("Recovery delayed 30 min");
    const struct {
        bool roleSwitch, delayed;
        QString text;
    } cases[] = {{false, false, "[]"},
                 {true, false, "[RoleSwitch disabled !!!]"},
                 {false, true, "[<br>Recovery delayed 30 min]"},
                 {true, true, "[RoleSwitch disabled !!!<br>Recovery delayed 30 min]"}};
    for (const auto& c : cases) {
        state().lbl_ROLE_SWITCH.setVisible(c.roleSwitch);
        state().lbl_DELAYED.setVisible(c.delayed);
        EXPECT_EQ(pageOf("[*role_switch*]", "PRIMARY"), c.text);
    }
    // While log lines are lost, why, on a line of its own.
    state().lbl_LOG_FAILED.setCaption("Log lines are lost: cannot write /d/<x>: No space left");
    EXPECT_EQ(pageOf("[*role_switch*]", "PRIMARY"),
              "[RoleSwitch disabled !!!<br>Recovery delayed 30 min<br>Log lines are lost: cannot "
              "write /d/&lt;x&gt;: No space left]");
}

// A status report with empty fields (a mirror whose database gave no answer) leaves the labels
// empty: the page shows them as unknown and writes nothing. A label holding other text than a
// number shows as unknown too, with an error line written once a minute however often the page
// is viewed, its repeats summarised.
TEST_F(PageTest, LabelsWithoutANumberShowAsUnknown) {
    FakeClock clock;
    const struct {
        const char* mirrorMode;
        const char* applied;
        const char* archived;
        QString page;
        qsizetype errorLines;
    } cases[] = {
        {"", "", "0", "[unknown|#FF0000][unknown][0]", 0},
        {" ", " 42 ", "1234", "[unknown|#FF0000][42][1,234]", 0},
        {"MOUNTED", "ORA-12541: TNS:no listener", "null", "[MOUNTED|#008000][unknown][unknown]", 1},
    };
    for (const auto& c : cases) {
        clock.sleep(LogRepeats::kWindowMs);
        state().lbl_mirror_open_mode.setCaption(c.mirrorMode);
        state().lbl_mirror_last_arc.setCaption(c.applied);
        state().lbl_primary_last_arc.setCaption(c.archived);
        const auto pageLines = [] { return errorLog().filter("modWebServer.makeContent()"); };
        const qsizetype before = pageLines().size();
        for (int view = 0; view < 50; ++view)
            EXPECT_EQ(pageOf("[*mom*|*col_mom*][*mla*][*pla*]"), c.page) << c.applied;
        EXPECT_EQ(pageLines().size() - before, c.errorLines)
            << pageLines().join('\n').toStdString();
    }
    const QStringList pageLines = errorLog().filter("modWebServer.makeContent()");
    ASSERT_FALSE(pageLines.isEmpty());
    EXPECT_TRUE(pageLines.last().endsWith(
        " - modWebServer.makeContent() -  - 13:Type mismatch: sequence \"ORA-12541: TNS:no "
        "listener\""))
        << pageLines.last().toStdString();
    clock.sleep(LogRepeats::kWindowMs);
    pageOf("[*mla*]");
    EXPECT_TRUE(errorLog().join('\n').contains(
        QString::fromUtf8("… 99 more in the last minute, the last: ") +
        "modWebServer.makeContent() -  - 13:Type mismatch: sequence \"null\""))
        << errorLog().join('\n').toStdString();
}

// Values from labels, settings, the log and the tables show as text: markup in them is
// escaped, a placeholder's name in them is not expanded, the read-only captions in the log are
// not swapped.
TEST_F(PageTest, ValuesAreEscapedAndNeverExpanded) {
    frm_MAIN_State& s = state();
    s.lbl_PROCESS.setCaption("<script>x()</script>");
    s.lbl_mirror_open_mode.setCaption("<b>'*sid*'");
    s.lbl_primary_open_mode.setCaption("*parameters*");
    s.lbl_TIME.setCaption("*log*");
    s.lbl_MyTask.setCaption("a & b");
    s.Text1.setText(
        "12:00  :  WEB (10.9.9.9): ?<img src=x onerror=alert(1)>\n"
        "12:01  :  open mirror readonly *tablespace* *sid*\n");
    g::Config.LOCAL_HOST_NAME = "h\"1";
    set("LOCAL_IP", "10.0.0.2<br>");
    set("NOTE", "*schedule*");
    modACC::ACC_Do("insert into SERVICES values (10, 'P', ?)", {"/opt/app/run.sh --name='x' & y"});
    modACC::ACC_Do("insert into FILE_SYNC values (?)", {"/data/<i>it's</i>"});
    modACC::ACC_Do(
        "insert into SCHEDULE (TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL) values "
        "(?, '2026-12-14 12:00:00', 1, 'Day(s)')",
        {"Backup<hr>"});
    const QString text = pageOf(
        "[*active*][*mom*][*pom*][*recover_time*][*my_task*][*host*][*log*]"
        "[*parameters*][*service*][*schedule*]");

    for (const char* raw : {"<script>", "<b>'", "<img", "<br>", "<i>", "<hr>", "h\"1", "it's",
                            "--name='x'", "& b", "& y"})
        EXPECT_FALSE(text.contains(raw)) << raw;
    for (const char* shown :
         {"&nbsp;&lt;script&gt;x()&lt;/script&gt;&nbsp;", "&lt;b&gt;&#39;*sid*&#39;",
          "&nbsp; &nbsp;*parameters*&nbsp; &nbsp;", "[*log*]", "[a &amp; b]",
          "[h&quot;1 (10.0.0.2)]", "?&lt;img src=x onerror=alert(1)&gt;",
          "open mirror readonly *tablespace* *sid*", "10.0.0.2&lt;br&gt;", ">*schedule*<",
          "--name=&#39;x&#39; &amp; y", "/data/&lt;i&gt;it&#39;s&lt;/i&gt;", "Backup&lt;hr&gt;"})
        EXPECT_TRUE(text.contains(shown)) << shown;
    // The schedule placeholder inside the setting's value stays as it is: one schedule table.
    EXPECT_EQ(text.count("<td width=90><font size=1>Next</font></td>"), 1);
}

// The page shows the newest entries of the on-screen log, newest first, in a bounded number of
// lines and characters: a long-running host's page stays small.
TEST_F(PageTest, LogShowsTheNewestEntriesOnly) {
    const qsizetype kLines = modWebServer::kPageLogLines;
    for (int entry = 1; entry <= 3 * kLines; ++entry)
        modLOG::LOG_FUNC(QString("entry %1 <").arg(entry));
    const QString log = state().Text1.text();
    ASSERT_EQ(log.count('\n'), 3 * kLines);
    const QString shown = pageOf("[*log*]");
    EXPECT_EQ(shown, "[" + pagetext::htmlEscaped(log.section('\n', 0, kLines - 1)) + "\n]");
    EXPECT_TRUE(shown.contains(QString("  :  entry %1 &lt;\n").arg(3 * kLines)));
    EXPECT_TRUE(shown.endsWith(QString("  :  entry %1 &lt;\n]").arg(2 * kLines + 1)));

    // Long entries: as many whole ones as the characters allow.
    const QString longEntry(4000, 'x');
    for (int entry = 0; entry < 10; ++entry) modLOG::LOG_FUNC(longEntry);
    const qsizetype lineLength = state().Text1.text().indexOf('\n') + 1;
    const QString longShown = pageOf("[*log*]");
    EXPECT_EQ(longShown.count(longEntry + "\n"), modWebServer::kPageLogChars / lineLength);
    EXPECT_TRUE(longShown.endsWith(longEntry + "\n]"));
}

TEST_F(PageTest, TablespaceRows) {
    auto& ts = modCheckSpace::ts_info;
    // name, total MB, free MB, used MB, used %, ALERT1 (none: never given a threshold)
    const struct {
        const char* name;
        double total, free, percent;
        QVariant alert;
        const char* picture;
        int width;
    } cases[] = {
        {"BUSY", 1000, 40, 96, 50.0, "b_yellow.jpg", 192},  // over 95 % wins over red
        {"HALF", 2048, 1024, 50, 2000.0, "b_red.jpg", 100},
        {"EXACT", 1000, 500, 50, 500.0, "b_green.jpg", 100},  // not strictly below
        {"NEVER", 1000, 0.5, 95, QVariant(), "b_green.jpg", 190},
        {"EVEN", 1000, 100, 50.25, 0.0, "b_green.jpg", 100},
        {"ODD", 1000, 100, 50.75, 0.0, "b_green.jpg", 102},
    };
    int row = 1;
    for (const auto& c : cases) {
        ts[row] = {QVariant(),       QString(c.name), c.total, c.free,
                   c.total - c.free, c.percent,       c.alert, QVariant()};
        ++row;
    }
    ts[row + 1][1] = "AFTER_A_GAP";  // entries after the first without a name are not shown
    const QString text = spacerows::tablespaceRows(ts);
    EXPECT_EQ(text.count("<tr>"), 6);
    EXPECT_FALSE(text.contains("AFTER_A_GAP"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(text.contains(QString("<b>&nbsp;%1</b>").arg(c.name)));
        EXPECT_TRUE(text.contains(
            QString(" border=0 src=%1 width=%2 height=10>").arg(c.picture).arg(c.width)));
    }
    EXPECT_TRUE(text.startsWith(
        rows({"<tr>", "<td width=100><font size=1><b>&nbsp;BUSY</b></font></td>",
              "<td width=270><img alt='BUSY size: 1,000 MB avail: 40 MB' border=0 src=b_yellow.jpg "
              "width=192 height=10><font size=1>&nbsp;96.0 %</font></td>",
              "</tr><tr>"})));

    ts[1][1] = spacerows::kSkipped;
    EXPECT_EQ(spacerows::tablespaceRows(ts), "- SKIPPED -");
    for (auto& r : ts) r.fill(QVariant());
    EXPECT_EQ(spacerows::tablespaceRows(ts), "");
    // A name with markup stays inside its cell and its alt text.
    ts[1] = {QVariant(), QString("X' onload='y"), 10.0, 5.0, 5.0, 50.0, 0.0, QVariant()};
    EXPECT_TRUE(spacerows::tablespaceRows(ts).contains(
        "<img alt='X&#39; onload=&#39;y size: 10 MB avail: 5 MB' border=0"));
}

TEST_F(PageTest, DiskRowsOfBothHosts) {
    partnerDisks = std::vector<diskspace::DiskFigure>{{"/", 10240 * kMb, 1024 * kMb},    // 90 %
                                                      {"/u01", 1000 * kMb, 500 * kMb}};  // no row
    ownDisks = std::vector<diskspace::DiskFigure>{{"/", 2000 * kMb, 180 * kMb},          // 91 %
                                                  {"/u02", 4000 * kMb, 1000 * kMb}};
    modACC::ACC_Do("insert into HDD values ('REMOTE', '/', 0, 0, 100)");
    modACC::ACC_Do("insert into HDD values ('LOCAL', '/u02', 0, 0, 1001)");  // free below: red

    const QString mirrorPage = pageOf("*hddspace*");
    EXPECT_EQ(
        mirrorPage,
        rows({"<tr>", "<td width=100><font size=1><b>&nbsp; Primary: /</b></font></td>",
              "<td width=270><img alt='/ size: 10,240 MB avail: 1,024 MB' border=0 "
              "src=b_green.jpg width=180 height=10><font size=1>&nbsp;90.0 %</font></td>",
              "</tr><tr>", "<td width=100><font size=1><b>&nbsp; Primary: /u01</b></font></td>",
              "<td width=270><img alt='/u01 size: 1,000 MB avail: 500 MB' border=0 "
              "src=b_red.jpg width=100 height=10><font size=1>&nbsp;50.0 %</font></td>",
              "</tr><tr>", "<td width=100><font size=1><b>&nbsp; Mirror: /</b></font></td>",
              "<td width=270><img alt='/ size: 2,000 MB avail: 180 MB' border=0 "
              "src=b_yellow.jpg width=182 height=10><font size=1>&nbsp;91.0 %</font></td>",
              "</tr><tr>", "<td width=100><font size=1><b>&nbsp; Mirror: /u02</b></font></td>",
              "<td width=270><img alt='/u02 size: 4,000 MB avail: 1,000 MB' border=0 "
              "src=b_red.jpg width=150 height=10><font size=1>&nbsp;75.0 %</font></td>",
              "</tr>"}));

    // On the primary host the partner is the mirror.
    const QString primaryPage = pageOf("*hddspace*", "PRIMARY");
    EXPECT_TRUE(primaryPage.contains("<b>&nbsp; Mirror: /u01</b>"));
    EXPECT_TRUE(primaryPage.contains("<b>&nbsp; Primary: /u02</b>"));
    EXPECT_LT(primaryPage.indexOf("Mirror: /u01"), primaryPage.indexOf("Primary: /u02"));

    // Either host without disks: skipped.
    partnerDisks.reset();
    EXPECT_EQ(pageOf("*hddspace*"), "- SKIPPED -");
    partnerDisks = ownDisks;
    ownDisks = std::vector<diskspace::DiskFigure>{};
    EXPECT_EQ(pageOf("*hddspace*"), "- SKIPPED -");

    // Twenty disks per host at most; a disk reporting no size shows an empty bar.
    ownDisks = std::vector<diskspace::DiskFigure>{{"/empty", 0, 0}};
    partnerDisks = std::vector<diskspace::DiskFigure>{};
    for (int i = 1; i <= 25; ++i) partnerDisks->push_back({QString("/d%1").arg(i), kMb, 0});
    const QString many = pageOf("*hddspace*");
    EXPECT_EQ(many.count("Primary: /d"), 20);
    EXPECT_TRUE(many.contains("src=b_red.jpg width=0 height=10><font size=1>&nbsp;0.0 %"));
}

// Refreshing the page does not measure the disks again: the figures of the last measurement are
// shown until they are a minute old.
TEST_F(PageTest, SpaceFiguresMeasuredAtMostOncePerMinute) {
    FakeClock clock;
    const QDateTime start = clock.now();
    writeTemplate("mirror.htm", "*hddspace*");
    state().lbl_ROLE.setCaption("MIRROR");
    modWebServer::forgetSpaceFigures();
    const auto build = [] {
        return QString::fromUtf8(
            modWebServer::makeContent(state(), kThisHost, modWebServer::CommandRight::Granted));
    };
    partnerDisks = ownDisks = std::vector<diskspace::DiskFigure>{{"/", 1000 * kMb, 500 * kMb}};
    EXPECT_TRUE(build().contains("Mirror: /"));

    ownDisks = std::vector<diskspace::DiskFigure>{{"/", 1000 * kMb, 100 * kMb}};
    clock.set(start.addMSecs(modWebServer::kSpaceFiguresMaxAgeMs - 1000));
    EXPECT_FALSE(build().contains("avail: 100 MB"));
    clock.set(start.addMSecs(modWebServer::kSpaceFiguresMaxAgeMs));
    EXPECT_TRUE(build().contains("avail: 100 MB"));
    // A clock set back measures again too.
    ownDisks = std::vector<diskspace::DiskFigure>{{"/", 1000 * kMb, 200 * kMb}};
    clock.set(start);
    EXPECT_TRUE(build().contains("avail: 200 MB"));
}

// Each page build runs the space checks with their own log lines and alert mails: a critical
// disk of either host is logged and mailed once per measurement. A page that reuses the figures
// of the last minute logs and mails nothing again; the next measurement does.
TEST_F(PageTest, CriticalSpaceLoggedAndMailedOncePerMeasurement) {
    FakeClock clock;
    const QDateTime start = clock.now();
    ownDisks = partnerDisks = std::vector<diskspace::DiskFigure>{{"/", 1000 * kMb, 0}};
    modACC::ACC_Do("insert into HDD values ('REMOTE', '/', 0, 0, 100)");
    modACC::ACC_Do("insert into HDD values ('LOCAL', '/', 0, 0, 100)");
    writeTemplate("mirror.htm", "*hddspace*");
    state().lbl_ROLE.setCaption("MIRROR");
    modWebServer::forgetSpaceFigures();
    const auto build = [] {
        return QString::fromUtf8(
            modWebServer::makeContent(state(), kThisHost, modWebServer::CommandRight::Granted));
    };
    const auto mailed = [this] {
        QStringList sent;
        for (const Mail& mail : mails) sent << mail.subject + "|" + mail.body;
        return sent;
    };
    const auto logged = [] {
        return TestProgramFolder::readFile(modLOG::functionLogPath())
            .count("Free diskspace on / <= 100 MB !!!!!");
    };
    const QString critical = "Free diskspace on / critical|/ 0 MB free";

    EXPECT_EQ(build().count("src=b_yellow.jpg width=200"), 2);
    EXPECT_EQ(mailed(), QStringList({critical, critical}));
    EXPECT_EQ(logged(), 2);
    clock.set(start.addMSecs(modWebServer::kSpaceFiguresMaxAgeMs - 1000));
    EXPECT_EQ(build().count("src=b_yellow.jpg width=200"), 2);
    EXPECT_EQ(mailed(), QStringList({critical, critical}));
    EXPECT_EQ(logged(), 2);
    clock.set(start.addMSecs(modWebServer::kSpaceFiguresMaxAgeMs));
    build();
    EXPECT_EQ(mailed(), QStringList({critical, critical, critical, critical}));
    EXPECT_EQ(logged(), 4);
}

// A page built inside another handler's wait (the watchdog's probe, a job) starts no statement
// and no look at either host's disks, which would hold that handler until they ended: it shows
// the last figures, and one measurement follows once the waits are over, however many pages
// asked for it. A measurement whose statements got no answer counts for its minute like one
// that did.
TEST_F(PageTest, PageInsideAWaitShowsTheLastFiguresAndMeasuresAfterTheWaits) {
    FakeClock clock;
    const QDateTime start = clock.now();
    processes.defaultOutcome = {FakeProcesses::Runs::EndsAtOnce, 0};  // sqlplus: no spool
    int diskLooks = 0;
    diskspace::setDiskSource(
        [&](const QString& ip) -> std::optional<std::vector<diskspace::DiskFigure>> {
            ++diskLooks;
            return ip == kPartnerIp ? partnerDisks : ownDisks;
        });
    writeTemplate("mirror.htm", "*hddspace*");
    state().lbl_ROLE.setCaption("MIRROR");
    modWebServer::forgetSpaceFigures();
    const auto build = [] {
        return QString::fromUtf8(
            modWebServer::makeContent(state(), kThisHost, modWebServer::CommandRight::Granted));
    };
    const auto statements = [&] { return processes.started.size(); };
    // Runs what was left for the end of the waits, from the event loop itself.
    const auto afterTheWaits = [&](int looksBefore) {
        for (int turn = 0; turn < 100 && diskLooks == looksBefore; ++turn)
            QCoreApplication::processEvents();
        return diskLooks > looksBefore;
    };
    partnerDisks = ownDisks = std::vector<diskspace::DiskFigure>{{"/", 1000 * kMb, 500 * kMb}};

    // Nothing measured yet: the page inside a wait shows no figures.
    {
        const platform::WaitScope probe;
        EXPECT_EQ(build().toStdString(), "\r\n");
        EXPECT_EQ(statements(), 0u);
        EXPECT_EQ(diskLooks, 0);
    }
    ASSERT_TRUE(afterTheWaits(0)) << "not measured once the wait was over";
    // The recycle-bin count and the tablespace query, both without an answer; both hosts' disks.
    EXPECT_EQ(statements(), 2u);
    EXPECT_EQ(diskLooks, 2);
    EXPECT_TRUE(build().contains("avail: 500 MB"));

    // A minute later, inside a wait: the last figures, nothing started, however often asked.
    ownDisks = std::vector<diskspace::DiskFigure>{{"/", 1000 * kMb, 100 * kMb}};
    clock.set(start.addMSecs(modWebServer::kSpaceFiguresMaxAgeMs));
    {
        const platform::WaitScope probe;
        for (int page = 0; page < 3; ++page) {
            const QString shown = build();
            EXPECT_TRUE(shown.contains("Mirror: /") && shown.contains("avail: 500 MB")) << page;
            // Even the events served while the probe waits measure nothing.
            platform::pumpEvents();
        }
        EXPECT_EQ(statements(), 2u);
        EXPECT_EQ(diskLooks, 2);
    }
    ASSERT_TRUE(afterTheWaits(2)) << "not measured once the wait was over";
    EXPECT_EQ(statements(), 4u);
    EXPECT_EQ(diskLooks, 4);
    // Within its minute the measurement without an answer is not repeated, in a wait or not.
    clock.set(start.addMSecs(2 * modWebServer::kSpaceFiguresMaxAgeMs - 1000));
    EXPECT_TRUE(build().contains("avail: 100 MB"));
    {
        const platform::WaitScope probe;
        EXPECT_TRUE(build().contains("avail: 100 MB"));
    }
    afterTheWaits(4);
    EXPECT_EQ(statements(), 4u);
    EXPECT_EQ(diskLooks, 4);
}

TEST_F(PageTest, ScheduleTable) {
    EXPECT_EQ(pageOf("*schedule*"), "No task configured");
    modACC::ACC_Do(
        "insert into SCHEDULE (TASK, STARTDATE, LASTDATE, INTERVAL_CNT, INTERVAL_VAL) "
        "values ('TableSpace', '2026-12-15 06:00:00', NULL, 1, 'Day(s)')");
    modACC::ACC_Do(
        "insert into SCHEDULE (TASK, STARTDATE, LASTDATE, INTERVAL_CNT, INTERVAL_VAL) "
        "values ('Backup', '2026-12-15 02:00:00', '2026-12-14 02:00:00', 12, "
        "'Hour(s)')");
    const QString dateCell = "<td width=90 " + kCellLine + "><font size=1>";
    EXPECT_EQ(
        pageOf("*schedule*"),
        rows({"<tr bgcolor=#DDDDDD>", "<td width=100><font size=1><b>&nbsp; Task</b></font></td>",
              "<td width=90><font size=1>Next</font></td>",
              "<td width=90><font size=1>Last</font></td>",
              "<td width=90><font size=1>Interval</font></td>", "</tr><tr>",
              "<td width=100 " + kCellLine + "><font size=1><b>&nbsp; Backup</b></font></td>",
              dateCell + "2026-12-15 02:00:00</font></td>",
              dateCell + "2026-12-14 02:00:00</font></td>",
              dateCell + "every 12 Hour(s)</font></td>", "</tr><tr>",
              "<td width=100 " + kCellLine + "><font size=1><b>&nbsp; TableSpace</b></font></td>",
              dateCell + "2026-12-15 06:00:00</font></td>", dateCell + "</font></td>",
              dateCell + "every 1 Day(s)</font></td>", "</tr>"}));
}

TEST_F(PageTest, ServiceAndFolderTable) {
    const QString separator =
        rows({"<tr bgcolor=#666666>",
              "<td width=370 colspan=3><font size=1><b>&nbsp;</b></font></td>", "</tr>"}) +
        rows({"<tr bgcolor=#EEEEEE>",
              "<td width=370 colspan=3><font size=2><b>&nbsp; FileSync</b></font></td>", "</tr>"});
    const QString heading =
        rows({"<tr bgcolor=#DDDDDD>", "<td width=30><font size=1><b>&nbsp; Pos</b></font></td>",
              "<td width=60><font size=1>Type</font></td>",
              "<td width=280><font size=1>Path</font></td>", "</tr>"});
    EXPECT_EQ(pageOf("*service*"), heading + separator);

    modACC::ACC_Do("insert into SERVICES values (20, 'S', 'oracle-listener')");
    modACC::ACC_Do("insert into SERVICES values (10, 'P', '/opt/app/start')");
    modACC::ACC_Do("insert into SERVICES values (30, 'X', 'other')");
    modACC::ACC_Do("insert into FILE_SYNC values ('/srv/b')");
    modACC::ACC_Do("insert into FILE_SYNC values ('/srv/a')");
    auto service = [](const char* no, const char* kind, const char* path) {
        return rows(
            {"<tr>", "<td width=30 " + kCellLine + "><font size=1>&nbsp; " + no + "</font></td>",
             "<td width=60 " + kCellLine + "><font size=1>" + kind + "</font></td>",
             "<td width=280 " + kCellLine + "><font size=1>" + path + "</font></td>", "</tr>"});
    };
    auto folderRow = [](const char* path) {
        return rows({"<tr>",
                     "<td width=370 colspan=3 " + kCellLine + "><font size=1>&nbsp; " + path +
                         "</font></td>",
                     "</tr>"});
    };
    EXPECT_EQ(pageOf("*service*"), heading + service("10", "Application", "/opt/app/start") +
                                       service("20", "Service", "oracle-listener") +
                                       service("30", "?", "other") + separator +
                                       folderRow("/srv/a") + folderRow("/srv/b"));
}

TEST_F(PageTest, SettingsWithoutPasswords) {
    EXPECT_EQ(pageOf("*parameters*"), "");
    for (const char* key : {"SYS_PASS", "SYSTEM_PASS", "BACKUP_PASS", "sys_pass", "WEB_Pass"})
        set(key, "secret");
    set("SYS_USER", "sys");
    set("BACKUP_UNC", "//nas/backup");
    set("PASSWORD_HINT", "kept: the key does not end in PASS");
    const QString text = pageOf("*parameters*");
    EXPECT_FALSE(text.contains("secret"));
    auto setting = [](const char* key, const char* value) {
        return rows({"<tr>",
                     QString("<td width=200 bgcolor=#FFFFFF><font color=#666666 size=1>&nbsp;") +
                         key + "</font></td>",
                     QString("<td width=560 bgcolor=#FFFFFF><font color=#666666 size=1>") + value +
                         "</font></td>",
                     "</tr>"});
    };
    EXPECT_EQ(text, setting("BACKUP_UNC", "//nas/backup") +
                        setting("PASSWORD_HINT", "kept: the key does not end in PASS") +
                        setting("SYS_USER", "sys"));
}

TEST_F(PageTest, AcknowledgementScript) {
    writeTemplate("primary.htm", "<html></html>");
    EXPECT_EQ(page("PRIMARY"), "<html></html>\r\n");

    g::LastError = "Mirroring stopped cause ORA-01157: it's \"bad\"\n</script><b>x";
    EXPECT_EQ(page("PRIMARY"),
              "<html></html>\r\n\r\n\r\n<script language='JavaScript'>\r\n"
              "result = confirm('Mirroring stopped cause ORA-01157: it\\u0027s "
              "\\u0022bad\\u0022\\u000a\\u003c/script\\u003e\\u003cb\\u003ex');\r\n"
              "if (result) {\r\n"
              "new_URL = document.URL.split('?')[0] + '?clear_err&token=" +
                  modWebServer::commandToken() +
                  "';\r\n"
                  "self.location = new_URL;\r\n"
                  "}\r\n"
                  "</script>\r\n");
}

// A request that may not run commands cannot acknowledge the last message: it sees the message
// in the warning area instead of being asked, and the command links without their address or
// token, with why: its client's address, or a Host line that does not name this host. This host
// and its partner, asking by this host's name, are asked as before and get the token.
TEST_F(PageTest, RequestsThatMayNotRunCommandsSeeTheMessageAndNoCommands) {
    const QByteArray line = "[*last_error*][*commands_note*]<a *command_link*=?lca*command_key*>";
    const QString hosts = "this host (10.0.0.2) and its partner (10.0.0.1)";
    const QString unavailable = "[Unavailable from %1: commands are accepted only from " + hosts +
                                ".]<a aria-disabled=true data-href=?lca>";
    const QString link = "<a href=?lca&amp;token=" + modWebServer::commandToken() + ">";
    g::LastError = "Mirroring stopped <b>'ORA-01157'</b>";
    const QString shown = "Mirroring stopped &lt;b&gt;&#39;ORA-01157&#39;&lt;/b&gt;";
    for (const char* from : {"127.0.0.1", "::1", "10.0.0.2", "::ffff:10.0.0.1"}) {
        const QString text = pageOf(line, "MIRROR", QHostAddress(from));
        EXPECT_TRUE(text.startsWith("[][]" + link + "\r\n\r\n\r\n<script")) << from;
        EXPECT_TRUE(text.contains("result = confirm('Mirroring stopped")) << from;
        EXPECT_EQ(pageOf(line, "MIRROR", QHostAddress(from), "evil.example:50999"),
                  "[Last error: " + shown +
                      "<br>It can be acknowledged only on the page opened by this host&#39;s "
                      "address (10.0.0.2) or name.][Unavailable on this page: it was not opened "
                      "by this host&#39;s address (10.0.0.2) or name.]<a aria-disabled=true "
                      "data-href=?lca>")
            << from;
    }
    for (const char* from : {"192.0.2.7", "127.0.0.2", "::ffff:10.0.0.3"}) {
        const QString plain = QHostAddress(QHostAddress(from).toIPv4Address()).toString();
        EXPECT_EQ(pageOf(line, "PRIMARY", QHostAddress(from)),
                  "[Last error: " + shown + "<br>It can be acknowledged only from " + hosts + ".]" +
                      unavailable.arg(plain))
            << from;
    }
    g::LastError.clear();
    EXPECT_EQ(pageOf(line, "MIRROR", QHostAddress("192.0.2.7")),
              "[]" + unavailable.arg("192.0.2.7"));
    EXPECT_EQ(pageOf(line), "[][]" + link);

    // Without a partner's address the page names this host only.
    g::Config.REMOTE_IP.clear();
    EXPECT_EQ(pageOf("*commands_note*", "MIRROR", QHostAddress("192.0.2.7")),
              "Unavailable from 192.0.2.7: commands are accepted only from this host "
              "(10.0.0.2).");
}

// The page is the same whatever the locale of the host: numbers grouped with "," and
// fractions after ".".
TEST_F(PageTest, LocaleIndependentPage) {
    // Run once more by the test list under LC_ALL=de_DE.UTF-8: the host's own locale then
    // writes "1.234,5".
    if (qgetenv("LC_ALL") == "de_DE.UTF-8") {
        ASSERT_EQ(QLocale::system().toString(1234.5, 'f', 1), "1.234,5");
    }
    state().lbl_mirror_last_arc.setCaption("1234567");
    ownDisks = partnerDisks = std::vector<diskspace::DiskFigure>{{"/", 123456 * kMb, 1234.5 * kMb}};
    modACC::ACC_Do(
        "insert into SCHEDULE (TASK, STARTDATE, INTERVAL_CNT, INTERVAL_VAL) values "
        "('Backup', '2026-12-15 02:00:00', 2, 'Day(s)')");
    const QByteArray line = "*mla* *hddspace* *schedule*";
    QLocale::setDefault(QLocale::c());
    const QString plain = pageOf(line);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = pageOf(line);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(german, plain);
    EXPECT_TRUE(plain.startsWith("1,234,567 "));
    EXPECT_TRUE(plain.contains("alt='/ size: 123,456 MB avail: 1,235 MB'"));
    EXPECT_TRUE(plain.contains("&nbsp;99.0 %"));
    EXPECT_TRUE(plain.contains("2026-12-15 02:00:00"));
}

// The top of both pages: this host's role since when it holds it, and what the operator must do
// next, escaped; nothing before the first role was applied.
TEST_F(PageTest, RoleSinceAndNextStepAtTheTop) {
    EXPECT_EQ(pageOf("[*role_state*]", "PRIMARY"), "[]");
    RoleState::applied("PRIMARY");
    RoleState::setNextStep("stop <the old primary> & build a mirror");
    const QString since = RoleState::since().toString("yyyy-MM-dd HH:mm:ss");
    for (const char* role : {"PRIMARY", "MIRROR"})
        EXPECT_EQ(pageOf("[*role_state*]", role),
                  "[This host is PRIMARY since " + since +
                      ". Next: stop &lt;the old primary&gt; &amp; build a mirror]");
    for (const char* name : {"primary.htm", "mirror.htm"}) {
        const QString text =
            TestProgramFolder::readFile(QString(DUPLANEXIS_STAGED_APP_DIR) + "/web/" + name);
        EXPECT_LT(text.indexOf("*role_state*"), text.indexOf("*last_error*")) << name;
    }
}
