#pragma once
// The radios of the PAN as VEL has heard them: the USB coordinator, the radio
// in each inverter, a broadcast entry and radios found in their bootloader.
// Kept apart from the inverter records: a radio can be known before its
// inverter has sent any telemetry.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "inverter/inverter_mac.h"

namespace vel {

using Mac = InverterMac;
class ZigbeeNodeList;

class TZigbeeETRX {
  public:
    enum Kind : int32_t { UsbGateway = 1, Inverter = 2, Broadcast = 3, Bootload = 4 };

    TZigbeeETRX(const Mac& mac, int32_t kind);

    uint32_t ageSecs = 0;
    Mac mac;
    int32_t kind = 0;
    char kindText[128] = "";
    char serialText[128] = "";
    char macText[128] = "";
    char ageText[32] = "";
    char versionText[32] = "";
    char linkText[32] = "";
    uint16_t versionNumber = 0;
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    int16_t linkQuality = 0;

    void setVersion(uint16_t major, uint16_t minor);
    void setLink(int16_t quality);
    void tickAge();

    // A radio answered an EBL query: a listed node gets version 0.0 and the
    // link quality; an unknown one is added in its bootloader.
    static void ebl_query_ack(ZigbeeNodeList& nodes, const Mac& mac, uint8_t rawLink);
};

// What the node list asks of the rest of the program.
class NodeListLinks {
  public:
    virtual ~NodeListLinks() = default;
    // The radio console is busy with a firmware transfer.
    virtual bool radioConsoleBusy() const { return false; }
    // Sends EM250 command 'r' (114) for VID 7 to the node.
    virtual void requestRadioVersion(const TZigbeeETRX&) {}
    // The node list window should show the list again.
    virtual void nodeListChanged() {}
};

class ZigbeeNodeList {
  public:
    explicit ZigbeeNodeList(NodeListLinks* links = nullptr) : links_(links) {}
    void setLinks(NodeListLinks* links) { links_ = links; }

    const std::vector<std::unique_ptr<TZigbeeETRX>>& nodes() const { return nodeList_; }
    const std::vector<TZigbeeETRX*>& updateCandidates() const { return updateCandidates_; }
    const TZigbeeETRX* updateTarget() const { return updateTarget_; }
    // Changes whenever a node comes or goes or gets its link from a reply.
    uint64_t generation() const { return generation_; }

    // Appends the node unless one with its MAC is listed; returns the listed node.
    TZigbeeETRX* addNode(std::unique_ptr<TZigbeeETRX> node);
    // Asks the node for its radio firmware version when that is allowed.
    bool readNodeVersion(const TZigbeeETRX& node);

    TZigbeeETRX* findNode(const Mac& mac) const;
    TZigbeeETRX* findNodeBySerial(uint32_t serial) const;
    void setNodeLink(uint32_t serial, int16_t quality);
    void setNodeVersion(const Mac& mac, uint16_t major, uint16_t minor, int16_t quality);
    void setNodeVersionByMac(const Mac& mac, uint16_t major, uint16_t minor);

    // Once a second: broadcast entry, ages, purge by the Zigbee Purge option.
    void nodeTick();
    int selectUpdateCandidates();
    void removeNode(const TZigbeeETRX* node);
    void clearNodes();
    // Orders the list by serial text (the C library's collation, stable),
    // the order the node list window shows and every walk then sees.
    void sortBySerialText();

    // "EM250 [Inverter    ]  Serial=... Mac=..." numbered lines.
    std::string dump(bool sayEmpty) const;
    std::string candidatesDump() const;

  private:
    // Takes every node the predicate picks out of the lists in one sweep.
    template <typename Pick> void removeWhere(Pick pick);
    void indexNode(TZigbeeETRX* node);
    void unindexNode(const TZigbeeETRX* node);

    NodeListLinks* links_;
    std::vector<std::unique_ptr<TZigbeeETRX>> nodeList_;
    // Every line and every record's refresh looks its radio up: a site of
    // thousands of radios cannot afford a walk of the list each time. The
    // serial index points at the first node in list order with that low half.
    std::unordered_map<uint64_t, TZigbeeETRX*> byMac_;
    std::unordered_map<uint32_t, TZigbeeETRX*> bySerial_;
    uint64_t generation_ = 1;
    std::vector<TZigbeeETRX*> updateCandidates_;
    TZigbeeETRX* updateTarget_ = nullptr;
};

} // namespace vel
