// Inverter packets: "WS=" lines (telemetry and the replies to commands) and
// the 2018 telemetry of type-26 ZNet frames. Each finds or creates the
// inverter's record, updates it and shows it in the list.
#include <cstring>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "inverter/inverter_ini.h"
#include "inverter/row_format.h"
#include "pan/zpanserver.h"

namespace vel {
namespace {

// Sizes here count the decoded bytes in rx_.b64. The radio VID size is matched exactly, while the
// telemetry size is a lower bound: 38 bytes are too few, 39 pass.
constexpr uint32_t kRadioVidPacketSize = 18;
constexpr uint32_t kMinTelemetrySize = 39;
constexpr uint32_t kMinReportedSerial = 100;
constexpr int kDumpLineLength = 16;
// A reply's data starts at this byte of the decoded packet, so a 30-byte reply carries 9 data
// bytes.
constexpr std::size_t kDataOffset = 21;
constexpr uint8_t kCmdTelemetry = '0';
constexpr uint8_t kCmdRead = 'R';
constexpr uint8_t kCmdWrite = 'W';
constexpr uint8_t kCmdUpgrade = 'c';
constexpr uint8_t kUpgradeMark = 'U';

bool panDebug() {
    return options().panServerDebug != 0;
}

// Date, time and the writer's source position: the first line of a log entry.
std::string logEntryStart(const char* file, int line) {
    return dateTimeStamp(dayFirstDates()) + filePrefix(file, line) + std::string(kLogEol);
}

} // namespace

bool ZPanServer::hiddenInIni(uint32_t serial) const {
    return server_.iniManager && server_.iniManager->isHiddenInIni(serial, table_.hideMode());
}

// Expects rx_.rxHeader and rx_.b64 to hold the packet already. The serial is tested first, so a
// packet with a bad one neither counts nor restarts the idle time. After that the size decides
// before the command does: radio VID packets leave early, telemetry goes to telemetry(), and what
// remains is treated as a reply to a command.
void ZPanServer::handlePacketWS() {
    const PacketHeader& h = rx_.rxHeader;
    if (!isValidSerial(h.serial)) {
        VEL_DEBUG(panDebug(), "Ignoring bad mac");
        return;
    }
    if (links_.radioConsole)
        links_.radioConsole->bootloaderText(0, {});
    ++wsCnt_;
    wsIdleSecs_ = 0;
    handleAlerts();
    VEL_DEBUG(panDebug(), "handlePacketWS() b64.size=%u", unsigned(rx_.b64.size));
    if (options().inPackets)
        logWsPacket();

    const InverterMac mac{h.serial, h.umac};
    // The radio is listed before the packet is sorted by size or command, so a packet that gets no
    // inverter record still makes its radio known. Radios of hidden inverters are not added here.
    if (server_.nodes && !server_.nodes->findNode(mac) && !hiddenInIni(h.serial))
        server_.nodes->addNode(std::make_unique<TZigbeeETRX>(mac, TZigbeeETRX::Inverter));

    // This test must come before the reply code: 18 bytes end before kDataOffset, so such a packet
    // has no data field to read.
    if (rx_.b64.size == kRadioVidPacketSize) {
        VEL_DEBUG(panDebug(), "EM250 VID packet");
        handlePacket_EM250(rx_.b64.bytes, static_cast<int>(rx_.b64.size));
        return;
    }
    if (h.serial == 0 || h.umac == 0) {
        VEL_DEBUG(panDebug(), "Warning serial=%u umac=%u", unsigned(h.serial), unsigned(h.umac));
        return;
    }
    if (h.cmd == kCmdTelemetry) {
        telemetry();
        return;
    }

    // A reply: its inverter gets a record first, so no reply is lost for
    // want of one.
    TInverterRecord* found = table_.findRecord(h.serial);
    if (!found) {
        VEL_DEBUG(panDebug(), "Adding ... %u", unsigned(h.serial));
        found = &addReplyRecord(mac);
    } else if (found->bootloaderMode) {
        found->bootloaderMode = 0;
    }
    TInverterRecord& record = *found;
    storeSourceIp(record);
    // handlePacket_Pic24_Upgrade reads its size byte from this copy, so the copy must be made
    // before the switch.
    std::memcpy(record.rawHeader, rx_.b64.bytes, PacketHeader::kSize);
    const uint8_t* data = rx_.b64.bytes + kDataOffset;
    VEL_DEBUG(panDebug(), "handlePacketWS() cmd=0x%x %d size=%d 1=%d 2=%d 3=%d 4=%d", h.cmd, h.cmd,
              h.size, int(int8_t(data[0])), int(int8_t(data[1])), int(int8_t(data[2])),
              int(int8_t(data[3])));

    switch (h.cmd) {
    case kCmdRead:
        handlePacketWS_ReadFromVID(record);
        break;
    case kCmdWrite: {
        // The value is text; at most what the decoded packet holds is shown.
        const std::size_t n = rx_.b64.size > kDataOffset ? rx_.b64.size - kDataOffset : 0;
        VEL_DEBUG(panDebug(), "VID RESPONSE %c [%.*s] sz:%d", h.cmd, int(n),
                  reinterpret_cast<const char*>(data), h.size);
        handlePacketWS_WriteVIDResponse(record);
        break;
    }
    case kCmdUpgrade:
        if (data[0] == kUpgradeMark)
            handlePacket_Pic24_Upgrade(record);
        break;
    default:
        break;
    }
}

// The caller owns the result until addRecord moves it into the table; packet data is filled in
// between, while the record is still unlisted.
std::unique_ptr<TInverterRecord> ZPanServer::newRecord(const InverterMac& mac) {
    auto created = std::make_unique<TInverterRecord>(mac, table_.nextRecordIndex());
    created->owner = this;
    return created;
}

// Applies the ini entry before appending, because the hidden state it can set decides whether the
// table lists the record. The telemetry paths copy packet data in first, so ini settings land on
// top of it. The returned reference is to the record the table now owns; the caller's pointer is
// empty after the move.
TInverterRecord& ZPanServer::addRecord(std::unique_ptr<TInverterRecord> created,
                                       bool listEvenIfHidden) {
    if (server_.iniManager)
        server_.iniManager->applyIniToRecord(*created);
    created->packetCount = 1;
    created->refreshSecs = 0;
    ++panCounters_.recordsAdded;
    return table_.append(std::move(created), listEvenIfHidden);
}

TInverterRecord& ZPanServer::addReplyRecord(const InverterMac& mac) {
    TInverterRecord& record = addRecord(newRecord(mac));
    if (!record.hidden)
        debugLogAppend(filePrefix(__FILE__, __LINE__) + strf(" Add %u", unsigned(record.serial())));
    return record;
}

void ZPanServer::storeSourceIp(TInverterRecord& record) {
    if (rx_.packetSource != kSourceIp)
        return;
    // Byte 0 is the last octet: read little-endian, the address sorts in
    // dotted order.
    const uint8_t* ip = rx_.sourceIp;
    // Source bytes 4, 3, 2, 1 give 0x01020304. The casts come before the shifts because a byte of
    // 128 or more shifted by 24 would not fit a signed int.
    const uint32_t address =
        uint32_t(ip[0]) | uint32_t(ip[1]) << 8 | uint32_t(ip[2]) << 16 | uint32_t(ip[3]) << 24;
    record.setSourceIp(rx_.sourceIpText, address);
}

// The sort runs even without a window, so the table's order does not depend on one. The record's
// own row is repainted even if nothing moved, since its values have changed, and its position is
// read after the sort, which may have moved it.
void ZPanServer::showSorted(TInverterRecord& record) {
    const RowSpan moved = table_.sortList();
    if (!server_.window)
        return;
    if (!moved.empty())
        server_.window->invalidateRows(moved);
    server_.window->invalidateRow(record.listPosition());
}

void ZPanServer::showAdded(TInverterRecord& record) {
    const RowSpan moved = table_.sortList();
    if (!server_.window)
        return;
    server_.window->setListCount(static_cast<int>(table_.shownCount()));
    if (!moved.empty())
        server_.window->invalidateRows(moved);
    server_.window->invalidateRow(record.listPosition());
}

// With the inPackets option on, a telemetry packet of full size gives two entries in the same log:
// its raw bytes and header here, then the decoded record from telemetry().
void ZPanServer::logWsPacket() const {
    std::string text = logEntryStart(__FILE__, __LINE__);
    text += rx_.b64.summary();
    text += kLogEol;
    text += rx_.b64.dump(kDumpLineLength);
    text += headerDump(rx_.rxHeader);
    text += kLogEol;
    appendLog({"Log", "USB"}, "VEL-Packet-WS.LOG", text);
}

// Works from scratch_, which must already hold the parsed packet. A packet that is too short
// touches no record and is logged only with logPacketError set.
void ZPanServer::telemetry() {
    const uint32_t size = rx_.b64.size;
    if (size < kMinTelemetrySize) {
        if (options().logPacketError) {
            std::string text = logEntryStart(__FILE__, __LINE__);
            text += "WS=" + std::string(rx_.b64Text) + std::string(kLogEol);
            text += strf("Serial=%u", unsigned(scratch_.header.serial)) + std::string(kLogEol);
            text += strf("Unexpected packet size=%u [%s]", unsigned(size), rx_.b64Text);
            text += kLogEol;
            appendLog({"Log", "USB"}, "VEL-Packet-Unknown.log", text);
        }
        return;
    }
    if (options().inPackets) {
        std::string text = logEntryStart(__FILE__, __LINE__);
        text += rx_.b64.summary();
        text += kLogEol;
        scratch_.recompute(); // its texts are only derived for this log
        text += scratch_.dump();
        text += kLogEol;
        appendLog({"Log", "USB"}, "VEL-Packet-WS.LOG", text);
    }
    if (scratch_.header.serial > kMinReportedSerial)
        reportChannel();
}

// Copies the packet from the scratch record into the table's record for its serial, creating one
// on first contact. The scratch record itself stays outside the table.
void ZPanServer::reportChannel() {
    VEL_DEBUG(panDebug(), "updateRec() %u %s", unsigned(scratch_.header.serial),
              dateTimeStamp(dayFirstDates()).c_str());
    ++panCounters_.telemetryPackets;
    scratch_.mac = InverterMac{rx_.rxHeader.serial, rx_.rxHeader.umac};

    if (TInverterRecord* found = table_.findRecord(scratch_.mac.serial)) {
        TInverterRecord& record = *found;
        record.owner = this;
        VEL_DEBUG(panDebug(), "%u  reset secTimer=%u", unsigned(record.serial()),
                  unsigned(record.secTimer));
        record.secTimer = 0;
        storeSourceIp(record);
        record.bootloaderMode = 0;
        record.copyFrom(scratch_, false);
        // Telemetry just after midnight goes into the new day's log with the
        // new day's energy, not yesterday's, even before the next pass.
        record.rollDayEnergy(julianDay(clock().now()));
        // Texts are derived after the copy and the day roll so that they show the new values, and
        // before the log is written.
        record.recompute();
        // Logging comes before the hidden test, so a hidden inverter is still logged but not
        // sorted or repainted.
        telemetryLogs_.logTelemetry(record);
        if (record.hidden)
            return;
        showSorted(record);
        return;
    }

    auto created = newRecord(scratch_.mac);
    // The scratch record carries only the header; the new record derives
    // its own texts, as the scratch record's would have been.
    created->copyFrom(scratch_, false);
    created->recompute();
    TInverterRecord& record = addRecord(std::move(created));
    storeSourceIp(record);
    if (!record.hidden)
        debugLogAppend(filePrefix(__FILE__, __LINE__) + strf(" Add %u", unsigned(record.serial())));
    showAdded(record);
    telemetryLogs_.logTelemetry(record);
}

// The frame starts with the MAC. A bad serial goes to the bad-MAC handler even when
// telem2018Filter is set; the filter then drops the frame before its length is judged, so a short
// frame is counted here only while the filter is off.
void ZPanServer::handlePacket_Telemetry(const uint8_t* frame, int length) {
    const InverterMac mac = InverterMac::fromBytes(frame);
    if (!isValidSerial(mac.serial)) {
        handlePacket_bad_mac_packets(frame, length);
        return;
    }
    if (options().telem2018Filter)
        return;
    // The 2018 block runs to byte 81; a cut frame would create or change a
    // record with nothing in it.
    if (length < static_cast<int>(TInverterRecord::kFrame2018Size)) {
        ++panCounters_.framesTooShort;
        VEL_DEBUG(panDebug(), "handlePacket_Telemetry size=%d too short", length);
        return;
    }
    const auto size = static_cast<std::size_t>(length);

    TInverterRecord* record = table_.findRecord(mac.serial);
    if (record) {
        record->secTimer = 0;
        record->bootloaderMode = 0;
        record->telem_2018_set(frame, size);
        if (!record->hidden)
            showSorted(*record);
    } else {
        VEL_DEBUG(panDebug(), "Adding ... %u", unsigned(mac.serial));
        auto created = newRecord(mac);
        created->telem_2018_set(frame, size);
        // The Inverters.ini entry decides whether the record is listed.
        record = &addRecord(std::move(created));
        showAdded(*record);
        VEL_DEBUG(panDebug(), "Add nrec= %zu", table_.shownCount());
    }
    if (links_.inverterConsole)
        links_.inverterConsole->telemetryFrame(frame, length);
    // Both branches leave record set, so an accepted frame reaches the console and the log whether
    // or not its inverter is hidden.
    telemetryLogs_.logTelemetry2018(*record);
}

void ZPanServer::handlePacket_EM250(const uint8_t* payload, int length) {
    VEL_DEBUG(panDebug(), "handlePacket_EM250");
    if (links_.radioConsole)
        links_.radioConsole->em250VidPacket(payload, length);
}

// Must follow the header copy in handlePacketWS, which the size byte tested here comes from. With
// debugging on, size 2 is reported and size 3 is not.
void ZPanServer::handlePacket_Pic24_Upgrade(TInverterRecord& record) {
    // The upgrade itself runs on ZNet frames; this reply is only checked.
    constexpr uint8_t kMinSize = 3;
    const uint8_t size = record.rawHeader[18];
    if (size < kMinSize && panDebug()) {
        debugLogAppend("");
        debugLogAppend(strf("error too small  size=%u", unsigned(size)) + std::string(kLogEol));
    }
}

} // namespace vel
