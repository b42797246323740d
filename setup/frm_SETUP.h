#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "platform/WindowTimer.h"

class frm_BringInArchiveLogMode;

// The setup wizard, shown when the CONFIG folder holds no configuration database: six pages
// that gather both hosts, the Oracle home, SID, aliases and passwords, probe the database and
// end with Finish, which installs the mirror and writes both configurations. All its state is
// the content of its controls.
class frm_SETUP : public QWidget {
    Q_OBJECT
  public:
    explicit frm_SETUP(QWidget* parent = nullptr);
    ~frm_SETUP() override;

    // Meaningful field colours: not yet passed (home, passwords) and passed.
    static const QColor kYellow, kOrange, kGreen;
    static QColor colourOf(const QWidget* field);

    QLabel* Label1;
    QLabel* Label14;
    QPushButton* cmd_EXIT;
    QTabWidget* ATAB;

    // Page 1 "Welcome".
    QPlainTextEdit* txt_EULA;
    QCheckBox* chk_AGREE[2];
    QPushButton* cmd_TAB1_NEXT;
    // Page 2 "LAN-Config".
    QLineEdit* txt_PRI_IP;
    QLineEdit* txt_PRI_HOST;
    QComboBox* cmb_ADAPT;
    QLineEdit* txt_PUB_IP;
    QLineEdit* txt_MIR_HOST;
    QLineEdit* txt_MIR_IP;
    QComboBox* cmb_MIR_ADAPT;
    QLineEdit* txt_PORT;
    QLineEdit* txt_WEB_PORT;
    QPushButton* cmd_TAB2_NEXT;
    platform::WindowTimer T_TAB2{1000};
    // Page 3 "Oracle Home Directory".
    QPushButton* Dir2;
    QLineEdit* txt_ORA_HOME;
    QLabel* lbl_TNS;
    QPushButton* cmd_TAB3_NEXT;
    // Page 4 "tnsnames.ora".
    QComboBox* cmb_SID;
    QLineEdit* txt_LOCAL;
    QLineEdit* txt_REMOTE;
    QLineEdit* txt_PUBLIC;
    QPushButton* cmd_modify_tns;
    QPushButton* cmd_TAB4_NEXT;
    platform::WindowTimer T_TAB4{1000};
    // Page 5 "Connect DB".
    QLineEdit* txt_SYS_PASS;
    QPushButton* cmd_checkSYS;
    QLineEdit* txt_SYSTEM_PASS;
    QPushButton* cmd_checkSYSTEM;
    QPushButton* cmd_TAB5_NEXT;
    // Page 6 "Parameters".
    QLineEdit* txt_VERSION;
    QLineEdit* txt_LOGMODE;
    QLineEdit* txt_alert;
    QLineEdit* txt_trace;
    QComboBox* cmb_INIT;
    QPushButton* cmd_FINISH;
    platform::WindowTimer T_TAB6{1000};

    // Events (public so the archive-log window and tests reach them as the window does).
    void chk_AGREE_Click();
    void cmd_TAB1_NEXT_Click();
    void cmd_TAB2_NEXT_Click();
    void cmd_TAB3_NEXT_Click();
    void cmd_TAB4_NEXT_Click();
    void cmd_TAB5_NEXT_Click();
    void T_TAB2_Timer();
    void txt_MIR_HOST_Click();
    void txt_MIR_HOST_LostFocus();
    void txt_ORA_HOME_Change();
    void T_TAB4_Timer();
    void cmd_modify_tns_Click();
    void cmd_checkSYS_Click();
    void cmd_checkSYSTEM_Click();
    void T_TAB6_Timer();
    void cmd_FINISH_Click();
    void cmd_EXIT_Click();

    // The share-access test of page 4: true when every step passed.
    bool CheckShareAccess();

    // A path of this host's files, and of the mirror's (empty when the mirror address is no
    // address), as this program reaches them.
    QString localView(const QString& path) const;
    QString mirrorView(const QString& path) const;

    // The archive-log window while it is open.
    frm_BringInArchiveLogMode* archiveLogWindow() const { return archiveLog_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* welcomePage();
    QWidget* lanPage();
    QWidget* homePage();
    QWidget* tnsPage();
    QWidget* connectPage();
    QWidget* parametersPage();
    void nextTab(int index);
    void loadEula();
    void checkPassword(QLineEdit* field, const QString& user);
    void updatePasswordNext();
    void fillProbed(QLineEdit* field, const QString& value);
    QString runSetupQuery(const QString& sql, const QString& tag);
    void offerParameterFile(const QString& sid, QString& chosen);

    // What the probes last put into each field they fill: a field that no longer holds it was
    // changed by the operator and is left alone.
    QMap<QObject*, QString> probed_;
    bool finishing_ = false;
    frm_BringInArchiveLogMode* archiveLog_ = nullptr;
    friend class frm_BringInArchiveLogMode;
};
