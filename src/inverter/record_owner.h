#pragma once
// What a record asks of the server that owns it. The PAN server implements
// this; the record needs nothing else from it, and a record without an owner
// (the server's scratch record) simply skips these calls.
#include <cstdint>

namespace vel {

class TInverterRecord;

class RecordOwner {
  public:
    virtual ~RecordOwner() = default;
    // Sends a VID read to the inverter and marks the record's read pending.
    virtual void requestVidRead(TInverterRecord& record, uint8_t vid) = 0;
    // The record's texts changed: repaint its row of the inverter list.
    virtual void repaintRow(int32_t listPosition) = 0;
    // Hands the link quality to the inverter's entry in the radio node list.
    virtual void setNodeLink(uint32_t serial, int linkQuality) = 0;
    // Changes whenever the node list gains or loses a node or a node's link
    // is set from elsewhere: a record hands its unchanged link over again
    // only then.
    virtual uint64_t nodeListGeneration() const { return 0; }
    // Stores the record into its Inverters.ini entry (memory only).
    virtual void storeRecordInIni(TInverterRecord& record) = 0;
};

} // namespace vel
