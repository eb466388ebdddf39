#pragma once
// What the PAN server asks of the XModem upload: whether it owns the port
// now, and its once-a-second work (the transfer window's refresh).
#include <functional>

#include "firmware/xmodem_thread.h"
#include "pan/pan_links.h"

namespace vel {

class XModemPanLink : public XModemLink {
  public:
    explicit XModemPanLink(const XModemThread& thread) : thread_(thread) {}
    bool transferRunning() const override { return thread_.isTransferActive(); }
    void secondTick() override {
        if (onSecond)
            onSecond();
    }
    std::function<void()> onSecond;

  private:
    const XModemThread& thread_;
};

} // namespace vel
