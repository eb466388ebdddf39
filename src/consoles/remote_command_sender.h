#pragma once
// What the radio console's remote tools send: ZNet command frames, radio
// packets in "WS=" lines (class 'r' reads a radio variable, class 'c' runs a
// radio command) and inverter variable reads.
#include <cstdint>

#include "firmware/znet_packet.h"

namespace vel {

class ZPanServer;

class RemoteCommandSender : public ZNetSender {
  public:
    static constexpr uint8_t kReadRadioVid = 'r'; // 114
    static constexpr uint8_t kRadioCommand = 'c'; // 99

    virtual void radioPacket(uint64_t eui, uint8_t cls, uint16_t code, const uint8_t* data,
                             int length) = 0;
    virtual void readInverterVid(uint64_t eui, uint8_t vid) = 0;
};

// The commands through the PAN server (serial port, or the IP gateway while
// no port is open).
class PanRemoteSender : public RemoteCommandSender {
  public:
    explicit PanRemoteSender(ZPanServer& server) : server_(server) {}
    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override;
    void radioPacket(uint64_t eui, uint8_t cls, uint16_t code, const uint8_t* data,
                     int length) override;
    void readInverterVid(uint64_t eui, uint8_t vid) override;

  private:
    ZPanServer& server_;
};

} // namespace vel
