#pragma once
// The texts of the main window's status labels, refreshed once a second.
// Built without any window so the headless status line says the same.
#include <array>
#include <string>

#include "base/clock.h"

namespace vel {

struct StatusTexts {
    LocalTime now;         // shown in the system's short date and time formats
    std::string ipAddr;    // "Ip-Adr[<first local IPv4 address>]"
    bool usbOpen = false;  // shown lime while the radio's port is open
    std::string usb;       // "USB COM-<n> <speed>" or "USB IDLE"
    std::string speed;     // "<baud / 1000>k" while open
    bool xmlFresh = false; // the Ethernet gateway answered lately
    std::string xml;       // "XML GATEWAY <address>" or "XML IDLE"
    bool listenConnected = false;
    std::string listen; // "<peer>:<port>" or "[Idle]"
    std::array<bool, 4> fwdConnected{};
    std::array<std::string, 4> fwd; // "[<connection>]" or "[Idle]"
    std::string power;              // "<kW> kW"
    std::string dayEnergy;          // "<kWh> kWh"
    std::string inverters;          // listed inverters
    bool mqttConnected = false;
    std::string mqtt; // the MQTT connection's state; "" while MQTT is off
};

// "115k" of 115200.
std::string speedText(int baud);
// The radio label: "USB COM-3 115k" while open, else "USB IDLE".
std::string usbStatusText(bool open, int port, int baud);
// "%.2f kW", "%.2f kWh".
std::string powerText(double kw);
std::string dayEnergyText(double kwh);

} // namespace vel
