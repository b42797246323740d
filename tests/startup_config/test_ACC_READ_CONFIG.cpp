#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <QFile>
#include <QScopeGuard>

#include "platform/PeerPath.h"
#include "shared_state/Globals.h"
#include "shared_state/frm_MAIN_State.h"
#include "startup_config/OperatorAlarm.h"
#include "startup_config/SqliteDb.h"
#include "startup_config/modACC.h"
#include "startup_config/modCRYPT.h"
#include "startup_config/modLOG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/ReplacedFile.h"
#include "tests/support/TestProgramFolder.h"

namespace {

class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = folder.addConfigDatabase("host1_ORCL.mdb");
        g::ConfigFile = "host1_ORCL.mdb";
        g::ExeName = "Duplanexis";
        frm_MAIN_State::zipReplyPort = 0;
        modACC::ACC_Connect();
        set("ROLE", "PRIMARY");
        set("WEB_PORT", "0");
        set("SOCKET_PORT", "0");
        set("LOCAL_SID", "ORCL");
        set("PUBLIC_IP", "192.0.2.10");
        set("LAN_NAME", "eth0");
        set("LOCAL_IP", "192.0.2.1");
        set("REMOTE_IP", "192.0.2.2");
    }
    void TearDown() override { frm_MAIN_State::zipReplyPort = 49157; }

    void set(const QString& key, const QVariant& value) {
        modACC::ACC_Do("delete from CONFIG where VAR = ?", {key});
        modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
    }
    QString stored(const QString& key) const {
        SqliteDb db;
        db.open(path);
        SqliteStatement statement(db, "select VAL from CONFIG where VAR = ?");
        statement.bind({key});
        return statement.step() ? statement.value(0).toString() : QString("<none>");
    }
    QStringList errors() const { return TestProgramFolder::readLines(modLOG::errorLogPath()); }

    TestProgramFolder folder;
    FakeClock clock;
    FakeProcesses processes;
    QString path;
};

}  // namespace

TEST_F(LoaderTest, ValuesAreHeldInTheirForms) {
    set("LOCAL_IP", " 10.0. 0.1 ");
    set("REMOTE_IP", "10.0.0.2");
    set("PUBLIC_IP", "10.0.0.100");
    set("ARCHIVE_FORMAT", "arc%s_%t.log");
    // Other capitals match nothing, nor does a trailing blank.
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('local_sid', 'WRONG')");
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('LOCAL_SID ', 'WRONG')");
    set("BACKUP_PASS", "plain");
    modACC::ACC_READ_CONFIG();

    EXPECT_EQ(g::Config.LOCAL_IP, "10.0.0.1");
    EXPECT_EQ(g::Config.ARCHIVE_FORMAT, "ARC%S_%T.LOG");
    EXPECT_EQ(g::Config.LOCAL_SID, "ORCL");
    EXPECT_EQ(g::Config.WEB_PORT, "0");
    EXPECT_EQ(g::Config.CLEAN_APP_LOGS, "14");  // added by the defaults check first
    EXPECT_EQ(g::Config.BACKUP_PASS, "plain");
    EXPECT_EQ(stored("BACKUP_PASS"), "plain");  // never scrambled
    EXPECT_EQ(mainState().cmd_READ_CONFIG.backColor(), UiButton::kWhite);
    EXPECT_FALSE(mainState().mnBar.visible());
    EXPECT_TRUE(mainState().Text1.text().contains("ACC_READ_CONFIG"));
}

TEST_F(LoaderTest, PasswordsArePlainInMemoryAndScrambledInTheTable) {
    set("SYS_PASS", "change_on_install");
    set("SYSTEM_PASS", modCRYPT::CRYPT("manager"));
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(g::Config.SYS_PASS, "change_on_install");
    EXPECT_EQ(stored("SYS_PASS"), modCRYPT::CRYPT("change_on_install"));
    EXPECT_EQ(g::Config.SYSTEM_PASS, "manager");
    EXPECT_EQ(stored("SYSTEM_PASS"), modCRYPT::CRYPT("manager"));

    // A second load changes no row and yields the same passwords.
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(g::Config.SYS_PASS, "change_on_install");
    EXPECT_EQ(stored("SYS_PASS"), modCRYPT::CRYPT("change_on_install"));

    // The marker alone is an empty password; a marker in the middle counts as scrambled.
    set("SYS_PASS", "duplanexis_");
    set("SYSTEM_PASS", "xxduplanexis_39");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(g::Config.SYS_PASS, "");
    EXPECT_EQ(stored("SYS_PASS"), "duplanexis_");
    EXPECT_EQ(stored("SYSTEM_PASS"), "xxduplanexis_39");
}

TEST_F(LoaderTest, ResetsAndKeptValues) {
    g::ZipReply = "OK";
    g::chosen_backup_folder = "/backup/set1/";
    g::mirror_last_cleaned_seq = 17;
    g::primary_last_cleaned_seq = 18;
    set("SMTP_SERVER", "mail.example");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(g::ZipReply, "");
    EXPECT_EQ(g::chosen_backup_folder, "");
    EXPECT_EQ(g::mirror_last_cleaned_seq, 0);
    EXPECT_EQ(g::primary_last_cleaned_seq, 0);

    // A key removed from the table keeps its last loaded value; an empty text-held value is an
    // error and keeps the previous one too.
    modACC::ACC_Do("delete from CONFIG where VAR = 'SMTP_SERVER'");
    set("REMOTE_IP", "10.0.0.2");
    modACC::ACC_READ_CONFIG();
    set("REMOTE_IP", QVariant());
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(g::Config.SMTP_SERVER, "mail.example");
    EXPECT_EQ(g::Config.REMOTE_IP, "10.0.0.2");
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains("modACC.ACC_READ_CONFIG() -  - 94:Invalid use of Null"));
}

TEST_F(LoaderTest, LaterDuplicateRowWins) {
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('SMTP_SERVER', 'first')");
    modACC::ACC_Do("insert into CONFIG (VAR, VAL) values ('SMTP_SERVER', 'second')");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(g::Config.SMTP_SERVER, "second");
}

TEST_F(LoaderTest, ProgramsNamedConfigLoadNothing) {
    set("SMTP_SERVER", "mail.example");
    g::ExeName = "Duplanexis_config";
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(g::Config.SMTP_SERVER, "");
    EXPECT_EQ(mainState().lbl_ROLE.caption(), "Role");
    g::ExeName = "DuplanexisConfig";  // only the lower-case word counts
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(g::Config.SMTP_SERVER, "mail.example");
}

// As the program runs, with no peer root: a load names this host, whose own files are then
// reached by their plain paths (an old log of its own is cleaned up where it lies), and a later
// load with another address moves that name along.
TEST_F(LoaderTest, OwnFilesTakePlainPathsAfterALoadWithoutAPeerRoot) {
    unsetenv("DUPLANEXIS_PEER_ROOT");
    const auto restore = qScopeGuard(
        [this] { setenv("DUPLANEXIS_PEER_ROOT", folder.peerRoot().toLocal8Bit().constData(), 1); });
    const QString oldLog = folder.path() + "/LOG/old.log";
    {
        QFile file(oldLog);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(clock.now().addDays(-30), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(platform::peer_path("192.0.2.1", "/opt/x"), "/net/192.0.2.1/opt/x");

    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(platform::peer_path(g::Config.LOCAL_IP, "/opt/x"), "/opt/x");
    EXPECT_EQ(platform::peer_path(g::Config.REMOTE_IP, "/opt/x"), "/net/192.0.2.2/opt/x");
    modLOG::LOG_CLEAN();
    EXPECT_FALSE(QFile::exists(oldLog));

    set("LOCAL_IP", "192.0.2.3");
    modACC::ACC_READ_CONFIG();
    EXPECT_EQ(platform::peer_path("192.0.2.3", "/opt/x"), "/opt/x");
    EXPECT_EQ(platform::peer_path("192.0.2.1", "/opt/x"), "/net/192.0.2.1/opt/x");
}

TEST_F(LoaderTest, SameAddressForBothHostsIsReportedAndTheLoadGoesOn) {
    set("REMOTE_IP", " 192.0.2.1");
    modACC::ACC_READ_CONFIG();
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(
        errors()[0].contains("modACC.ACC_READ_CONFIG() -  - 5:LOCAL_IP '192.0.2.1' and "
                             "REMOTE_IP '192.0.2.1' name the same host"));
    EXPECT_TRUE(g::LastError.contains("name the same host"));
    EXPECT_EQ(g::Config.REMOTE_IP, "192.0.2.1");
    EXPECT_TRUE(mainState().wsPRIMARY.isListening());
    EXPECT_EQ(mainState().cmd_READ_CONFIG.backColor(), UiButton::kWhite);
}

// A reload that cannot read the settings keeps those of the last load and applies the role
// again with them: the running primary keeps its settings and its address, and the timers a job
// had switched off (the role switch stops them before its reload) run again. The alarm goes
// out; a caller that takes the failure over gets the reason instead.
// A reload after the configuration database was replaced under the running program (a copy
// renamed over it, or the file deleted and written anew) reads the settings of the file now at
// the path, which the next start reads too, not those of the file the program had open.
TEST_F(LoaderTest, ReloadReadsTheFileAtThePathWhenItWasReplaced) {
    for (const FileReplacement& way : fileReplacements()) {
        SCOPED_TRACE(way.name);
        modACC::ACC_Connect();
        set("LOCAL_SID", "ORCL");
        ASSERT_TRUE(modACC::ACC_READ_CONFIG());
        ASSERT_EQ(g::Config.LOCAL_SID, "ORCL");
        const std::function<void()> mend = way.replace(path);
        if (mend) {
            // Nothing good at the path for a while: those ways are the held rows' concern.
            mend();
            continue;
        }
        {
            SqliteDb db;
            db.open(path);
            db.exec("update CONFIG set VAL = 'NEWSID' where VAR = 'LOCAL_SID'");
        }
        ASSERT_TRUE(modACC::ACC_READ_CONFIG());
        EXPECT_EQ(g::Config.LOCAL_SID, "NEWSID");
    }
}

TEST_F(LoaderTest, ReloadThatCannotReadTheSettingsAppliesTheHeldRole) {
    QStringList mails;
    OperatorAlarm::setMailSender(
        [&](const QString& subject, const QString& body) { mails << subject + "|" + body; });
    const auto restoreMail = qScopeGuard([] { OperatorAlarm::setMailSender(nullptr); });
    // As the main window installs it: this primary's own database serves.
    modACC::setOpenModeReader([] { return QStringLiteral("READ WRITE"); });
    ASSERT_TRUE(modACC::ACC_READ_CONFIG());
    ASSERT_TRUE(mainState().wsPRIMARY.isListening());
    const QString good = path + ".good";
    ASSERT_TRUE(QFile::copy(path, good));

    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"no CONFIG table",
         [&] {
             SqliteDb other;
             other.open(path);
             other.exec("drop table CONFIG");
         },
         "no such table: CONFIG"},
        {"not a database",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray(4096, 'x'));
             file.close();
             modACC::ACC_Connect();
         },
         "file is not a database"},
        {"file gone",
         [&] {
             QFile::remove(path);
             modACC::ACC_Connect();
         },
         "Could not find file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        processes.started.clear();
        processes.detached.clear();
        mails.clear();
        g::LastError.clear();
        mainState().T_SCHED.setEnabled(false);
        mainState().lbl_ROLE.setCaption("MIRROR");
        const qsizetype errorsBefore = errors().size();

        EXPECT_FALSE(modACC::ACC_READ_CONFIG());
        EXPECT_EQ(g::Config.ROLE, "PRIMARY");
        EXPECT_EQ(g::Config.PUBLIC_IP, "192.0.2.10");
        EXPECT_EQ(mainState().lbl_ROLE.caption(), "PRIMARY");
        EXPECT_TRUE(mainState().T_SCHED.enabled());
        EXPECT_TRUE(mainState().wsPRIMARY.isListening());
        EXPECT_EQ(mainState().cmd_READ_CONFIG.backColor(), UiButton::kWhite);
        // The primary steps ran again: the address script is run for the held address.
        const auto adds = std::count_if(
            processes.started.begin(), processes.started.end(),
            [](const platform::ProcessSpec& spec) {
                return spec.program == "ip" && spec.arguments.join(' ').contains("setipORCL.txt");
            });
        EXPECT_EQ(adds, 1);
        const QString text = "The settings could not be read from " + path + ": " + c.reason;
        const QStringList lines = errors().mid(errorsBefore);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_FALSE(lines.filter("modACC.ACC_READ_CONFIG() -  - 3709:" + text).isEmpty())
            << lines.join('\n').toStdString();
        EXPECT_FALSE(
            lines
                .filter(" - the settings of the last load are kept and the role PRIMARY applied "
                        "with them")
                .isEmpty());
        EXPECT_TRUE(g::LastError.contains(text)) << g::LastError.toStdString();
        ASSERT_EQ(mails.size(), 1);
        EXPECT_TRUE(mails[0].startsWith("Configuration not readable !!!|"))
            << mails[0].toStdString();

        QString unreadable;
        EXPECT_FALSE(modACC::ACC_READ_CONFIG(&unreadable));
        EXPECT_TRUE(unreadable.startsWith(c.reason)) << unreadable.toStdString();
        EXPECT_EQ(mails.size(), 1);

        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(good, path));
        modACC::ACC_Connect();
        EXPECT_TRUE(modACC::ACC_READ_CONFIG());
    }
}
