#include <gtest/gtest.h>

#include <memory>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/OperatorPrompt.h"
#include "role_tool/frm_MAIN.h"
#include "startup_config/SqliteDb.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestProgramFolder.h"

namespace {

using Icon = platform::OperatorPrompt::Icon;

const QString kTitle = "Duplanexis Flipwell";
const QString kToMirror = "Momentary role is PRIMARY.\n\nChange to MIRROR ?";
const QString kToPrimary = "Momentary role is MIRROR.\n\nChange to PRIMARY ?";

// Answers every question with `answer` and records what the operator would have seen.
class FakePrompt final : public platform::OperatorPrompt {
  public:
    struct Box {
        QString text;
        QString title;
        Icon icon;
    };
    void inform(const QString& text, const QString& title, Icon icon) override {
        informed.push_back({text, title, icon});
    }
    bool ask(const QString& text, const QString& title, Icon icon,
             bool defaultWithoutOperator) override {
        EXPECT_EQ(title, kTitle);
        EXPECT_EQ(icon, Icon::Question);
        EXPECT_FALSE(defaultWithoutOperator);
        asked << text;
        return answer;
    }

    bool answer = true;
    QStringList asked;
    std::vector<Box> informed;
};

// The tool in a private program folder, its questions and boxes answered by a fake prompt.
class Tool {
  public:
    Tool() { platform::setOperatorPrompt(&prompt); }
    ~Tool() { platform::setOperatorPrompt(nullptr); }

    // A database holding ROLE (no row when `role` is invalid; NULL when it is null),
    // ROLE_SWITCH "true" and LOCAL_SID, then changed by the `extra` statements.
    QString addDatabase(const QString& name, const QVariant& role = QString("PRIMARY"),
                        const QStringList& extra = {}) const {
        const QString path = folder.addConfigDatabase(name);
        SqliteDb db;
        db.open(path);
        if (role.isValid()) db.exec("insert into CONFIG values ('ROLE', ?)", {role});
        db.exec("insert into CONFIG values ('ROLE_SWITCH', 'true')");
        db.exec("insert into CONFIG values ('LOCAL_SID', 'ORCL')");
        for (const QString& statement : extra) db.exec(statement);
        return path;
    }

    static QStringList configRows(const QString& path) {
        SqliteDb db;
        db.open(path);
        SqliteStatement rows(db,
                             "select VAR || '=' || ifnull(VAL, '<null>') from CONFIG "
                             "order by VAR");
        QStringList texts;
        while (rows.step()) texts << rows.value(0).toString();
        return texts;
    }

    // Opens the window as the operator starts the tool.
    flipwell::frm_MAIN& open() {
        window = std::make_unique<flipwell::frm_MAIN>();
        window->show();
        return *window;
    }

    // Picks a listed name and presses the button.
    void flip(const QString& name) {
        window->cmb_FILE->setCurrentIndex(window->cmb_FILE->findText(name));
        ASSERT_EQ(window->cmb_FILE->currentText(), name);
        EXPECT_TRUE(prompt.asked.isEmpty()) << "choosing from the list flips nothing";
        window->cmdChange->click();
    }

    void type(const QString& text) { QTest::keyClicks(window->cmb_FILE->lineEdit(), text); }

    QString configFile(const QString& name) const { return folder.path() + "/CONFIG/" + name; }

    TestProgramFolder folder;
    FakePrompt prompt;
    FakeClock clock;
    std::unique_ptr<flipwell::frm_MAIN> window;
};

}  // namespace

TEST(Flipwell, WindowListsEachDatabaseOnceAndSelectsNone) {
    Tool tool;
    tool.addDatabase("host1_ORCL.mdb");
    tool.addDatabase("host2_ORCL.MDB");
    tool.folder.addConfigDatabase("host1_ORCL.mdb.bak");
    tool.folder.addConfigDatabase("notes.txt");
    QDir().mkpath(tool.configFile("folder.mdb"));

    flipwell::frm_MAIN& w = tool.open();

    EXPECT_EQ(w.windowTitle(), " Duplanexis Flipwell");
    EXPECT_EQ(w.Label1->text(), "Select config file");
    EXPECT_EQ(w.cmdChange->text(), "Flipwell");
    EXPECT_TRUE(w.cmb_FILE->isEditable());
    QStringList listed;
    for (int i = 0; i < w.cmb_FILE->count(); ++i) listed << w.cmb_FILE->itemText(i);
    listed.sort();
    EXPECT_EQ(listed, QStringList({"host1_ORCL.mdb", "host2_ORCL.MDB"}));
    EXPECT_EQ(w.cmb_FILE->currentText(), "");
    EXPECT_TRUE(tool.prompt.asked.isEmpty());
    EXPECT_TRUE(tool.prompt.informed.empty());
}

// The question offers PRIMARY only for an exact "MIRROR"; Yes writes the new role and turns
// automatic switching off, ends a takeover the main program had under way (where its row is),
// reports it and closes the window. A flip to MIRROR stores the step-down as the main program's
// own step-down does (the time by this host's clock, the partner REMOTE_IP), whether the row was
// there or not; a flip to PRIMARY leaves the row as it was.
TEST(Flipwell, ConfirmedFlipWritesTheRowsAndCloses) {
    struct Case {
        QVariant role;
        QString question;
        QString next;
        const char* takeover;     // the row TAKEOVER before; none when null
        const char* steppedDown;  // the row STEPPED_DOWN before; none when null
    };
    const char* const earlier = "2026-01-02 03:04:05;10.0.0.9";
    const Case cases[] = {
        {QString("MIRROR"), kToPrimary, "PRIMARY", nullptr, nullptr},
        {QString("MIRROR"), kToPrimary, "PRIMARY", "SWITCH ACTIVATED", earlier},
        {QString("PRIMARY"), kToMirror, "MIRROR", nullptr, nullptr},
        {QString("PRIMARY"), kToMirror, "MIRROR", "ACTIVATED", earlier},
        {QString("PRIMARY"), kToMirror, "MIRROR", nullptr, ""},
        {QString("mirror"), kToMirror, "MIRROR", nullptr, nullptr},
        {QString(""), kToMirror, "MIRROR", nullptr, nullptr},
        {QString("x"), kToMirror, "MIRROR", nullptr, nullptr},
        {QVariant(QMetaType(QMetaType::QString)), kToMirror, "MIRROR", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::string label =
            (c.role.isNull() ? "<null>" : c.role.toString().toStdString()) +
            (c.takeover ? std::string(", ") + c.takeover : "") +
            (c.steppedDown ? std::string(", stepped down ") + c.steppedDown : "");
        Tool tool;
        QStringList extra = {"insert into CONFIG values ('REMOTE_IP', '10.0.0.1')"};
        if (c.takeover)
            extra << "insert into CONFIG values ('TAKEOVER', '" + QString(c.takeover) + "')";
        if (c.steppedDown)
            extra << "insert into CONFIG values ('STEPPED_DOWN', '" + QString(c.steppedDown) + "')";
        const QString path = tool.addDatabase("host1_ORCL.mdb", c.role, extra);
        tool.open();

        tool.flip("host1_ORCL.mdb");

        EXPECT_EQ(tool.prompt.asked, QStringList{c.question}) << label;
        QStringList rows = {"LOCAL_SID=ORCL", "REMOTE_IP=10.0.0.1", "ROLE=" + c.next,
                            "ROLE_SWITCH=false"};
        if (c.next == "MIRROR")
            rows << "STEPPED_DOWN=2026-12-14 10:30:00;10.0.0.1";
        else if (c.steppedDown)
            rows << "STEPPED_DOWN=" + QString(c.steppedDown);
        if (c.takeover) rows << "TAKEOVER=";
        EXPECT_EQ(Tool::configRows(path), rows) << label;
        ASSERT_EQ(tool.prompt.informed.size(), 1u) << label;
        EXPECT_EQ(tool.prompt.informed[0].text, "ROLE is set to " + c.next + " !") << label;
        EXPECT_EQ(tool.prompt.informed[0].title, kTitle);
        EXPECT_EQ(tool.prompt.informed[0].icon, Icon::Information);
        EXPECT_FALSE(tool.window->isVisible()) << label;
    }
}

TEST(Flipwell, AnsweringNoWritesNothingAndKeepsTheWindow) {
    Tool tool;
    const QString path = tool.addDatabase("host1_ORCL.mdb", QString("MIRROR"));
    const QStringList before = Tool::configRows(path);
    tool.prompt.answer = false;
    tool.open();

    tool.flip("host1_ORCL.mdb");

    EXPECT_EQ(tool.prompt.asked, QStringList{kToPrimary});
    EXPECT_EQ(Tool::configRows(path), before);
    EXPECT_TRUE(tool.prompt.informed.empty());
    EXPECT_TRUE(tool.window->isVisible());
}

// When any update fails, no row changes, the error is shown, and the tool reports that
// the role was not changed instead of claiming success; the window stays for another try.
TEST(Flipwell, FailedUpdateChangesNoRowAndIsReported) {
    struct Case {
        const char* what;
        const char* role;
        QStringList sabotage;
        QString errorText;
    };
    const Case cases[] = {
        {"second update refused",
         "MIRROR",
         {"create trigger keep_switch before update on CONFIG when old.VAR = 'ROLE_SWITCH' "
          "begin select raise(abort, 'ROLE_SWITCH is locked'); end"},
         "ROLE_SWITCH is locked"},
        {"CONFIG is a view",
         "MIRROR",
         {"alter table CONFIG rename to CONFIG_DATA",
          "create view CONFIG as select * from CONFIG_DATA"},
         "cannot modify CONFIG because it is a view"},
        {"step-down refused",
         "PRIMARY",
         {"create trigger keep_out before insert on CONFIG when new.VAR = 'STEPPED_DOWN' "
          "begin select raise(abort, 'STEPPED_DOWN is locked'); end"},
         "STEPPED_DOWN is locked"},
    };
    for (const Case& c : cases) {
        Tool tool;
        const QString path = tool.addDatabase(
            "host1_ORCL.mdb", QString(c.role),
            QStringList{"insert into CONFIG values ('TAKEOVER', 'SWITCH ACTIVATED')"} + c.sabotage);
        const QStringList before = Tool::configRows(path);
        tool.open();

        tool.flip("host1_ORCL.mdb");

        const bool wasMirror = QString(c.role) == "MIRROR";
        EXPECT_EQ(tool.prompt.asked, QStringList{wasMirror ? kToPrimary : kToMirror}) << c.what;
        EXPECT_EQ(Tool::configRows(path), before) << c.what;
        ASSERT_EQ(tool.prompt.informed.size(), 2u) << c.what;
        EXPECT_EQ(tool.prompt.informed[0].text, c.errorText) << c.what;
        EXPECT_EQ(tool.prompt.informed[0].title, kTitle) << c.what;
        EXPECT_EQ(tool.prompt.informed[1].text,
                  "ROLE is not changed; it is still " + QString(c.role) + ".")
            << c.what;
        EXPECT_TRUE(tool.window->isVisible()) << c.what;
    }
}

// A database whose role cannot be read stops the flip before any question or write; the
// operator is told and can pick another file.
TEST(Flipwell, UnreadableRoleStopsBeforeWriting) {
    Tool tool;
    const QString noRole = tool.addDatabase("norole_ORCL.mdb", QVariant());
    const QStringList noRoleBefore = Tool::configRows(noRole);
    QFile broken(tool.configFile("broken_ORCL.mdb"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    tool.open();

    const std::pair<QString, QString> cases[] = {
        {"norole_ORCL.mdb", "The ROLE of norole_ORCL.mdb cannot be read."},
        {"broken_ORCL.mdb", "broken_ORCL.mdb cannot be opened:"},
    };
    for (const auto& [name, start] : cases) {
        tool.prompt.informed.clear();
        tool.flip(name);
        ASSERT_EQ(tool.prompt.informed.size(), 1u) << name.toStdString();
        const QString text = tool.prompt.informed[0].text;
        EXPECT_TRUE(text.startsWith(start) && text.endsWith("Nothing was changed."))
            << text.toStdString();
        EXPECT_TRUE(tool.window->isVisible());
    }
    EXPECT_TRUE(tool.prompt.asked.isEmpty());
    EXPECT_EQ(Tool::configRows(noRole), noRoleBefore);
    EXPECT_EQ(TestProgramFolder::readFile(tool.configFile("broken_ORCL.mdb")), QString(4096, 'x'));
}

// Typing runs the flip only once the text names an existing database: partial names neither
// ask nor complain, and no file is created for them.
TEST(Flipwell, TypingFlipsOnlyACompleteDatabaseName) {
    Tool tool;
    const QString path = tool.addDatabase("host1_ORCL.mdb", QString("MIRROR"));
    const QStringList before = Tool::configRows(path);
    const QStringList files = QDir(tool.configFile("")).entryList(QDir::AllEntries);
    tool.prompt.answer = false;
    tool.open();

    tool.type("host1_ORCL.md");
    EXPECT_TRUE(tool.prompt.asked.isEmpty());
    tool.type("b");
    EXPECT_EQ(tool.prompt.asked, QStringList{kToPrimary});
    tool.type("x");

    EXPECT_EQ(tool.prompt.asked.size(), 1);
    EXPECT_TRUE(tool.prompt.informed.empty());
    EXPECT_EQ(QDir(tool.configFile("")).entryList(QDir::AllEntries), files);
    EXPECT_EQ(Tool::configRows(path), before);
}

// The box's text is only ever a file name inside CONFIG: a database elsewhere is refused,
// whether its path is typed or sent with the button, and an empty box names nothing.
TEST(Flipwell, NamesOutsideTheConfigFolderAreRefused) {
    Tool tool;
    const QString config = tool.folder.path() + "/CONFIG";
    const QString outside = tool.folder.path() + "/outside.mdb";
    QFile::copy(tool.addDatabase("host1_ORCL.mdb"), outside);
    const QStringList before = Tool::configRows(outside);
    tool.open();

    const std::pair<QString, QString> cases[] = {
        {"../outside.mdb", "\"../outside.mdb\" is not a configuration file in " + config + "."},
        {outside, "\"" + outside + "\" is not a configuration file in " + config + "."},
        {"", "Select a configuration file of " + config + " first."},
    };
    for (const auto& [text, message] : cases) {
        tool.prompt.informed.clear();
        tool.window->cmb_FILE->setEditText("");
        tool.type(text);
        EXPECT_TRUE(tool.prompt.informed.empty()) << text.toStdString();
        tool.window->cmdChange->click();
        ASSERT_EQ(tool.prompt.informed.size(), 1u) << text.toStdString();
        EXPECT_EQ(tool.prompt.informed[0].text, message);
    }
    EXPECT_TRUE(tool.prompt.asked.isEmpty());
    EXPECT_EQ(Tool::configRows(outside), before);
}
