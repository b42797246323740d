#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class frm_SETUP;

// The window the database probe opens for a database in NOARCHIVELOG mode: an editable SQL*Plus
// script that restarts the database in ARCHIVELOG mode, optionally with an archive folder.
// While it is open the wizard is hidden; Run and Exit (and any failure) bring it back.
class frm_BringInArchiveLogMode : public QWidget {
    Q_OBJECT
  public:
    explicit frm_BringInArchiveLogMode(frm_SETUP* wizard);

    // The password as the script box shows it; the real one goes only into the file.
    static inline const QString kMaskedPassword = QStringLiteral("********");

    QLabel* Label1;
    QLineEdit* txt_logpath;
    QPlainTextEdit* txt_SCRIPT;
    QPushButton* cmd_RUN;
    QPushButton* cmd_EXIT;

    void txt_logpath_Change();
    void cmd_RUN_Click();
    void cmd_EXIT_Click();

    // The script file: program folder + "/FILES/ChangeToArchiveLof.sql".
    static QString scriptPath();
    // The script for an archive folder (empty: the default script), with `password` in its
    // connect line.
    QString script(const QString& folder, const QString& password) const;

  private:
    void backToWizard(bool probeAgain);
    frm_SETUP* wizard_;
};
