/*
 * Loads and stores the debug boxes through one table, in which each row ties a check box to its
 * option by a pointer to member. Both functions walk the table by index, so position i of a
 * DebugForm belongs to row i, and a new option needs a row here but no change to either loop.
 */
#include "app/debug_config_form.h"

namespace vel {

// The row count must equal kDebugBoxCount: surplus rows do not compile, while missing ones would
// be filled with null pointers that the loops then use. Moving a row changes which form position
// it answers to; form[3], for example, is ipEvents.
const std::array<DebugBox, kDebugBoxCount> kDebugBoxes = {{
    {"CheckBoxDebug", " Debug Window", &Options::debug},
    {"CheckBox1GI", " Main form general info", &Options::genInfo},
    {"CheckBox2SC", " Source code line info", &Options::sourceCode},
    {"CheckBox3IE", " Main form IP events", &Options::ipEvents},
    {"CheckBox4TL", " TCP Listen", &Options::tcpLisDebug},
    {"CheckBox5TE", " TCP Establish", &Options::tcpEstDebug},
    {"CheckBox6LI", " Log inbound Packets to VEL-Rx.log", &Options::inPackets},
    {"CheckBox7LS", " Debug Log for each serial no", &Options::logSerialNumber},
    {"CheckBox8DL", " Delete all debug logs at startup", &Options::logDelStart},
    {"CheckBox9PE", " Packet error log", &Options::logPacketError},
    {"CheckBox10MD", " Main form debug", &Options::mainFormDebug},
    {"CheckBoxPanDebug", " Pan Server module debug", &Options::panServerDebug},
    {"ListRefresh", " Debug List Refresh", &Options::listRefreshDebug},
    {"ETRXPanDebug", " ETRX Pan firmware debug", &Options::etrxPanDebug},
    {"ComPort", " Com serial port debug", &Options::comPortDebug},
    {"CheckBoxB64", " Debug Base64 ", &Options::base64Debug},
    {"CheckBoxDebugWZ", " Debug WZ PAN packets", &Options::panWZDebug},
    {"CheckBoxPic24USBUtil", " Debug Pic24 USB Util", &Options::pic24UsbUtilDebugFlag},
    {"CheckBox_pic24_ota_debug", " Debug Pic24 OTA Console", &Options::pic24OtaDebug},
    {"em250_debug_clone", " Debug em250 clone", &Options::cfgCloneDebug},
    {"CheckBox_bad_mac", " Debug Bad Mac packets", &Options::cfgBadMacPackets},
    {"debug_unicast_ack", " Debug show unicast ack", &Options::cfgUnicastAck},
    {"debug_telem_new", " Debug Telemetry New", &Options::cfgDebugTelemNew},
}};

DebugForm loadDebugForm(const Options& o) {
    DebugForm form{};
    for (std::size_t i = 0; i < kDebugBoxes.size(); ++i)
        form[i] = o.*kDebugBoxes[i].option != 0;
    return form;
}

// Overwrites each option in the table with 1 or 0 and leaves the others in o alone.
void storeDebugForm(const DebugForm& form, Options& o) {
    for (std::size_t i = 0; i < kDebugBoxes.size(); ++i)
        o.*kDebugBoxes[i].option = form[i] ? 1 : 0;
}

} // namespace vel
