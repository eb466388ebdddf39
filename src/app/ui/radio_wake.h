#pragma once
// Runs the core's poll step as soon as the radio's port has bytes waiting,
// between the window's 10 ms ticks, so a busy site's bytes never pile up in
// the device while the event loop waits for its timer.
#include <QObject>
#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace vel {
class VelCore;
}

namespace vel::ui {

class RadioWake : public QObject {
    Q_OBJECT
  public:
    RadioWake(VelCore& core, QObject* parent);
    ~RadioWake() override;

    // Follows the port's descriptor as it is now (call after every step:
    // the port opens and closes in the once-a-second pass). A notifier that
    // fired is switched off until this is called, unless its step left bytes
    // in the port.
    void follow();

  private:
    void onReadable();

    VelCore& core_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int fd_ = -1;
};

} // namespace vel::ui
