#include <ctime>

#include <QCoreApplication>

#include "controller/Scheduler.h"
#include "platform/EventPump.h"
#include "startup_config/OperatorTables.h"
#include "tests/controller/ControllerTest.h"

// The scheduler tick against the configuration database's SCHEDULE table, with the clock and
// the jobs in the test's hands.
namespace {

QDateTime at(const QString& wallClock) {
    const auto moment = schedule::wallClock(wallClock);
    return QDateTime(moment->date(), moment->time());
}

class SchedulerTest : public ControllerTest {
  protected:
    SchedulerTest() { g::Config.ROLE = "MIRROR"; }

    static qint64 addRow(const QString& task, const QVariant& start, const QVariant& count,
                         const QString& unit) {
        modACC::ACC_Do(OperatorTables::kScheduleInsert, {task, start, count, unit});
        auto rows = modACC::ACC_RS_FILL("select max(ID) as ID from SCHEDULE");
        rows->moveFirst();
        return rows->field("ID").toLongLong();
    }
    static QStringList dates(qint64 id) {
        auto rows =
            modACC::ACC_RS_FILL("select STARTDATE, LASTDATE from SCHEDULE where ID = ?", {id});
        rows->moveFirst();
        return {rows->text("STARTDATE"), rows->text("LASTDATE")};
    }
    void tickAt(const QString& now) {
        clock.set(at(now));
        controller().T_SCHED_Timer();
    }
};

}  // namespace

TEST_F(SchedulerTest, DueLateAndAdvance) {
    const struct {
        const char* what;
        QString role, task, start;
        QVariant count;
        QString unit, now;
        QString nextStart, lastDate, logged;
        QStringList calls;
    } cases[] = {
        {"due at once",
         "MIRROR",
         "Backup",
         "2026-12-14 02:00:00",
         1,
         "day(s)",
         "2026-12-14 02:00:30",
         "2026-12-15 02:00:00",
         "2026-12-14 02:00:30",
         "Scheduler Task: Backup",
         {"make_BACKUP"}},
        {"primary moves the dates only",
         "PRIMARY",
         "Backup",
         "2026-12-14 02:00:00",
         1,
         "day(s)",
         "2026-12-14 02:01:00",
         "2026-12-15 02:00:00",
         "2026-12-14 02:01:00",
         "Scheduler Task: Backup -SKIPPED-",
         {}},
        {"another role logs skipped but runs",
         "STANDBY",
         "Backup",
         "2026-12-14 02:00:00",
         1,
         "day(s)",
         "2026-12-14 02:01:00",
         "2026-12-15 02:00:00",
         "2026-12-14 02:01:00",
         "Scheduler Task: Backup -SKIPPED-",
         {"make_BACKUP"}},
        {"not yet",
         "MIRROR",
         "Backup",
         "2026-12-14 02:00:00",
         1,
         "day(s)",
         "2026-12-14 01:59:59",
         "2026-12-14 02:00:00",
         "",
         "",
         {}},
        {"two hour boundaries late still runs",
         "MIRROR",
         "Backup",
         "2026-12-14 02:00:00",
         1,
         "day(s)",
         "2026-12-14 04:59:00",
         "2026-12-15 02:00:00",
         "2026-12-14 04:59:00",
         "Scheduler Task: Backup",
         {"make_BACKUP"}},
        {"three boundaries late moves a day",
         "MIRROR",
         "Backup",
         "2026-12-14 02:00:00",
         1,
         "day(s)",
         "2026-12-14 05:00:00",
         "2026-12-15 02:00:00",
         "",
         "",
         {}},
        {"a 5-minute row 3 hours late moves a day",
         "MIRROR",
         "MirArc",
         "2026-12-14 10:00:00",
         5,
         "minute(s)",
         "2026-12-14 13:00:00",
         "2026-12-15 10:00:00",
         "",
         "",
         {}},
        {"minutes across the year end",
         "MIRROR",
         "MirArc",
         "2026-12-31 23:58:00",
         5,
         "minute(s)",
         "2026-12-31 23:58:00",
         "2027-01-01 00:03:00",
         "2026-12-31 23:58:00",
         "Scheduler Task: MirArc",
         {"mirror_clean_arc"}},
        {"a month from the 31st",
         "MIRROR",
         "PriArc",
         "2027-01-31 10:00:00",
         1,
         "month(s)",
         "2027-01-31 10:00:00",
         "2027-02-28 10:00:00",
         "2027-01-31 10:00:00",
         "Scheduler Task: PriArc",
         {"primary_clean_arc"}},
        {"late across a month end",
         "MIRROR",
         "ZipAlert",
         "2027-04-30 06:00:00",
         2,
         "hour(s)",
         "2027-04-30 23:00:00",
         "2027-05-01 06:00:00",
         "",
         "",
         {}},
        {"weeks and years",
         "MIRROR",
         "ROon",
         "2028-02-29 08:00:00",
         1,
         "year(s)",
         "2028-02-29 08:00:00",
         "2029-02-28 08:00:00",
         "2028-02-29 08:00:00",
         "Scheduler Task: ROon",
         {"mirror_to_read_only"}},
        {"keywords compare exactly",
         "MIRROR",
         "backup",
         "2026-12-14 02:00:00",
         1,
         "week(s)",
         "2026-12-14 02:00:00",
         "2026-12-21 02:00:00",
         "2026-12-14 02:00:00",
         "Scheduler Task: backup",
         {}},
        {"an unknown unit stays due",
         "MIRROR",
         "ROoff",
         "2026-12-14 02:00:00",
         1,
         "fortnight",
         "2026-12-14 02:10:00",
         "2026-12-14 02:00:00",
         "2026-12-14 02:10:00",
         "Scheduler Task: ROoff",
         {"mirror_back_to_standby"}},
        {"a count that is no number stays due",
         "MIRROR",
         "ROoff",
         "2026-12-14 02:00:00",
         "x",
         "day(s)",
         "2026-12-14 02:10:00",
         "2026-12-14 02:00:00",
         "2026-12-14 02:10:00",
         "Scheduler Task: ROoff",
         {"mirror_back_to_standby"}},
        {"no start date",
         "MIRROR",
         "Backup",
         "",
         1,
         "day(s)",
         "2026-12-14 02:10:00",
         "",
         "",
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        modACC::ACC_Do("delete from SCHEDULE");
        g::Config.ROLE = c.role;
        engine.calls.clear();
        clock.set(at(c.now));  // the function log is a file per day
        const qsizetype logged = functionLog().size();
        const qint64 id =
            addRow(c.task, c.start.isEmpty() ? QVariant() : QVariant(c.start), c.count, c.unit);
        tickAt(c.now);
        EXPECT_EQ(dates(id), QStringList({c.nextStart, c.lastDate}));
        EXPECT_EQ(functionLog().mid(logged),
                  c.logged.isEmpty() ? QStringList() : QStringList({c.logged}));
        EXPECT_EQ(engine.calls, c.calls);
        EXPECT_TRUE(state().lbl_PROCESS.caption().isEmpty());
    }
}

TEST_F(SchedulerTest, EveryKeywordReachesItsJobAndCompactionRunsOnce) {
    const char* tasks[] = {"Backup",          "FileSync",     "ZipAlert",     "ZipTrace",
                           "PriArc",          "MirArc",       "ROon",         "ROoff",
                           "DiskSpace",       "TableSpace",   "MirrorBackup", "CfgCompact",
                           "PurgeRecyclebin", "CleanAppLogs", "CfgCompact",   "Nothing"};
    for (const char* task : tasks) addRow(task, "2026-12-14 10:00:00", 1, "day(s)");
    tickAt("2026-12-14 10:00:00");
    EXPECT_EQ(engine.calls,
              QStringList({"make_BACKUP", "FileSync", "zip_alert_log", "zip_trace_files",
                           "primary_clean_arc", "mirror_clean_arc", "mirror_to_read_only",
                           "mirror_back_to_standby", "CheckSpace(PRIMARY)", "CheckSpace(MIRROR)",
                           "CheckTableSpace", "mirror_BACKUP", "primary_purge_recyclebin(clear)",
                           "LOG_CLEAN", "DBCompact"}));
    EXPECT_EQ(functionLog().filter("Scheduler Task: ").size(), 16);
}

TEST_F(SchedulerTest, DatesAreStoredBeforeTheJobRunsAndABusyMarkerSkipsTheTick) {
    const qint64 id = addRow("Backup", "2026-12-14 02:00:00", 1, "day(s)");
    QStringList seenByJob;
    engine.effects["make_BACKUP"] = [&] { seenByJob = dates(id); };
    state().lbl_PROCESS.setCaption("recover");
    tickAt("2026-12-14 02:00:00");
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_EQ(dates(id), QStringList({"2026-12-14 02:00:00", ""}));

    state().lbl_PROCESS.setCaption("");
    tickAt("2026-12-14 02:00:00");
    EXPECT_EQ(seenByJob, QStringList({"2026-12-15 02:00:00", "2026-12-14 02:00:00"}));
}

TEST_F(SchedulerTest, RepeatedTicksCatchUpAndKeepTheWallClockAcrossDaylightSaving) {
    // A 5-minute row one hour behind runs once a tick until it has overtaken now.
    const qint64 fiveMinutes = addRow("MirArc", "2026-12-14 09:00:00", 5, "minute(s)");
    QDateTime now = at("2026-12-14 10:00:00");
    int runs = 0;
    for (; runs < 30 && dates(fiveMinutes)[0] <= schedule::stored(schedule::wallClock(now));
         ++runs) {
        clock.set(now);
        controller().T_SCHED_Timer();
        now = now.addSecs(60);
    }
    EXPECT_EQ(runs, 16);
    EXPECT_EQ(engine.calls.size(), 16);
    modACC::ACC_Do("delete from SCHEDULE");

    // A zone that moves its clocks: the stored dates stay wall-clock times, including one that
    // the spring change skips.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const qint64 daily = addRow("Backup", "2027-03-27 02:30:00", 1, "day(s)");
    const qint64 hourly = addRow("ZipAlert", "2027-10-31 01:30:00", 1, "hour(s)");
    tickAt("2027-03-27 02:30:00");
    EXPECT_EQ(dates(daily)[0], "2027-03-28 02:30:00");
    clock.set(QDateTime(QDate(2027, 3, 28), QTime(3, 0)));  // 02:30 did not happen that day
    controller().T_SCHED_Timer();
    EXPECT_EQ(dates(daily), QStringList({"2027-03-29 02:30:00", "2027-03-28 03:00:00"}));
    tickAt("2027-10-31 01:30:00");
    tickAt("2027-10-31 02:30:00");
    EXPECT_EQ(dates(hourly)[0], "2027-10-31 03:30:00");
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    EXPECT_EQ(engine.calls.mid(16),
              QStringList({"make_BACKUP", "make_BACKUP", "zip_alert_log", "zip_alert_log"}));
}

TEST_F(SchedulerTest, MinuteTickSwitchesTheSchedulerOnAtSecondZero) {
    state().T_SCHED.setEnabled(false);
    state().T_SWITCH_LOG_TIMER.setEnabled(true);
    clock.set(at("2026-12-14 10:00:05"));
    controller().Timer1_Timer();
    EXPECT_FALSE(state().T_SCHED.enabled());
    EXPECT_EQ(state().sh_SWITCH_LOG.fillColor(), 0xFF00u);
    state().T_SWITCH_LOG_TIMER.setEnabled(false);
    clock.set(at("2026-12-14 10:01:00"));
    controller().Timer1_Timer();
    EXPECT_TRUE(state().T_SCHED.enabled());
    EXPECT_EQ(state().sh_SWITCH_LOG.fillColor(), 255u);
    state().T_SCHED.setEnabled(false);
}

// The scheduler is switched on at a tick of the one-second timer, so its ticks keep coming just
// after that timer's, whose handler lets events run: a tick inside that (or any other) wait runs
// the due tasks once the waits are over, once however many ticks came meanwhile, none inside.
TEST_F(SchedulerTest, TickInsideAWaitRunsTheDueTasksOnceTheWaitsAreOver) {
    onlyOwnTicks();
    const qint64 id = addRow("Backup", "2026-12-14 02:00:00", 1, "day(s)");
    clock.set(at("2026-12-14 02:00:30"));
    {
        const platform::WaitScope oneSecondTimersPump;
        controller().T_SCHED_Timer();
        controller().T_SCHED_Timer();
        EXPECT_TRUE(engine.calls.isEmpty());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.calls, QStringList({"make_BACKUP"}));
    EXPECT_EQ(dates(id), QStringList({"2026-12-15 02:00:00", "2026-12-14 02:00:30"}));
}
