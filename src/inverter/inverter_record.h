#pragma once
// Everything kept about one inverter: its identity, the last packet header,
// the values derived from it, the decoded state and alarm words, firmware and
// model text, its bootloader state and two rows of display texts (one for the
// inverter list, one for logs and reports).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "codec/base64.h"
#include "inverter/display_row.h"
#include "inverter/inverter_mac.h"
#include "inverter/log_control_block.h"
#include "inverter/model_text.h"
#include "inverter/packet_header.h"
#include "inverter/row_inputs.h"
#include "inverter/table_link.h"

namespace vel {

class RecordOwner;

struct DayEnergy {
    int32_t date = 0;         // Julian day the energy belongs to (0: not set yet)
    int32_t restoredDate = 0; // day of the Inverters.ini value it was restored from
    double dayWh = 0;         // today's AC energy, watt-hours
};

// A VID request sent to the inverter and not yet answered.
struct PendingVid {
    uint16_t pending = 0;
    uint16_t vid = 0;
    uint8_t data[256] = {};

    void clear() { *this = PendingVid{}; }
};

// VID values read from the inverter, and the state of its two log streams.
struct VidTable {
    std::map<uint8_t, std::string> values;
    std::string trailer; // appended to its log lines; normally empty
    TLogControlBlock serialLog;
    TLogControlBlock telemetryLog;

    void clear() { *this = VidTable{}; }
};

class TInverterRecord {
  public:
    static constexpr std::size_t kBlock2018Size = 64;
    static constexpr std::size_t kFrame2018Size = 82; // type-26 frame up to the block's end
    static constexpr uint8_t kFirmwareVid = '6';

    // A record for the radio of this MAC; `index` is its creation number.
    TInverterRecord(InverterMac mac, uint32_t index);
    ~TInverterRecord() = default;
    TInverterRecord(const TInverterRecord&) = delete;
    TInverterRecord& operator=(const TInverterRecord&) = delete;

    uint32_t index = 0;
    uint32_t secTimer = 0;    // seconds since the last packet
    uint32_t refreshSecs = 0; // seconds since the last recompute
    int32_t hidden = 0;
    uint32_t packetCount = 0;
    std::string rTimerText;
    DisplayRow listRow;
    DisplayRow reportRow;
    int32_t tempF = 0;
    int32_t tempC = 0;
    uint32_t runMinutesPart = 0;
    uint32_t runHours = 0;
    std::string firmwareText;     // VID '6' text, or "BL x.y" in the bootloader
    std::string bootIdleText;     // "Bootload Idle  %d%c%ds"
    std::string bootIdleSecsText; // "%d%c%ds"
    std::string sourceIpText;     // IP gateway the last packet came through
    uint32_t sourceIpNumber = 0;
    ModelText model;
    PacketHeader header;
    DayEnergy dayEnergy;
    uint8_t block2018[kBlock2018Size] = {};
    int16_t rssi2018 = 0;
    int32_t count2018 = 0;
    int32_t telemLog = 0;
    RecordOwner* owner = nullptr;
    InverterMac mac;
    VidTable vidTable;
    int32_t bootloaderMode = 0;
    std::string name; // from Inverters.ini or the inverter console
    // Large and seldom used: kept behind the fields the once-a-second pass
    // touches for every record, so those share fewer cache lines.
    uint8_t rawHeader[PacketHeader::kSize] = {};
    TBase64 packet;
    PendingVid vidRead;
    PendingVid vidWrite;

    uint32_t serial() const { return mac.serial; }

    // Row of the record in the shown list after the last sort.
    int32_t listPosition() const;

    // packetCount, secTimer and both display rows back to zero.
    void clear();
    // Takes a decoded packet: header (big-endian fields swapped), rows, raw header.
    void parse(const TBase64& b64);
    // The same without deriving the display texts: the receive path parses
    // every line into a scratch record and only needs its header.
    void parseHeader(const TBase64& b64);
    // Header, packet and MAC of a freshly parsed record; display rows only
    // when asked (for a record just created).
    void copyFrom(const TInverterRecord& src, bool withRows);
    // Derives the values and texts from the header (and the 2018 block).
    void recompute();
    // recompute, then repaint the record's list row through its owner.
    void recomputeAndShow();
    // The once-a-second refresh of the rows: a recompute when anything they
    // are made of changed since the last one, otherwise only the texts that
    // move with time (R.Timer, report time, day energy), which come out the
    // same as a recompute would make them. `reportTime` is the pass's report
    // time text. Then the row is repainted through the owner. `row` is the
    // record's row in the shown list, which the caller walks in order (a
    // search of the sorted list per record would cost more than the rest).
    void refreshSecond(const RowContext& context, int32_t row);
    // Takes a type-26 frame (at least kFrame2018Size bytes; shorter frames
    // are ignored and false returned).
    bool telem_2018_set(const uint8_t* frame, std::size_t len);
    // Hides or shows the record in the table it belongs to (needs an owner).
    void setHide(bool hide);
    // Stores the record into its Inverters.ini entry through its owner.
    void writeIni();
    void setSourceIp(const std::string& text, uint32_t address);
    // Energy dated another day is yesterday's: an inverter that reports
    // through midnight starts the new day from zero instead of carrying it
    // over. Done by the first event of the new day, telemetry or the pass.
    void rollDayEnergy(int32_t today);
    // Once a second while the inverter is not purged: today's energy grows by
    // one second of the current AC power (after rolling the day over).
    void accumulateDayEnergy(int32_t today);
    // Once a second: asks for the firmware text while it is unknown, at
    // secTimer 2, 10, 20, 30 and 40. True when a read was requested.
    bool autoReadFirmware();
    // Date, creation number, header dump and the report row's main texts.
    std::string dump() const;

    // The table's bookkeeping; only InverterTable and its lists use it.
    TableLink& tableLink() { return link_; }
    const TableLink& tableLink() const { return link_; }

  private:
    void notifyTable();

    TableLink link_;
    RowInputs rowsMadeOf_; // what the rows were last recomputed from
    int linkHanded_ = -1;  // link quality last handed to the node list
    uint64_t linkGeneration_ = 0;
};

} // namespace vel
