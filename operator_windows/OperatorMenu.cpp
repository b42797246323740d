/*
 * Builds the operator's popup menu and manages the windows that surround the main window. build
 * fills a QMenu with entries that open the configuration, service, file-sync and schedule windows,
 * open init.ora or alert.log on this host or the partner, or exit. Each entry runs its action
 * through trapStep under a fixed procedure name. OperatorWindows holds the splash, the menu and
 * the tray icon. addTrayIcon builds the menu once and attaches it to the tray icon, or to the main
 * window when no system tray exists; a click on the icon calls showMain.
 */
#include "operator_windows/OperatorMenu.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "controller/MainController.h"
#include "controller/frm_MAIN.h"
#include "operator_windows/frm_BackupFolder.h"
#include "operator_windows/frm_CONFIG.h"
#include "operator_windows/frm_FileSync.h"
#include "operator_windows/frm_INFO.h"
#include "operator_windows/frm_RECOVER_TO.h"
#include "operator_windows/frm_SCHEDULE.h"
#include "operator_windows/frm_SERVICE.h"
#include "platform/PeerPath.h"
#include "platform/Processes.h"
#include "shared_state/Globals.h"
#include "startup_config/ErrorLine.h"

namespace OperatorMenu {
namespace {

// The action and the procedure name are copied into the slot. Because the menu is the context
// object, the connection ends when the menu is destroyed. The object name lets the item be found
// by name.
QAction* entry(QMenu* menu, const char* name, const QString& caption, std::function<void()> action,
               const QString& procedure) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    QObject::connect(item, &QAction::triggered, menu,
                     [action, procedure] { trapStep(procedure, action); });
    return item;
}

// The submenu and the action that opens it carry the same object name, so either one can be found
// by it.
QMenu* submenu(QMenu* parent, const char* name, const QString& caption) {
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

}  // namespace

// The program's icon: drawn, so that the program needs no image file.
QIcon programIcon() {
    // A 32 by 32 transparent picture: a dark grey disc inside a 3-pixel green ring, with a bold
    // white "D" of 18 pixels centred on it.
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(64, 64, 64));
    painter.setPen(QPen(QColor(0, 160, 0), 3));
    painter.drawEllipse(2, 2, 28, 28);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("D"));
    return QIcon(picture);
}

QMenu* build(QWidget* parent) {
    // Parented to the given widget, so Qt deletes the menu together with that widget.
    auto* menu = new QMenu(QStringLiteral("Menu"), parent);
    menu->setObjectName(QStringLiteral("mnBar"));
    entry(
        menu, "mCONGIF", QStringLiteral("Configuration"), [] { frm_CONFIG::showWindow(); },
        QStringLiteral("frm_MAIN.mCONGIF_Click()"));
    entry(
        menu, "mSERVICE", QStringLiteral("Start/Stop Services"), [] { frm_SERVICE::showWindow(); },
        QStringLiteral("frm_MAIN.mSERVICE_Click()"));
    entry(
        menu, "mFILE_SYNC", QStringLiteral("FileSync Setup"), [] { frm_FileSync::showWindow(); },
        QStringLiteral("frm_MAIN.mFILE_SYNC_Click()"));
    entry(
        menu, "mSched", QStringLiteral("Schedule Setup"), [] { frm_SCHEDULE::showWindow(); },
        QStringLiteral("frm_MAIN.mSched_Click()"));
    QMenu* files = submenu(menu, "mFiles", QStringLiteral("Files"));
    QMenu* local = submenu(files, "mLocal", QStringLiteral("Lokal"));
    entry(
        local, "m_init_local", QStringLiteral("init.ora"),
        [] { openHostFile(g::Config.LOCAL_IP, g::Config.INIT_ORA); },
        QStringLiteral("frm_MAIN.m_init_local_Click()"));
    entry(
        local, "m_alert_local", QStringLiteral("alert.log"),
        [] { openHostFile(g::Config.LOCAL_IP, g::Config.ALERT_LOG); },
        QStringLiteral("frm_MAIN.m_alert_local_Click()"));
    QMenu* remote = submenu(files, "mRemote", QStringLiteral("Remote"));
    entry(
        remote, "m_init_remote", QStringLiteral("init.ora"),
        [] { openHostFile(g::Config.REMOTE_IP, g::Config.INIT_ORA); },
        QStringLiteral("frm_MAIN.m_init_remote_Click()"));
    entry(
        remote, "m_alert_remote", QStringLiteral("alert.log"),
        [] { openHostFile(g::Config.REMOTE_IP, g::Config.ALERT_LOG); },
        QStringLiteral("frm_MAIN.m_alert_remote_Click()"));
    entry(
        menu, "mnExit", QStringLiteral("Exit"), [] { mainController().mnExit_Click(); },
        QStringLiteral("frm_MAIN.mnExit_Click()"));
    return menu;
}

void openHostFile(const QString& ip, const QString& path) {
    // The path is one argument of the viewer: no shell sees it.
    const platform::ProcessSpec spec{
        QStringLiteral("xdg-open"), {platform::peer_path(ip, path)}, {}, true};
    QString error;
    if (!platform::processes().startDetached(spec, &error))
        throw DxError(dxerr::kFileNotFound, "xdg-open: " + error);
}

TrayReaction reactionTo(QSystemTrayIcon::ActivationReason reason) {
    // A single click and a double click both bring the main window back; any other reason leaves
    // it alone.
    switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick:
            return TrayReaction::ShowWindow;
        default:
            // The context menu opens by itself; a middle click does nothing.
            return TrayReaction::Nothing;
    }
}

}  // namespace OperatorMenu

OperatorWindows::OperatorWindows(frm_MAIN* window) : frm_MAIN_Windows(window), main_(window) {
    // Paired with installAsChooser(false) in the destructor, so the chooser stays installed only
    // while this object exists.
    frm_BackupFolder::installAsChooser(true);
}

OperatorWindows::~OperatorWindows() {
    frm_BackupFolder::installAsChooser(false);
    // delete on a null pointer does nothing, so members that were never created need no check.
    delete tray_;
    delete menu_;
    delete splash_;
}

void OperatorWindows::showSplash() {
    // At most one splash exists at a time: a second call returns while splash_ still points to
    // one. Form_Load runs before show, and WA_DeleteOnClose makes Qt delete the window when it
    // closes.
    if (splash_) return;
    splash_ = new frm_INFO;
    splash_->setAttribute(Qt::WA_DeleteOnClose);
    splash_->Form_Load();
    splash_->show();
}

void OperatorWindows::addTrayIcon(const QString& tip) {
    // The menu is built on the first call and reused on every later one.
    if (!menu_) menu_ = OperatorMenu::build(main_);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // No tray to come back from: the menu opens from the window itself.
        if (main_ && main_->contextMenuPolicy() != Qt::CustomContextMenu) {
            main_->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(main_, &QWidget::customContextMenuRequested, menu_,
                             [this](const QPoint& at) {
                                 if (menu_ && main_) menu_->popup(main_->mapToGlobal(at));
                             });
        }
        return;
    }
    if (!tray_) {
        // A child of the main window: the window hides on closing only while it exists.
        tray_ = new QSystemTrayIcon(OperatorMenu::programIcon(), main_);
        tray_->setContextMenu(menu_);
        QObject::connect(
            tray_, &QSystemTrayIcon::activated, tray_,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (OperatorMenu::reactionTo(reason) == OperatorMenu::TrayReaction::ShowWindow)
                    showMain();
            });
    }
    // The tooltip is set and the icon shown on every call, so a later call can change the tip.
    tray_->setToolTip(tip);
    tray_->show();
}

void OperatorWindows::removeTrayIcon() {
    if (tray_) tray_->hide();
    delete tray_;
}

void OperatorWindows::showMain() {
    if (main_) {
        // A minimized window needs showNormal to come back. raise and activateWindow then bring it
        // to the front and give it focus.
        if (main_->isMinimized())
            main_->showNormal();
        else
            main_->show();
        main_->raise();
        main_->activateWindow();
    }
    // The menu bar's state is hidden even when there is no main window.
    mainState().mnBar.setVisible(false);
}

void OperatorWindows::showRecoverTo() { frm_RECOVER_TO::showWindow(); }

void OperatorWindows::unloadEditors() {
    // Windows that are not open give null and are skipped. close lets each open window run its own
    // close handling.
    for (QWidget* window : std::initializer_list<QWidget*>{
             frm_SCHEDULE::openWindow(), frm_CONFIG::openWindow(), splash_.data()})
        if (window) window->close();
}
