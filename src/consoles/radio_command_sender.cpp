/*
 * Passes radio commands on in two ways. Addressed commands go to the PAN server, with the 64-bit
 * EUI turned into an InverterMac first; raw bytes and the baud rate go straight to the port.
 */
#include "consoles/radio_command_sender.h"

#include <algorithm>

#include "pan/zpanserver.h"

namespace vel {

void PanRadioSender::sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                              const uint8_t* data, int length, bool unicast) {
    // The length is held between 0 and kMaxData, and null data counts as length 0.
    const int n = data ? std::clamp(length, 0, znet::kMaxData) : 0;
    server_.sendZNetCommand(InverterMac::fromValue(eui), cm1, cm2, par1, par2, n ? data : nullptr,
                            n, unicast);
}

int PanRadioSender::em250Command(uint64_t eui, uint16_t code) {
    return server_.putWifi_EM250_Command(InverterMac::fromValue(eui), code);
}

int PanRadioSender::em250Packet(uint64_t eui, uint8_t cls, uint16_t code, uint8_t value,
                                const uint8_t* data, int length) {
    return server_.putWifi_EM250(InverterMac::fromValue(eui), cls, code, value, data, length);
}

int PanRadioSender::readInverterVid(uint64_t eui, uint8_t vid) {
    return server_.putWifi_ReadFromVID(InverterMac::fromValue(eui), vid);
}

// No address is passed here, unlike in the calls above.
int PanRadioSender::atCommand(std::string_view text) {
    return server_.putCom_AT_Cmd(text);
}

int PanRadioSender::bootloaderSwitch() {
    return server_.putCom_BB();
}

// The bytes bypass the server, so no frame is built around them here.
int PanRadioSender::writeRaw(const uint8_t* bytes, int length) {
    return port_.writeDirect(bytes, length);
}

bool PanRadioSender::portOpen() const {
    return port_.isOpen();
}

int PanRadioSender::portBaud() const {
    return port_.baud();
}

int PanRadioSender::setPortBaud(int baud) {
    return port_.setBaud(baud);
}

void PanRadioSender::coordinatorBooted() {
    server_.handlePacketPanBoot(0);
}

// The server is asked on every call and nothing is stored here, so the answer follows its current
// value.
uint64_t PanRadioSender::coordinatorEui() const {
    return server_.panEui();
}

} // namespace vel
