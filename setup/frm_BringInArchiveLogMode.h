#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "setup/ArchiveDestinations.h"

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
    // Where the database keeps its archives by default: the recovery area from 10g on.
    QLabel* Label5;
    // The archive-name format the script writes.
    QLabel* Label8;
    QLineEdit* txt_logpath;
    // The field's browse button: a folder chosen there becomes the field's text.
    QPushButton* cmd_BROWSE;
    QPlainTextEdit* txt_SCRIPT;
    QPushButton* cmd_RUN;
    QPushButton* cmd_EXIT;

    void txt_logpath_Change();
    void cmd_RUN_Click();
    void cmd_EXIT_Click();

    // The script file: program folder + "/FILES/ChangeToArchiveLof.sql".
    static QString scriptPath();
    // Where the script's output goes, and the line that ends it.
    static QString spoolPath();
    static inline const QString kEndMark = QStringLiteral("End of ChangeToArchiveLof.sql");
    // Where the server parameter file's values are kept before the restart: the Oracle home's
    // dbs folder, "ChangeToArchiveLof_" + SID + ".ora".
    QString savedParametersPath() const;
    // Longest wait for the script's end after the operator said it was ready.
    static constexpr int kScriptEndLimitMs = 15 * 60 * 1000;

    // The script for an archive folder (empty: the default script), with `password` in its
    // connect line. Before 10g it also starts the archiver at every start (LOG_ARCHIVE_START),
    // which a database of those releases needs to archive by itself, and sets no recovery area,
    // which those releases do not know.
    QString script(const QString& folder, const QString& password) const;
    // The archive-name format the script writes: "arc%s_%R.%T" from 10g on; before 10g, whose
    // formats know only %s %S %t %T, the same without the incarnation's %R.
    QString archiveFormat() const;
    // The database's major release the script is written for; 0 when it could not be read.
    int release() const { return release_; }

    // The window's background picture, drawn for a window of `size`.
    static QPixmap backgroundPicture(const QSize& size);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void browseFolder();
    void backToWizard(bool probeAgain);
    // The instance's archive destinations, read once for the folder's statement.
    const ArchiveDestinations& destinations();
    // Reads the instance's parameters and the server parameter file's values (kept in
    // `savedPfile`) and checks what the script makes of them; why the restart must not go
    // ahead, or empty.
    QString checkBeforeRestart(QString& savedPfile);
    // Writes the script around the box's text and starts it; the failure's text, or empty.
    QString startScript();
    // After the operator's word that the script is ready: the instance must be open again,
    // else it is brought back (with the previous parameters when it is down) and both are
    // reported.
    void checkAfterRestart(const QString& savedPfile);
    void report(const QString& text, bool failure);

    frm_SETUP* wizard_;
    int release_ = 0;
    ArchiveDestinations destinations_;
    bool destinationsRead_ = false;
    QPixmap background_;
};
