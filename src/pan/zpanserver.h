#pragma once
// The PAN packet server: reads the USB radio and the site gateways, checks
// and decodes their packets and hands them to the parts that use them.
#include <cstdint>
#include <string_view>

#include "pan/pan_links.h"
#include "pan/pan_rx_state.h"
#include "pan/rx_framer.h"
#include "serial/radio_port.h"

namespace vel {

class ZPanServer : private FramerSink {
  public:
    static constexpr int kSourceSerial = 0;
    static constexpr int kSourceIp = 1;

    explicit ZPanServer(RadioPort& port);
    ~ZPanServer() override = default;
    ZPanServer(const ZPanServer&) = delete;
    ZPanServer& operator=(const ZPanServer&) = delete;

    // The parts the server hands its packets to (empty: not present).
    PanLinks& links() { return links_; }

    // ---- Receive front end -------------------------------------------------
    // Serial input (rx_serial.cpp)
    void pollSerial();
    void rxSerialByte(uint8_t b) { framer_.rxSerialByte(b); }

    // One text line from the serial port (source 0) or the IP gateway stream
    // (source 1) (rx_line.cpp).
    void handlePacket(int source, const char* line, int length);
    int isPacket_ember_USB_Bootloader(std::string_view line) const;

    // Gateway input (rx_gateway.cpp): one data event of the inbound TCP
    // engine (source address bytes as the event gives them), and one line of
    // the Ethernet gateway poller.
    void handlePacketIp(const uint8_t source[4], const uint8_t* data, int length);
    void handlePacketXml(std::string_view line);

    // One ZNet frame payload, checksum removed (rx_znet.cpp).
    void handle_SerialData_packet_protocol(const uint8_t* frame, int length);

    // The debug settings' "Debug RX Hex dump" box (not stored in VEL.INI).
    void setRxHexDump(bool on) { rxHexDump_ = on; }

    const PanRxState& rx() const { return rx_; }
    RxCounters rxCounters() const;
    const RxFramer& framer() const { return framer_; }

  private:
    void onTextLine(const char* line, int length) override;
    void onZNetFrame(const uint8_t* payload, int length) override;

    // Line handling steps shared by the serial, IP and Ethernet inputs.
    bool handleTextKinds(std::string_view line, std::string_view body);
    std::size_t cutPanSerial(std::string_view body);
    void crcError(const char* line, int length, std::string_view body, int rx, int calc);
    void decodeBody(std::string_view body);
    void parseCurrentPacket();
    void logRxPacket() const;
    void dispatchPacket(bool heartbeat);
    void dispatchZNet(const uint8_t* payload, int length);
    void ipLineComplete();

    RadioPort& port_;
    PanLinks links_;
    RxFramer framer_{*this};
    PanRxState rx_;
    RxCounters counters_;
    bool rxHexDump_ = false;
    int pollBusy_ = 0; // a handler may run a nested event loop: no re-entry

    static constexpr int kReadChunk = 64;
    static constexpr int kReadsPerPoll = 4;
    uint8_t serialReadBuf[1024] = {};
    // handlePacket's copy of its line (at most 300 characters), NUL-terminated.
    char lineBuf_[304] = {};
    // Old-layout frames are dispatched from a 100-byte copy.
    uint8_t znetWork_[100] = {};
};

} // namespace vel
