#include "app/ui/radio_wake.h"

#include <QSocketNotifier>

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
    // A device that hung up stays readable with nothing to read: wait for
    // the next tick instead of spinning on it.
    if (core_.intakeCount() == before && notifier_)
        notifier_->setEnabled(false);
    follow();
}

} // namespace vel::ui
