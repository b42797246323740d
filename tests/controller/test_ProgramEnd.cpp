#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

// A process that still runs (not a zombie waiting to be reaped).
bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

}  // namespace

// The program's end ends the programs it waited for: nothing it started runs on.
TEST(ProgramEnd, EndsTheProgramsItWaitedFor) {
    QProcess probe;
    probe.start(QStringLiteral(END_PROGRAM_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 3);
    bool isNumber = false;
    const qint64 child = probe.readAllStandardOutput().trimmed().toLongLong(&isNumber);
    ASSERT_TRUE(isNumber && child > 0);
    EXPECT_FALSE(alive(child));
}
