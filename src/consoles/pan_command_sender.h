#pragma once
// The consoles' commands through the PAN server's senders (serial port, or
// the IP gateway while no port is open).
#include "consoles/inverter_console.h"

namespace vel {

class ZPanServer;

class PanCommandSender : public InverterCommandSender {
  public:
    explicit PanCommandSender(ZPanServer& server) : server_(server) {}
    void readVid(const InverterMac& mac, uint8_t vid) override;
    void writeVid(const InverterMac& mac, uint8_t vid, std::string_view text) override;
    void runCommand(const InverterMac& mac, uint16_t code, uint8_t value) override;
    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override;
    // What the last command became (the server's TxResult; 0 written).
    int lastResult() const { return last_; }

  private:
    ZPanServer& server_;
    int last_ = 0;
};

} // namespace vel
