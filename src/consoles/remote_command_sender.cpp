/*
 * Converts the tools' plain 64-bit EUIs to InverterMac and passes each request to the matching
 * call of the PAN server.
 */
#include "consoles/remote_command_sender.h"

#include <algorithm>

#include "pan/zpanserver.h"

namespace vel {

void PanRemoteSender::sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                               const uint8_t* data, int length, bool unicast) {
    // Null data forces a length of 0; otherwise the length is limited to 0 through kMaxData. With
    // nothing left, the server gets a null pointer.
    const int n = data ? std::clamp(length, 0, znet::kMaxData) : 0;
    server_.sendZNetCommand(InverterMac::fromValue(eui), cm1, cm2, par1, par2, n ? data : nullptr,
                            n, unicast);
}

void PanRemoteSender::radioPacket(uint64_t eui, uint8_t cls, uint16_t code, const uint8_t* data,
                                  int length) {
    server_.putWifi_EM250(InverterMac::fromValue(eui), cls, code, 0, data, length);
}

void PanRemoteSender::readInverterVid(uint64_t eui, uint8_t vid) {
    server_.putWifi_ReadFromVID(InverterMac::fromValue(eui), vid);
}

} // namespace vel
