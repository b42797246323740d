#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Headless Chromium as a test's browser: a fresh profile per run, the page's console messages
// on standard error. Every run is bounded in time. The browser's own traffic (update checks,
// account and time services) goes to a proxy address on loopback where nothing listens, so it
// fails at once and never leaves the machine; loopback addresses bypass the proxy.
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

// The options of every test browser: headless, the profile at `profile`, its own services off
// and its own traffic sent to the proxy address above.
inline QStringList browserOptions(const QString& profile) {
    return {"--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--proxy-server=127.0.0.1:9",
            "--user-data-dir=" + profile};
}

inline BrowserRun runBrowser(const QStringList& arguments, int timeoutMs = 90000) {
    QTemporaryDir profile;
    QProcess browser;
    browser.setStandardInputFile(QProcess::nullDevice());
    browser.start(QStringLiteral("chromium"), browserOptions(profile.path()) +
                                                  QStringList{"--enable-logging=stderr", "--v=0"} +
                                                  arguments);
    BrowserRun run;
    if (!browser.waitForStarted(30000)) {
        run.err = "chromium does not start: " + browser.errorString();
        return run;
    }
    run.finished = browser.waitForFinished(timeoutMs) && browser.exitCode() == 0;
    if (!run.finished) run.err = QStringLiteral("chromium did not finish in time\n");
    if (browser.state() != QProcess::NotRunning) {
        browser.kill();
        browser.waitForFinished(10000);
    }
    run.out = QString::fromUtf8(browser.readAllStandardOutput());
    run.err += QString::fromUtf8(browser.readAllStandardError());
    return run;
}

// The inner markup of the element with `id` in a serialised DOM, up to the closing tag of its
// own kind (the elements looked at hold no element of their own kind).
inline QString elementText(const QString& dom, const QString& id) {
    const QRegularExpression element(
        "<([a-z]+)[^>]*\\bid=\"" + QRegularExpression::escape(id) + "\"[^>]*>(.*?)</\\1>",
        QRegularExpression::DotMatchesEverythingOption);
    return element.match(dom).captured(2);
}
