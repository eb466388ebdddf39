/*
 * Turns an inverter's packets into stored values and display texts, and tells the table and the
 * owner when they change. A header packet goes through parse(), which ends in recompute(); a 2018
 * block frame goes through telem_2018_set(), which writes part of the header, keeps the block and
 * formats the list row itself. Between packets refreshSecond() compares the current inputs with
 * those of the last recompute() and does the full work just when they differ. Owner and table may
 * both be absent, and the methods test for that before using them.
 */
#include "inverter/inverter_record.h"

#include <cstring>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "inverter/block2018.h"
#include "inverter/inverter_table.h"
#include "inverter/record_owner.h"
#include "inverter/row_format.h"

namespace vel {
namespace {

constexpr std::size_t kTextField = 63; // the record's short texts hold 64 bytes

bool isFirmwareReadSecond(uint32_t secTimer) {
    switch (secTimer) {
    case 2:
    case 10:
    case 20:
    case 30:
    case 40:
        return true;
    default:
        return false;
    }
}

} // namespace

TInverterRecord::TInverterRecord(InverterMac m, uint32_t creationNumber) {
    clear();
    index = creationNumber;
    mac = m;
    header.serial = m.serial;
    header.umac = m.umac;
}

int32_t TInverterRecord::listPosition() const {
    return link_.table ? link_.table->positionOf(*this) : link_.storedPosition;
}

void TInverterRecord::clear() {
    packetCount = 0;
    secTimer = 0;
    listRow.clear();
    reportRow.clear();
}

void TInverterRecord::parse(const TBase64& b64) {
    parseHeader(b64);
    recompute();
}

void TInverterRecord::parseHeader(const TBase64& b64) {
    packet = b64;
    header = PacketHeader::parse(b64.bytes);
    std::memcpy(rawHeader, b64.bytes, PacketHeader::kSize);
}

// parseHeader() does not set mac, so the source must have been given the right one beforehand. For
// a record already in a table it must carry the same serial, because the table's index was keyed
// by it on append.
void TInverterRecord::copyFrom(const TInverterRecord& src, bool withRows) {
    header = src.header;
    packet = src.packet;
    mac = src.mac;
    if (withRows) {
        listRow = src.listRow;
        reportRow = src.reportRow;
    }
    notifyTable();
}

void TInverterRecord::recompute() {
    // Done first, so that the rows and temperatures below are made from the zeroed header.
    if (bootloaderMode) {
        header.acPower = 0;
        header.acFreq = 0;
        header.acVolt = 0;
        header.lifeW = 0;
        header.tempC = 0;
        runMinutesPart = 0;
        runHours = 0;
        dayEnergy.dayWh = 0;
    }
    // Positions count from 0 and the text from 1: position 4 with secTimer 12 gives "05.12".
    rTimerText = strf("%.2d.%d", int(listPosition() + 1), int(secTimer));
    refreshSecs = 0;
    tempC = header.tempC;
    // Integer arithmetic drops the fraction: 21 C gives 189 / 5 = 37, so 69 F.
    tempF = tempC * 9 / 5 + 32;
    runMinutesPart = header.up % 60;
    runHours = header.up / 60;
    model.split(firmwareText);
    formatHeaderRows(*this);
    // Has to follow the header rows, so that the block's values are what the list row ends up
    // with; the report row keeps the header's.
    if (count2018 != 0)
        format2018Row(*this, listRow);
    const auto rollover = static_cast<int32_t>(options().reportHeaderLines);
    vidTable.serialLog.headerRollover = rollover;
    vidTable.telemetryLog.headerRollover = rollover;
    rowsMadeOf_ = RowInputs::of(*this);
    // Formatting the rows just handed the link over.
    linkHanded_ = owner ? linkQuality(header.rssi) : -1;
    linkGeneration_ = owner ? owner->nodeListGeneration() : 0;
    notifyTable();
}

void TInverterRecord::recomputeAndShow() {
    recompute();
    if (owner)
        owner->repaintRow(listPosition());
}

void TInverterRecord::refreshSecond(const RowContext& context, int32_t row) {
    if (!rowsMadeOf_.matches(*this, context)) {
        recomputeAndShow();
        return;
    }
    // Nothing the rows are made of changed: what a recompute would change
    // is the R.Timer text, the report time and the day energy.
    rTimerText = rowTimerText(row + 1, secTimer);
    refreshSecs = 0;
    listRow.reportTime = context.reportTime;
    reportRow.reportTime = context.reportTime;
    const std::string day = twoDecimals(dayEnergy.dayWh);
    listRow.dayEnergy = day;
    reportRow.dayEnergy = day;
    // A link the node list already has from this record is not handed over
    // again until the list changes.
    const int link = linkQuality(header.rssi);
    if (owner && (link != linkHanded_ || owner->nodeListGeneration() != linkGeneration_)) {
        owner->setNodeLink(header.serial, link);
        linkHanded_ = link;
        linkGeneration_ = owner->nodeListGeneration();
    }
    notifyTable();
    if (owner)
        owner->repaintRow(row);
}

bool TInverterRecord::telem_2018_set(const uint8_t* frame, std::size_t len) {
    if (len < kFrame2018Size)
        return false;
    // The address goes into the header and not into mac, so serial() and the table's index are
    // unaffected.
    const InverterMac frameMac = InverterMac::fromBytes(frame);
    header.serial = frameMac.serial;
    header.umac = frameMac.umac;
    rssi2018 = static_cast<int16_t>(linkQuality(frame[16]));
    ++count2018;
    // The block starts at byte 18, and 18 + 64 = 82 is kFrame2018Size, so the length test above
    // covers this copy as well as byte 16.
    std::memcpy(block2018, frame + 18, kBlock2018Size);
    const Block2018 block{block2018};
    tempF = block.tempF();
    tempC = block.tempC();
    // The day energy and the site totals add up the header's AC power; an
    // inverter that reports only 2018 blocks would otherwise count as 0 W.
    header.acPower = static_cast<uint16_t>(block.acPower());
    format2018Row(*this, listRow);
    VEL_DEBUG(options().cfgDebugTelemNew, "telem_2018_set %s W=%s  V=%s", listRow.serial.c_str(),
              listRow.acWatts.c_str(), listRow.acVolts.c_str());
    notifyTable();
    return true;
}

void TInverterRecord::setHide(bool hide) {
    if (!owner)
        return;
    hidden = hide ? 1 : 0;
    // applyHidden() reads the flag just set and returns true only when the record came back into
    // the visible list, so hiding logs nothing.
    if (link_.table && link_.table->applyHidden(*this))
        debugLogAppend(filePrefix(__FILE__, __LINE__) + strf(" Add %u", unsigned(serial())));
}

void TInverterRecord::writeIni() {
    if (owner)
        owner->storeRecordInIni(*this);
    else
        VEL_DEBUG(true, "**** Warning Owner Null ***");
}

void TInverterRecord::setSourceIp(const std::string& text, uint32_t address) {
    sourceIpText = text.substr(0, kTextField);
    sourceIpNumber = address;
    notifyTable();
}

void TInverterRecord::rollDayEnergy(int32_t today) {
    if (dayEnergy.date != today) {
        // With no day set yet, the energy counted so far is kept and merely dated; for example,
        // date 0 with 5 Wh stays 5 Wh.
        if (dayEnergy.date != 0)
            dayEnergy.dayWh = 0;
        dayEnergy.date = today;
    }
}

void TInverterRecord::accumulateDayEnergy(int32_t today) {
    rollDayEnergy(today);
    // One second of watts as watt-hours: 1800 W adds 0.5. Calling this more or less often than
    // once a second would skew the day's total.
    dayEnergy.dayWh += header.acPower / 3600.0;
}

// An unanswered request is repeated at the next listed second, because firmwareText is still empty
// then. After second 40 no more are made until secTimer starts again.
bool TInverterRecord::autoReadFirmware() {
    // The second is tested first: it rules out nearly every record at once.
    if (!isFirmwareReadSecond(secTimer) || !owner || !options().pic24AutoReadVersion ||
        !firmwareText.empty())
        return false;
    owner->requestVidRead(*this, kFirmwareVid);
    return true;
}

std::string TInverterRecord::dump() const {
    std::string out = dateTimeStamp(dayFirstDates());
    out += strf(" TInverterRecord indx=%u", unsigned(index));
    out.append(kLogEol);
    out += headerDump(header);
    out.append(kLogEol);
    // These texts are as last formatted: after parseHeader() alone the header dump above shows the
    // new packet while they still show the earlier one.
    out += "Serial=" + reportRow.serial + strf(" Tran= %u", unsigned(packetCount)) +
           " AC-Power=" + reportRow.acWatts + " TempP24=" + reportRow.temperature +
           " AC=" + reportRow.frequency + " Volt=" + reportRow.acVolts +
           "Life-Kwh=" + reportRow.lifetime + "***" + reportRow.firmware;
    return out;
}

void TInverterRecord::notifyTable() {
    if (link_.table)
        link_.table->noteChanged(*this);
}

} // namespace vel
