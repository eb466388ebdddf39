#include "app/ui/radio_wake.h"

#include <QSocketNotifier>

#include "app/poll_loop.h"
#include "app/vel_core.h"

namespace vel::ui {

RadioWake::RadioWake(VelCore& core, QObject* parent) : QObject(parent), core_(core) {}

RadioWake::~RadioWake() = default;

void RadioWake::follow() {
    const int fd = core_.wakeFd();
    if (fd != fd_) {
        notifier_.reset();
        fd_ = fd;
        if (fd_ >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            connect(notifier_.get(), &QSocketNotifier::activated, this, &RadioWake::onReadable);
        }
    } else if (notifier_ && !notifier_->isEnabled()) {
        notifier_->setEnabled(true);
    }
}

void RadioWake::onReadable() {
    const uint64_t before = core_.intakeCount();
    core_.pollStep();
    follow(); // the step may have opened or closed the port
    if (!notifier_ || core_.intakeBacklog() ||
        core_.intakeCount() - before >= PollLoop::kRadioBatchBelow)
        return; // a flood: the next step follows as soon as bytes come
    // Off until the next tick's follow(): a device that hung up stays
    // readable with nothing to read, and a site's lines gather in the
    // meantime (the tick comes every 10 ms) instead of waking the window
    // for each one.
    notifier_->setEnabled(false);
}

} // namespace vel::ui
