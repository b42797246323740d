#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QThread>
#include <QtGlobal>

#include "tests/e2e/OperatorScreen.h"
#include "tests/e2e/pair/DemoPair.h"

// A pair fixture (`PairBase`, a PairFixture) whose programs show their windows on a virtual
// display of the test's own, where the test types as an operator would. The programs inherit
// this process's environment: a display, and no forced platform (the tests' own windows stay
// offscreen). Skipped without the privilege the namespaced pair needs.
//
// The operator's buttons are reached by keyboard focus from the focus sink, the tiny button at
// the end of the tab chain: the window opens with the focus on it, and every button's handler
// puts the focus back there. From the sink Shift+Tab walks the chain backwards through widgets
// that are always there and enabled on a mirror: the hide, read-config and backup buttons, then
// the operator frame from its end ("ArcZipTransfer", "FileSync", "create tempfiles", "ms switch",
// "create mirror").
template <class PairBase>
class OnScreen : public PairBase {
  protected:
    using Host = DemoPair::Host;

    bool withWindows() const override { return true; }

    void SetUp() override {
        const QString noPrivilege = DemoPair::missingPrivilege();
        if (!noPrivilege.isEmpty()) GTEST_SKIP() << noPrivilege.toStdString();
        screen_ = std::make_unique<OperatorScreen>();
        ASSERT_TRUE(screen_->error().isEmpty()) << screen_->error().toStdString();
        qputenv("DISPLAY", screen_->display().toLocal8Bit());
        qunsetenv("QT_QPA_PLATFORM");
        PairBase::SetUp();
    }

    void TearDown() override {
        PairBase::TearDown();
        qunsetenv("DISPLAY");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        screen_.reset();
    }

    OperatorScreen& screen() const { return *screen_; }

    // The title of a host's main window while it is a mirror: it names the copy's direction,
    // from the partner to this host (the pair's hosts are named after their first roles).
    static QString mirrorWindow(Host host) {
        return host == DemoPair::Mirror ? QStringLiteral("ORCL@primary --> ORCL@mirror")
                                        : QStringLiteral("ORCL@mirror --> ORCL@primary");
    }

    // The id of a shown window with that title other than `previous`; empty (and a failure)
    // when none came.
    QString window(const QString& title, const QString& previous = QString()) {
        QString id;
        this->waitFor(
            [&] {
                id = screen().findWindow(title);
                return !id.isEmpty() && id != previous;
            },
            "the window " + title + " shown");
        return id != previous ? id : QString();
    }

    // Types `keys` on the window `id`.
    void type(const QString& id, const QStringList& keys) {
        const QString failed = screen().type(id, keys);
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    }

    // Answers the next question shown under `title` with `key` (Return: Yes, the default;
    // Escape: No).
    void answer(const QString& title, const QString& key) {
        const QString id = window(title, answered_);
        ASSERT_FALSE(id.isEmpty()) << "no question " << title.toStdString();
        ASSERT_NO_FATAL_FAILURE(type(id, {key}));
        answered_ = id;
    }

    // "ms switch" on the main window of `host`, a mirror, and its question answered Yes.
    void clickMaintenanceSwitch(Host host) {
        const QString main = window(mirrorWindow(host));
        ASSERT_FALSE(main.isEmpty());
        ASSERT_NO_FATAL_FAILURE(type(main, fromFocusSink(kToMaintenanceSwitch) << "space"));
        ASSERT_NO_FATAL_FAILURE(answer(kQuestion, QStringLiteral("Return")));
    }

    // The standby of `host`, a mirror, created by the program from the running primary, on that
    // host's main window: no backup set, its parameter file copied, full recovery; the instance's
    // files (password file, admin folders) made anew when `newSid`, as for the first standby.
    void createMirror(Host host, bool newSid) {
        ASSERT_NO_FATAL_FAILURE(clickCreateMirror(host));
        const QString yes = QStringLiteral("Return");
        const QString no = QStringLiteral("Escape");
        ASSERT_NO_FATAL_FAILURE(answer(kQuestion, yes));                // (re)create mirror?
        ASSERT_NO_FATAL_FAILURE(answer(kSourceQuestion, no));           // from backup: no
        ASSERT_NO_FATAL_FAILURE(answer(kQuestion, newSid ? yes : no));  // (re)create new SID?
        ASSERT_NO_FATAL_FAILURE(answer(kQuestion, yes));                // Copy init.ora?
        ASSERT_NO_FATAL_FAILURE(answer(kQuestion, yes));                // full recovery?
    }

  private:
    // The questions of the main window: most under the program's title, the creation's source
    // under its own.
    inline static const QString kQuestion = QStringLiteral("^Duplanexis ORCL$");
    inline static const QString kSourceQuestion = QStringLiteral("^Duplanexis create ORCL$");
    // Widgets from the focus sink back to "ms switch" and to "create mirror".
    static constexpr int kToMaintenanceSwitch = 7;
    static constexpr int kToCreateMirror = 8;
    // How often "create mirror" is clicked before the test gives up.
    static constexpr int kClicks = 10;

    static QStringList fromFocusSink(int steps) {
        QStringList keys;
        for (int step = 0; step < steps; ++step) keys << QStringLiteral("shift+Tab");
        return keys;
    }

    // "create mirror" on the main window of `host`. A click while another job of the program
    // runs does nothing, as the operator sees; the operator then clicks again.
    void clickCreateMirror(Host host) {
        const QString main = window(mirrorWindow(host));
        ASSERT_FALSE(main.isEmpty());
        for (int click = 0; click < kClicks; ++click) {
            ASSERT_NO_FATAL_FAILURE(type(main, fromFocusSink(kToCreateMirror) << "space"));
            QString asked = screen().findWindow(kQuestion);
            for (int look = 0; look < 20 && (asked.isEmpty() || asked == answered_); ++look) {
                QThread::msleep(250);
                asked = screen().findWindow(kQuestion);
            }
            if (!asked.isEmpty() && asked != answered_) return;
        }
        FAIL() << "\"create mirror\" asked nothing after " << kClicks << " clicks";
    }

    std::unique_ptr<OperatorScreen> screen_;
    QString answered_;
};
