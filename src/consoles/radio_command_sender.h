/*
 * Declares the sender that carries the radio console's commands to two collaborators, the PAN
 * server and the radio's port. It keeps references and not copies, so both objects must outlive
 * it, and it cannot be pointed at another server or port once built.
 */
#pragma once
// The radio console's commands through the PAN server's senders and the
// radio's port.
#include "consoles/znet_console_io.h"

namespace vel {

// Forward declarations are enough while the header holds only references to these types.
class ManagedRadioPort;
class ZPanServer;

class PanRadioSender : public RadioCommandSender {
  public:
    PanRadioSender(ZPanServer& server, ManagedRadioPort& port) : server_(server), port_(port) {}
    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override;
    int em250Command(uint64_t eui, uint16_t code) override;
    int em250Packet(uint64_t eui, uint8_t cls, uint16_t code, uint8_t value, const uint8_t* data,
                    int length) override;
    int readInverterVid(uint64_t eui, uint8_t vid) override;
    int atCommand(std::string_view text) override;
    int bootloaderSwitch() override;
    int writeRaw(const uint8_t* bytes, int length) override;
    bool portOpen() const override;
    int portBaud() const override;
    int setPortBaud(int baud) override;
    void coordinatorBooted() override;
    uint64_t coordinatorEui() const override;

  private:
    ZPanServer& server_;
    ManagedRadioPort& port_;
};

} // namespace vel
