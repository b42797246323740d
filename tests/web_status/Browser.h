#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Headless Chromium as a test's browser: a fresh profile per run, no traffic of its own, the
// page's console messages on standard error. Every run is bounded in time.
struct BrowserRun {
    bool finished = false;
    QString out;  // the serialised DOM for --dump-dom
    QString err;

    // The page's console messages (script errors, failed loads); none for a clean page.
    QStringList consoleMessages() const {
        QStringList messages;
        for (const QString& line : err.split('\n'))
            if (line.contains(":CONSOLE")) messages << line;
        return messages;
    }
};

inline BrowserRun runBrowser(const QStringList& arguments, int timeoutMs = 90000) {
    QTemporaryDir profile;
    QProcess browser;
    browser.setStandardInputFile(QProcess::nullDevice());
    browser.start(
        QStringLiteral("chromium"),
        QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                    "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync",
                    "--user-data-dir=" + profile.path(), "--enable-logging=stderr", "--v=0"} +
            arguments);
    BrowserRun run;
    if (!browser.waitForStarted(30000)) {
        run.err = "chromium does not start: " + browser.errorString();
        return run;
    }
    run.finished = browser.waitForFinished(timeoutMs) && browser.exitCode() == 0;
    if (browser.state() != QProcess::NotRunning) {
        browser.kill();
        browser.waitForFinished(10000);
    }
    run.out = QString::fromUtf8(browser.readAllStandardOutput());
    run.err += QString::fromUtf8(browser.readAllStandardError());
    return run;
}

// The text of the element with `id` in a serialised DOM (its inner markup, tags left in).
inline QString elementText(const QString& dom, const QString& id) {
    const QRegularExpression element(
        "id=\"" + QRegularExpression::escape(id) + "\"[^>]*>(.*?)</(td|pre|table|p|span|a)>",
        QRegularExpression::DotMatchesEverythingOption);
    return element.match(dom).captured(1);
}
