#pragma once
// The parts of the program that the receive front end hands its lines and
// frames to. Each is a small interface the PAN server holds a pointer to; a
// pointer left empty means that part is not present, and the front end then
// simply does not call it.
#include <cstdint>
#include <string_view>

namespace vel {

// Decoded inverter packets: "WS=" lines and type-26 ZNet frames. The line
// handler reads the current packet (b64, rxHeader, ...) from the server.
class TelemetryLink {
  public:
    virtual ~TelemetryLink() = default;
    virtual void handlePacketWS() = 0;
    virtual void handlePacket_Telemetry(const uint8_t* frame, int length) = 0;
};

// Radio heartbeats ("WZ=" lines) and the coordinator's boot notice.
class HeartbeatLink {
  public:
    virtual ~HeartbeatLink() = default;
    virtual void handlePacketWZ_HeartBeat() = 0;
    virtual void handlePacketPanBoot(int flag) = 0;
};

// Bootloader keep-alives of inverters (type-52 ZNet frames).
class KeepAliveLink {
  public:
    virtual ~KeepAliveLink() = default;
    virtual void handle_Bootloader_KeepAlive(const uint8_t* frame, int length) = 0;
};

// Forwarding of accepted "WS="/"WZ=" lines (prefix and base64 text, no CRC)
// to the remote TCP destinations.
class ForwardLink {
  public:
    virtual ~ForwardLink() = default;
    virtual void forwardPacket(std::string_view line) = 0;
};

// The radio engineering console's entries for what the USB radio says.
class RadioConsoleLink {
  public:
    virtual ~RadioConsoleLink() = default;
    // A line of the USB radio's bootloader (mode '1'), or PAN traffic (mode 0).
    virtual void bootloaderText(int mode, std::string_view text) = 0;
    virtual void atReply(std::string_view textAfterPrefix) = 0;
    virtual void blReply(std::string_view textAfterPrefix) = 0;
    virtual void eblText(std::string_view textAfterPrefix) = 0;
    virtual void diagnosticText(std::string_view textAfterPrefix) = 0;
    virtual void setFirmwareVersionText(std::string_view text) = 0;
    virtual void znetPacket(const uint8_t* payload, int length) = 0;
    // True while the console has asked the USB radio for its bootloader menu
    // and waits for it; a near-empty line then counts as bootloader output.
    virtual bool waitingForBootloaderOutput() const = 0;
};

// The inverter engineering console's entry for ZNet frames.
class InverterConsoleLink {
  public:
    virtual ~InverterConsoleLink() = default;
    virtual void znetPacket(const uint8_t* payload, int length) = 0;
};

// The XModem upload to the USB radio: while it runs, its worker alone reads
// the serial port.
class XModemLink {
  public:
    virtual ~XModemLink() = default;
    virtual bool transferRunning() const = 0;
};

struct PanLinks {
    TelemetryLink* telemetry = nullptr;
    HeartbeatLink* heartbeat = nullptr;
    KeepAliveLink* keepAlive = nullptr;
    ForwardLink* forward = nullptr;
    RadioConsoleLink* radioConsole = nullptr;
    InverterConsoleLink* inverterConsole = nullptr;
    XModemLink* xmodem = nullptr;
};

} // namespace vel
