#pragma once
// The PAN packet server: reads the USB radio and the site gateways, checks
// and decodes their packets, keeps the table of inverter records they
// describe, sends commands back, and runs the once-a-second housekeeping
// (port presence, purge of silent inverters, day energy, totals, node ages).
//
// Set-up: construct with the radio port, then setLinks once with the main
// window, the Inverters.ini manager, the program's radio node list and the
// sound output (each may be absent). The server handles its own telemetry,
// heartbeat and keep-alive links unless a test replaces them in links().
// Main thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "codec/base64.h"
#include "inverter/inverter_record.h"
#include "inverter/inverter_table.h"
#include "inverter/record_owner.h"
#include "inverter/site_totals.h"
#include "inverter/telemetry_logs.h"
#include "pan/pan_links.h"
#include "pan/pan_rx_state.h"
#include "pan/rx_framer.h"
#include "pan/zigbee_nodes.h"
#include "serial/radio_port.h"

namespace vel {

class TInverterIniManager;
namespace platform {
class SoundOutput;
}

// What a command sender did with its line or frame.
enum TxResult : int {
    kTxSent = 0, // written to the serial port or queued on the gateway connection
    // 1, 2 and 5 are the gateway connection's refusals, passed on as they are.
    kTxTooLong = 10,    // too long for the way it would go: nothing sent
    kTxNoRoute = 11,    // serial port closed and no live IP gateway
    kTxNotWritten = 12, // the port took nothing (an XModem upload owns it, or it failed)
};

// The way an outbound line takes: the serial port while it is open, else
// the IP gateway while its connection is up and it was heard within a minute.
enum class TxRoute { Serial, Gateway, None };

// What the server tells the rest of the program nothing about; kept for
// consoles and reports.
struct PanCounters {
    uint32_t telemetryPackets = 0; // telemetry packets that reached a record
    uint32_t recordsAdded = 0;
    uint32_t recordsPurged = 0;
    uint32_t framesTooShort = 0; // ZNet frames too short for their type
};

class ZPanServer : private FramerSink,
                   public TelemetryLink,
                   public HeartbeatLink,
                   public KeepAliveLink,
                   public RecordOwner,
                   public NodeListLinks {
  public:
    static constexpr int kSourceSerial = 0;
    static constexpr int kSourceIp = 1;
    static constexpr uint32_t kMinSerial = 100000000;
    static constexpr uint32_t kMaxSerial = 2100000000;

    struct ServerLinks {
        PanWindowLink* window = nullptr;
        TInverterIniManager* iniManager = nullptr;
        ZigbeeNodeList* nodes = nullptr; // program-wide; outlives the server
        platform::SoundOutput* sound = nullptr;
    };

    // A port the server also opens, checks and sets the speed of once a second.
    explicit ZPanServer(ManagedRadioPort& port);
    // A port that is only read and written (the housekeeping leaves it alone).
    explicit ZPanServer(RadioPort& port);
    ~ZPanServer() override;
    ZPanServer(const ZPanServer&) = delete;
    ZPanServer& operator=(const ZPanServer&) = delete;

    // Once, after construction. Points the node list's requests at this server.
    void setLinks(const ServerLinks& links);
    // Deletes every inverter record and closes the serial port.
    void close();

    // The parts the server hands its packets to (empty: not present).
    PanLinks& links() { return links_; }

    static bool isValidSerial(uint32_t serial) {
        return serial >= kMinSerial && serial <= kMaxSerial;
    }

    // ---- Receive front end -------------------------------------------------
    // Serial input (rx_serial.cpp). Each call makes the four reads a poll
    // always makes, then, while the port keeps filling the reads, reads on
    // until it is empty or the intake deadline has passed.
    void pollSerial();
    // The end of the current poll step's time for reading the port (the
    // largest time point: none, and a fixed number of further reads).
    void setIntakeDeadline(std::chrono::steady_clock::time_point deadline) {
        intakeDeadline_ = deadline;
    }
    // Bytes read from the serial port since start.
    uint64_t serialBytesRead() const { return serialBytesRead_; }
    // Whether the last poll stopped reading with the port still full (its
    // intake time ran out).
    bool serialBacklog() const { return serialBacklog_; }
    // The descriptor that becomes readable when the radio sends, while the
    // poll step is the port's reader (-1 otherwise: closed, or an upload's
    // worker owns the port).
    int serialWakeFd() const;
    // Some part linked in (a console, a transfer) has time-outs running that
    // the poll step checks: the step must run on its regular tick.
    bool wantsRegularPoll() const;
    void rxSerialByte(uint8_t b) { framer_.rxSerialByte(b); }

    // One text line from the serial port (source 0) or the IP gateway stream
    // (source 1) (rx_line.cpp).
    void handlePacket(int source, const char* line, int length);
    int isPacket_ember_USB_Bootloader(std::string_view line) const;

    // Gateway input (rx_gateway.cpp): one data event of the inbound TCP
    // engine (source address bytes as the event gives them), and one line of
    // the Ethernet gateway poller.
    // Each connection's bytes are assembled into lines of their own (conId),
    // so two gateways' chunks never splice into one line.
    void handlePacketIp(const uint8_t source[4], const uint8_t* data, int length,
                        uint16_t conId = 0);
    // The connection has ended: its unfinished line is dropped.
    void ipConnectionClosed(uint16_t conId);
    void handlePacketXml(std::string_view line);

    // One ZNet frame payload, checksum removed (rx_znet.cpp).
    void handle_SerialData_packet_protocol(const uint8_t* frame, int length);

    // The debug settings' "Debug RX Hex dump" box (not stored in VEL.INI).
    void setRxHexDump(bool on) { rxHexDump_ = on; }

    const PanRxState& rx() const { return rx_; }
    RxCounters rxCounters() const;
    const RxFramer& framer() const { return framer_; }

    // ---- Inverter packets (ws_telemetry.cpp) -------------------------------
    void handlePacketWS() override;
    void handlePacket_Telemetry(const uint8_t* frame, int length) override;
    void reportChannel();
    void handlePacket_EM250(const uint8_t* payload, int length);
    void handlePacket_Pic24_Upgrade(TInverterRecord& record);

    // ---- Heartbeats, coordinator boots, bad MACs (heartbeat.cpp) ------------
    void handlePacketWZ_HeartBeat() override;
    void handlePacketPanBoot(int flag) override;
    void handlePacket_bad_mac_packets(const uint8_t* frame, int length);

    // ---- Housekeeping (housekeeping.cpp) -----------------------------------
    void setConfigOptions();
    // The once-a-second pass.
    void secProc();
    void handleAlerts();
    void handle_Bootloader_KeepAlive(const uint8_t* frame, int length) override;
    void setHide(bool hide);
    // Purges, at the next pass, every shown record not heard in the last second.
    void requestPurge() { purgeNow_ = 1; }
    void simulate_inverters();

    // ---- Commands to the radio and inverters (tx_commands.cpp, tx_znet.cpp) -
    // Every sender returns a TxResult: 0 when its line or frame was written
    // to the serial port or queued on the IP gateway's connection.
    //
    // Nothing is written while an XModem upload owns the port. Returns what
    // the port wrote.
    int writeCom(const uint8_t* data, int length);
    // The one entry for every outbound "WS="/"AT=" line.
    int putCom_TxPacket(const char* line, int length);
    int putCom_TxPacketSerial(const char* line, int length);
    int putWifi_TxPacketTcp_Gateway(const char* line, int length);
    int writeTcp(const uint8_t* data, int length);
    int putWifi_ReadFromVID(const InverterMac& mac, uint8_t vid);
    // The text and its NUL, at most 64 bytes (a longer text loses its NUL).
    int putWifi_WriteToVID(const InverterMac& mac, uint8_t vid, std::string_view text);
    // An inverter command: class 'c', the code, the value byte and n data bytes.
    int putWifi_Command(const InverterMac& mac, uint16_t code, uint8_t value, const uint8_t* data,
                        int n);
    // A radio packet with the caller's class byte; at most 64 data bytes.
    int putWifi_EM250(const InverterMac& mac, uint8_t command, uint16_t code, uint8_t value,
                      const uint8_t* data, int length);
    int putWifi_EM250_Command(const InverterMac& mac, uint16_t code);
    int readVidPending(TInverterRecord& record, uint8_t vid);
    int putCom_AT_Cmd(std::string_view command);
    // A binary ZNet command frame to the USB radio (serial port only). With
    // `unicast` set, bit 7 of the type asks the radio to deliver it as a
    // unicast and report the delivery.
    int sendZNetCommand(const InverterMac& mac, uint8_t type, uint8_t subType, uint16_t param1,
                        uint16_t param2, const uint8_t* data, int n, bool unicast = false);
    int sendZNetCommandUnicast(const InverterMac& mac, uint8_t type, uint8_t subType,
                               uint16_t param1, uint16_t param2, const uint8_t* data, int n) {
        return sendZNetCommand(mac, type, subType, param1, param2, data, n, true);
    }
    // "BB" and CR straight to the port: the radio's inverter-firmware
    // bootloader mode.
    int putCom_BB();

    // ---- VID replies (vid_replies.cpp) -------------------------------------
    void handlePacketWS_ReadFromVID(TInverterRecord& record);
    void handlePacketWS_WriteVIDResponse(TInverterRecord& record);
    // The value of the last VID reply, NUL-terminated.
    const char* replyText() const { return replyBuf_; }

    // ---- State for the main window and consoles ----------------------------
    InverterTable& table() { return table_; }
    const InverterTable& table() const { return table_; }
    SiteTotals& siteTotals() { return totals_; }
    TelemetryLogs& telemetryLogs() { return telemetryLogs_; }
    const TInverterRecord& scratch() const { return scratch_; }
    const PanCounters& counters() const { return panCounters_; }
    uint32_t shownCount() const { return shownCount_; }
    uint32_t wzCnt() const { return wzCnt_; }
    uint32_t wzIdleSecs() const { return wzIdleSecs_; }
    uint32_t wsCnt() const { return wsCnt_; }
    uint32_t wsIdleSecs() const { return wsIdleSecs_; }
    uint32_t etrxBoot() const { return etrxBoot_; }
    uint64_t panEui() const { return panEui_; }
    uint32_t txBytesThisSecond() const { return txBytesThisSecond_; }
    int32_t radioAutoBoot() const { return radioAutoBoot_; }
    bool purgePending() const { return purgeNow_ != 0; }

    // ---- RecordOwner -------------------------------------------------------
    void requestVidRead(TInverterRecord& record, uint8_t vid) override;
    void repaintRow(int32_t listPosition) override;
    void setNodeLink(uint32_t serial, int linkQuality) override;
    uint64_t nodeListGeneration() const override;
    void storeRecordInIni(TInverterRecord& record) override;
    void storeRecordInIni(TInverterRecord& record, int32_t today);

    // ---- NodeListLinks -----------------------------------------------------
    bool radioConsoleBusy() const override;
    void requestRadioVersion(const TZigbeeETRX& node) override;
    void nodeListChanged() override;

  private:
    bool intakeTimeLeft(int extraReads) const;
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
    void switchIpLine(uint16_t conId);

    // Packet handling helpers (ws_telemetry.cpp).
    void telemetry();
    TInverterRecord& addReplyRecord(const InverterMac& mac);
    // A record for a newly heard inverter, owned by this server.
    std::unique_ptr<TInverterRecord> newRecord(const InverterMac& mac);
    // Applies its Inverters.ini entry, marks it new and adds it to the table.
    TInverterRecord& addRecord(std::unique_ptr<TInverterRecord> created,
                               bool listEvenIfHidden = false);
    void storeSourceIp(TInverterRecord& record);
    void showSorted(TInverterRecord& record);
    void showAdded(TInverterRecord& record);
    void logWsPacket() const;
    bool hiddenInIni(uint32_t serial) const;

    // Housekeeping helpers (housekeeping.cpp).
    void checkPort();
    void ageRecords(uint32_t limit);
    void refreshList();

    // A "WS=" packet of `length` bytes from txBuf_: encoded, CRC and CR
    // added, unless its line is too long for the way it would go.
    int sendWsPacket(int length, const char* sender);
    TxRoute txRoute() const;

    RadioPort& port_;
    ManagedRadioPort* managed_ = nullptr;
    PanLinks links_;
    ServerLinks server_;
    RxFramer framer_{*this};
    PanRxState rx_;
    RxCounters counters_;
    PanCounters panCounters_;
    bool rxHexDump_ = false;
    int pollBusy_ = 0; // a handler may run a nested event loop: no re-entry

    InverterTable table_;
    TInverterRecord scratch_; // parses each packet; never in the table
    TelemetryLogs telemetryLogs_;
    SiteTotals totals_;
    TBase64 txB64_; // outbound packets are encoded here, never in rx_.b64

    uint64_t panEui_ = 0;
    uint32_t etrxBoot_ = 0;
    int32_t radioAutoBoot_ = 0;
    bool configured_ = false; // setConfigOptions has run once
    uint32_t shownCount_ = 0;
    int32_t purgeNow_ = 0;
    uint32_t wzCnt_ = 0;
    uint32_t wzIdleSecs_ = 0;
    uint32_t wsCnt_ = 0;
    uint32_t wsIdleSecs_ = 0;
    uint32_t txBytesThisSecond_ = 0;

    static constexpr int kReadChunk = 64;
    static constexpr int kReadsPerPoll = 4;
    static constexpr int kExtraReadsWithoutDeadline = 16;
    std::chrono::steady_clock::time_point intakeDeadline_ =
        std::chrono::steady_clock::time_point::max();
    uint64_t serialBytesRead_ = 0;
    bool serialBacklog_ = false;
    uint8_t serialReadBuf[1024] = {};
    // handlePacket's copy of its line (at most 300 characters), NUL-terminated.
    char lineBuf_[304] = {};
    // Old-layout frames are dispatched from a 100-byte copy.
    uint8_t znetWork_[100] = {};
    // Outbound packet bytes and line; a packet is written before the next is built.
    uint8_t txBuf_[4096] = {};
    char txLine_[4096] = {};
    // The value of the last VID reply.
    char replyBuf_[260] = {};
    // Unfinished gateway lines of the connections other than the one whose
    // line is in rx_.ipLine.
    uint16_t ipLineConId_ = 0;
    std::unordered_map<uint16_t, std::string> ipPartial_;
};

} // namespace vel
