#pragma once
// The parts of the program that the receive front end hands its lines and
// frames to. Each is a small interface the PAN server holds a pointer to; a
// pointer left empty means that part is not present, and the front end then
// simply does not call it.
#include <cstdint>
#include <string_view>

#include "inverter/record_list.h"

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

    // What the packet handlers and the once-a-second pass tell the console.
    // An 18-byte radio VID packet ("WS=" payload of a radio, not an inverter).
    virtual void em250VidPacket(const uint8_t* /*payload*/, int /*length*/) {}
    // An inverter VID read reply: the sender's serial number, VID and value.
    virtual void inverterVidReply(uint32_t /*serial*/, uint8_t /*vid*/,
                                  std::string_view /*value*/) {}
    // The USB radio (re)started: code 0 after a boot notice, 50 when the
    // coordinator's own heartbeat made its MAC known.
    virtual void bootNotice(int /*code*/) {}
    // The coordinator's MAC as loaded from the EuiPan setting.
    virtual void setPanEui(uint64_t /*eui*/) {}
    // True while the console runs a radio firmware transfer: version reads
    // must not get in its way.
    virtual bool transferBusy() const { return false; }
    // True while time-outs shorter than a second run (a transfer, a speed
    // change due): the poll step must then come every 10 ms.
    virtual bool wantsTick() const { return false; }
    // True while the console has set the port's speed for the radio's
    // bootloader: the once-a-second pass must not restore the configured one.
    virtual bool holdsPortSpeed() const { return false; }
    virtual void secondTick() {}
};

// The inverter engineering console's entry for ZNet frames.
class InverterConsoleLink {
  public:
    virtual ~InverterConsoleLink() = default;
    virtual void znetPacket(const uint8_t* payload, int length) = 0;

    // VID replies of an inverter: serial number, VID, value and its length
    // (a write acknowledgement passes the reply's size byte instead).
    virtual void vidReadReply(uint32_t /*serial*/, uint8_t /*vid*/, const char* /*value*/,
                              int /*length*/) {}
    virtual void vidWriteAck(uint32_t /*serial*/, uint8_t /*vid*/, const char* /*value*/,
                             int /*size*/) {}
    // A type-26 frame after it updated its inverter's record.
    virtual void telemetryFrame(const uint8_t* /*frame*/, int /*length*/) {}
    // The USB radio restarted.
    virtual void coordinatorBooted() {}
    virtual void secondTick() {}
    // True while time-outs shorter than a second run (an upgrade): the poll
    // step must then come every 10 ms, not only when input arrives.
    virtual bool wantsTick() const { return false; }
};

// The XModem upload to the USB radio: while it runs, its worker alone reads
// the serial port.
class XModemLink {
  public:
    virtual ~XModemLink() = default;
    virtual bool transferRunning() const = 0;
    virtual void secondTick() {}
};

// The connection of the IP site gateway, for commands sent back through it
// while no serial port is open.
class GatewayTxLink {
  public:
    virtual ~GatewayTxLink() = default;
    // The listening engine has an inbound connection up.
    virtual bool gatewayConnected() const = 0;
    // Queues bytes on that connection as one data event. 0 when queued;
    // otherwise the engine's refusal (1 no such connection or engine
    // inactive, 2 not connected, 5 not a data event).
    virtual int putTcp(const uint8_t* data, int length) = 0;
};

// The main window's inverter list, which keeps only a row count and asks for
// each row's texts when it paints it.
class PanWindowLink {
  public:
    virtual ~PanWindowLink() = default;
    virtual void setListCount(int count) = 0;
    virtual void invalidateRow(int row) = 0;
    // Rows a sort may have moved.
    virtual void invalidateRows(const RowSpan& span) = 0;
    // The whole list (after the hide switch changed what it shows).
    virtual void refreshList() = 0;
    // The radio node list gained a node (its window may show it at once).
    virtual void nodeListChanged() {}
};

struct PanLinks {
    TelemetryLink* telemetry = nullptr;
    HeartbeatLink* heartbeat = nullptr;
    KeepAliveLink* keepAlive = nullptr;
    ForwardLink* forward = nullptr;
    RadioConsoleLink* radioConsole = nullptr;
    InverterConsoleLink* inverterConsole = nullptr;
    XModemLink* xmodem = nullptr;
    GatewayTxLink* gateway = nullptr;
};

} // namespace vel
