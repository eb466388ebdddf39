#pragma once
// What the main window does for the radio console: the XModem upload window,
// the inverter console, the configuration dialog's radio line.
#include <functional>

#include "consoles/znet_console_io.h"

namespace vel {
class InverterConsole;
}

namespace vel::ui {

class TXModem_Transfer;

class RadioConsoleHost : public ZNetConsoleHost {
  public:
    RadioConsoleHost(TXModem_Transfer& xmodem, InverterConsole& inverterConsole,
                     std::function<void()> showInverterConsole)
        : xmodem_(xmodem), inverterConsole_(inverterConsole),
          showInverterConsole_(std::move(showInverterConsole)) {}
    int startXModem(const std::string& path, LineSink& memo) override;
    void hideXModemWindow() override;
    void showInverterConsole() override;
    uint32_t inverterConsoleSerial() const override;

  private:
    TXModem_Transfer& xmodem_;
    InverterConsole& inverterConsole_;
    std::function<void()> showInverterConsole_;
};

} // namespace vel::ui
