#pragma once

#include <map>

#include <QDirIterator>
#include <QRegularExpression>

#include "platform/OperatorPrompt.h"
#include "platform/ProgramFolder.h"
#include "standby_engine/BackupChooser.h"
#include "standby_engine/mirror.h"
#include "standby_engine/primary.h"
#include "startup_config/modACC.h"
#include "startup_config/modCRYPT.h"
#include "statement_services/DB_FUNC.h"
#include "tests/standby_engine/MirrorSimTest.h"
#include "tests/support/FakeProcesses.h"

// Answers each operator question by its text (unlisted questions: No) and records them in order.
class AnsweringPrompt final : public platform::OperatorPrompt {
  public:
    AnsweringPrompt() { platform::setOperatorPrompt(this); }
    ~AnsweringPrompt() override { platform::setOperatorPrompt(nullptr); }

    void inform(const QString& text, const QString&, Icon) override { informed << text; }
    bool ask(const QString& text, const QString& title, Icon,
             bool defaultWithoutOperator) override {
        asked << text;
        titles << title;
        EXPECT_FALSE(defaultWithoutOperator) << text.toStdString();
        std::vector<bool>& next = sequences[text];
        if (!next.empty()) {
            const bool answer = next.front();
            next.erase(next.begin());
            return answer;
        }
        const auto answer = answers.find(text);
        return answer != answers.end() && answer->second;
    }

    std::map<QString, bool> answers;
    // Answers given one after the other before `answers` applies.
    std::map<QString, std::vector<bool>> sequences;
    QStringList asked, titles, informed;
};

// A backup chooser the test drives: it delivers `choice` after `pollsBeforeClose` looks, or
// closes without a choice when `choice` is empty.
class ScriptedChooser final : public BackupChooser {
  public:
    ScriptedChooser() { setBackupChooser(this); }
    ~ScriptedChooser() override { setBackupChooser(nullptr); }

    void show() override {
        backupChoice::load();
        ++shown;
    }
    bool isOpen() const override {
        if (++looks < 3) return true;
        if (!choice.isEmpty()) g::chosen_backup_folder = choice;
        return false;
    }

    QString choice;
    int shown = 0;
    mutable int looks = 0;
};

// The engine's long jobs against the simulated pair as the mirror host runs them: a
// configuration database holding the pair's settings (the jobs reload it), the simulator's
// programs and the copier really running, every other program (ip, arping, systemctl) only
// recorded, scripted operator answers.
class StandbySimTest : public MirrorSimTest {
  protected:
    // `pairOptions` go to `simctl create-pair` (an instance owner, a release, ...).
    explicit StandbySimTest(const QStringList& pairOptions = {}) : MirrorSimTest(pairOptions) {
        frm_MAIN_State::zipReplyPort = 0;
        ConfigValues& c = g::Config;
        c.LOCAL_HOST_NAME = "mirror1";
        c.WEB_PORT = "0";
        c.SOCKET_PORT = "0";
        c.PUBLIC_IP = "203.0.113.10";
        c.SMTP_ENABLED = "false";
        c.PRE_ERROR_DETECT = "false";
        c.ROLE_SWITCH = "true";
        c.MIRROR_CLEAN_ARC_MINUTES = "0";
        c.PRIMARY_CLEAN_ARC_MINUTES = "0";
        c.ALERT_LOG = "/u01/admin/ORCL/bdump/alert_ORCL.log";
        c.ARCHIVE_FORMAT = "%T_%S_%R.DBF";
        processes.passThrough = {DB_FUNC::sqlplusProgram(),
                                 platform::subFolder("FILES") + "Porterax",
                                 c.ORA_HOME + "/bin/orapwd"};
        processes.onStart = [](const platform::ProcessSpec&) {};
    }
    ~StandbySimTest() override { frm_MAIN_State::zipReplyPort = 49157; }

    // Stores the settings in memory into the configuration database, as the loader reads them.
    static void storeSettings() {
        const ConfigValues& c = g::Config;
        const std::pair<const char*, QString> values[] = {
            {"LOCAL_HOST_NAME", c.LOCAL_HOST_NAME},
            {"LOCAL_IP", c.LOCAL_IP},
            {"LOCAL_SID", c.LOCAL_SID},
            {"LOCAL_TNS", c.LOCAL_TNS},
            {"REMOTE_IP", c.REMOTE_IP},
            {"REMOTE_SID", c.REMOTE_SID},
            {"REMOTE_TNS", c.REMOTE_TNS},
            {"ROLE", c.ROLE},
            {"SYS_USER", c.SYS_USER},
            {"SYS_PASS", modCRYPT::CRYPT(c.SYS_PASS)},
            {"SYSTEM_USER", c.SYSTEM_USER},
            {"SYSTEM_PASS", modCRYPT::CRYPT(c.SYSTEM_PASS)},
            {"SOCKET_PORT", c.SOCKET_PORT},
            {"WEB_PORT", c.WEB_PORT},
            {"INIT.ORA", c.INIT_ORA},
            {"ORA_HOME", c.ORA_HOME},
            {"PUBLIC_IP", c.PUBLIC_IP},
            {"SUBNET_MASK", "255.255.255.0"},
            {"LAN_NAME", "eth0"},
            {"SMTP_ENABLED", c.SMTP_ENABLED},
            {"TEMP_MIRROR", c.TEMP_MIRROR},
            {"RecoveryDelay", c.RecoveryDelay},
            {"PRE_ERROR_DETECT", c.PRE_ERROR_DETECT},
            {"ROLE_SWITCH", c.ROLE_SWITCH},
            {"ALERT_LOG", c.ALERT_LOG},
            {"ARCHIVE_FORMAT", c.ARCHIVE_FORMAT},
            {"BACKUP_FOLDER", c.BACKUP_FOLDER},
            {"MIRROR_CLEAN_ARC_MINUTES", "0"},
            {"PRIMARY_CLEAN_ARC_MINUTES", "0"},
        };
        for (const auto& [key, value] : values) {
            modACC::ACC_Do("delete from CONFIG where VAR = ?", {key});
            modACC::ACC_Do("insert into CONFIG (VAR, VAL) values (?, ?)", {key, value});
        }
    }
    static QString storedRole() {
        auto rows = modACC::ACC_RS_FILL("select VAL from CONFIG where VAR = 'ROLE'");
        rows->moveTo(0);
        return rows->text("VAL");
    }

    // The statements sent, in order, as the SQL view echoes them: each line of a statement
    // text of several lines on its own.
    static QStringList statements() {
        QStringList sent;
        bool inStatement = false;
        static const QRegularExpression echo(" SQL> (.*)$");
        for (const QString& line : mainState().txt_sql.text().split('\n')) {
            const QRegularExpressionMatch match = echo.match(line);
            if (match.hasMatch()) {
                sent << match.captured(1).trimmed();
                inStatement = true;
            } else if (line.isEmpty() || line.startsWith(QChar(29))) {
                inStatement = false;
            } else if (inStatement) {
                sent << line.trimmed();
            }
        }
        return sent;
    }
    static qsizetype indexOf(const QStringList& list, const QString& part, qsizetype from = 0) {
        for (qsizetype i = from; i < list.size(); ++i)
            if (list[i].contains(part)) return i;
        return -1;
    }

    QString mirrorFile(const QString& path) const {
        return pair.hostPath(SimPair::kMirrorIp, path);
    }
    QString primaryFile(const QString& path) const {
        return pair.hostPath(SimPair::kPrimaryIp, path);
    }
    // Copies every archive of the primary that the mirror lacks into the mirror's folder, each
    // changed a second after the one before it, as the transport leaves them.
    void shipArchives() const {
        const QDir primary(primaryFile(kArchiveFolder));
        QDir().mkpath(mirrorFile(kArchiveFolder));
        static const QRegularExpression sequence("^1_([0-9]+)[_.]");
        const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
        for (const QString& name : primary.entryList(QDir::Files)) {
            const QString target = mirrorFile(QString(kArchiveFolder) + name);
            if (!QFile::exists(target)) QFile::copy(primary.filePath(name), target);
            QFile file(target);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(base.addSecs(sequence.match(name).captured(1).toInt()),
                                 QFileDevice::FileModificationTime);
        }
    }
    QString mirrorOpenMode() const { return pair.show("STBY", "open_mode"); }

    FakeProcesses processes;
    AnsweringPrompt prompt;
};
