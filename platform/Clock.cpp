#include "platform/Clock.h"

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "platform/EventPump.h"

namespace platform {
namespace {

class SystemClock final : public Clock {
  public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override { return started_.elapsed(); }
    void sleep(int ms) override {
        if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
    }
    // A local event loop ended by a timer: the thread sleeps until an event or the end comes.
    // Without an application object, or off its thread, there are no events to serve.
    void serveEventsFor(int ms) override {
        if (ms <= 0) return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || app->thread() != QThread::currentThread()) return sleep(ms);
        const WaitScope scope;
        QEventLoop loop;
        QTimer end;
        end.setSingleShot(true);
        end.setTimerType(Qt::PreciseTimer);
        QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
        end.start(ms);
        loop.exec();
    }

  private:
    // QElapsedTimer reads the system's monotonic clock.
    const QElapsedTimer started_ = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
};

SystemClock systemClock;
Clock* current = &systemClock;

}  // namespace

bool Clock::waitFor(const std::function<bool()>& done, int boundMs, int pollMs) {
    // The thread is in a wait all along, whatever this clock does between the looks.
    const WaitScope scope;
    const QDateTime end = now().addMSecs(std::max(boundMs, 0));
    const int step = std::max(pollMs, 1);
    for (;;) {
        if (done()) return true;
        const qint64 left = now().msecsTo(end);
        if (left <= 0) return false;
        serveEventsFor(static_cast<int>(std::min<qint64>(step, left)));
        // What came due at the end of the step runs before the next look.
        pumpEvents();
    }
}

Clock& clock() { return *current; }

void setClock(Clock* replacement) { current = replacement ? replacement : &systemClock; }

}  // namespace platform
