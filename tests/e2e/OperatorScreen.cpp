#include "tests/e2e/OperatorScreen.h"

#include "tests/e2e/pair/Command.h"

namespace {

constexpr int kServerStartMs = 30000;
constexpr int kServerStopMs = 10000;
// Between two keys, so that each one's work (a focus change, a click) is done before the next.
const QString kKeyDelayMs = QStringLiteral("150");

}  // namespace

OperatorScreen::OperatorScreen() : server_(std::make_unique<QProcess>()) {
    // The server picks a free display number itself and writes it once it accepts clients.
    server_->setStandardInputFile(QProcess::nullDevice());
    server_->setProcessChannelMode(QProcess::SeparateChannels);
    server_->start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-ac", "-screen", "0",
                            "1280x1024x24", "-noreset"});
    if (!server_->waitForStarted(kServerStartMs)) {
        error_ = "Xvfb did not start: " + server_->errorString();
        return;
    }
    QByteArray number;
    while (!number.contains('\n') && server_->waitForReadyRead(kServerStartMs))
        number += server_->readAllStandardOutput();
    bool ok = false;
    const int value = number.trimmed().toInt(&ok);
    if (!ok) {
        error_ =
            "Xvfb named no display: " + QString::fromLocal8Bit(server_->readAllStandardError());
        return;
    }
    display_ = ":" + QString::number(value);
}

OperatorScreen::~OperatorScreen() {
    if (server_->state() == QProcess::NotRunning) return;
    server_->terminate();
    if (!server_->waitForFinished(kServerStopMs)) {
        server_->kill();
        server_->waitForFinished(kServerStopMs);
    }
}

QString OperatorScreen::xdotool(const QStringList& arguments, bool* ok) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    const pairsetup::CommandResult result = pairsetup::runCommand("xdotool", arguments, env);
    if (ok) *ok = result.ok;
    return result.output;
}

QString OperatorScreen::findWindow(const QString& title) const {
    bool ok = false;
    const QString found = xdotool({"search", "--onlyvisible", "--name", title}, &ok);
    return ok ? found.split('\n', Qt::SkipEmptyParts).value(0).trimmed() : QString();
}

QString OperatorScreen::type(const QString& window, const QStringList& keys) const {
    bool ok = false;
    const QString focused = xdotool({"windowfocus", "--sync", window}, &ok);
    if (!ok) return "focus on " + window + ": " + focused;
    const QString typed = xdotool(QStringList{"key", "--delay", kKeyDelayMs} + keys, &ok);
    return ok ? QString() : "keys " + keys.join(' ') + ": " + typed;
}
