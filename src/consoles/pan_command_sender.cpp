/*
 * Hands the consoles' commands to the PAN server. Each call stores the server's result in last_,
 * replacing the one before, so lastResult() must be read before the next command is sent.
 */
#include "consoles/pan_command_sender.h"

#include <algorithm>

#include "firmware/znet_packet.h"
#include "pan/zpanserver.h"

namespace vel {

void PanCommandSender::readVid(const InverterMac& mac, uint8_t vid) {
    last_ = server_.putWifi_ReadFromVID(mac, vid);
}

void PanCommandSender::writeVid(const InverterMac& mac, uint8_t vid, std::string_view text) {
    last_ = server_.putWifi_WriteToVID(mac, vid, text);
}

void PanCommandSender::runCommand(const InverterMac& mac, uint16_t code, uint8_t value) {
    last_ = server_.putWifi_Command(mac, code, value, nullptr, 0);
}

void PanCommandSender::sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1,
                                uint16_t par2, const uint8_t* data, int length, bool unicast) {
    // Longer data is cut to what a frame carries.
    const int n = data ? std::clamp(length, 0, znet::kMaxData) : 0;
    // Null data or a negative length makes n 0, and the server then gets a null pointer with
    // length 0.
    last_ = server_.sendZNetCommand(InverterMac::fromValue(eui), cm1, cm2, par1, par2,
                                    n ? data : nullptr, n, unicast);
}

} // namespace vel
