#include "app/ui/loop_probe.h"

#include <QTimer>
#include <chrono>
#include <memory>

#include "app/loop_lateness.h"

namespace vel::ui {

void startLoopProbe(QObject* parent) {
    std::shared_ptr<LoopLateness> probe = LoopLateness::fromEnvironment();
    if (!probe)
        return;
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(int(LoopLateness::kProbeInterval.count()));
    auto due = std::make_shared<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::now() + LoopLateness::kProbeInterval);
    // The probe lives as long as the timer's connection, so it writes its
    // file when the window (and with it the timer) is destroyed.
    QObject::connect(timer, &QTimer::timeout, timer, [probe, due] {
        const auto now = std::chrono::steady_clock::now();
        probe->sample(now > *due ? now - *due : std::chrono::steady_clock::duration::zero());
        *due = now + LoopLateness::kProbeInterval;
    });
    probe->loopStarts();
    timer->start();
}

} // namespace vel::ui
