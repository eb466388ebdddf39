/*
 * Keeps the radios heard on the PAN in one owning list, with two hash indexes over it: by full MAC
 * and by serial, the MAC's low half. The indexes, the update candidates and the update target are
 * raw pointers to the listed nodes, so code that removes a node must drop those too. addNode
 * brings nodes in, replies fill in version and link quality, and nodeTick, meant to run once a
 * second, ages and purges them. selectUpdateCandidates picks the radios to update from that data
 * and asks for versions still unknown.
 */
#include "pan/zigbee_nodes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/debug.h"
#include "base/options.h"
#include "inverter/row_format.h"

namespace vel {

std::string macText(const InverterMac& mac) {
    return strf("%llx", static_cast<unsigned long long>(mac.value()));
}

namespace {
const char* kindName(int32_t kind) {
    switch (kind) {
    case TZigbeeETRX::UsbGateway:
        return "[USB Gateway]";
    case TZigbeeETRX::Inverter:
        return "[Inverter]";
    case TZigbeeETRX::Broadcast:
        return "[BROADCAST]";
    case TZigbeeETRX::Bootload:
        return "[BOOTLOAD]";
    default:
        return "[Unknown]";
    }
}

const char* dumpKindName(int32_t kind) {
    switch (kind) {
    case TZigbeeETRX::UsbGateway:
        return "EM250 [USB Gateway ]  ";
    case TZigbeeETRX::Inverter:
        return "EM250 [Inverter    ]  ";
    case TZigbeeETRX::Broadcast:
        return "EM250 [BROADCAST   ]  ";
    case TZigbeeETRX::Bootload:
        return "EM250 [BOOTLOAD    ]  ";
    default:
        return "EM250 [Unknown     ]  ";
    }
}

constexpr uint32_t kMinReadableSerial = 100000000;
constexpr uint32_t kPurgeDefaultSecs = 180;
constexpr int kVersionReadsPerPass = 2;
} // namespace

// The kind, serial and MAC texts are formatted once, here; changing kind or mac later would leave
// them stale.
TZigbeeETRX::TZigbeeETRX(const Mac& m, int32_t k) : mac(m), kind(k) {
    std::snprintf(kindText, sizeof kindText, "%s", kindName(kind));
    if (kind == Broadcast)
        std::snprintf(serialText, sizeof serialText, "[BROADCAST]");
    else
        std::snprintf(serialText, sizeof serialText, "%ld", static_cast<long>(mac.serial));
    std::snprintf(macText, sizeof macText, "%s", vel::macText(mac).c_str());
}

void TZigbeeETRX::setVersion(uint16_t major, uint16_t minor) {
    versionMajor = major;
    versionMinor = minor;
    // Version 2.5 becomes 205, the form selectUpdateCandidates compares, which keeps the order
    // while minor stays below 100. Zero stands for a version not yet known.
    versionNumber = static_cast<uint16_t>(major * 100 + minor);
    std::snprintf(versionText, sizeof versionText, "%d%c%d", major, '.', minor);
}

void TZigbeeETRX::setLink(int16_t quality) {
    linkQuality = quality;
    std::snprintf(linkText, sizeof linkText, "%2d", quality);
}

// 59 s reads 0.59, 61 s reads 1.1 and 125 s reads 2.5: the seconds get no leading zero.
void TZigbeeETRX::tickAge() {
    ++ageSecs;
    // Up to a full minute the age reads as seconds only, so 60 s shows 0.0.
    // Every node ages every second: formatted by hand, not through printf.
    const uint32_t minutes = ageSecs <= 60 ? 0 : ageSecs / 60;
    char* p = ageText;
    char* const end = ageText + sizeof ageText - 3;
    p = std::to_chars(p, end, minutes).ptr;
    *p++ = '.';
    p = std::to_chars(p, end, ageSecs % 60).ptr;
    *p++ = ' ';
    *p = '\0';
}

// Takes ownership. If the MAC is already listed, the node passed in is destroyed and the listed
// one stays unchanged, so callers must go on with the returned pointer.
TZigbeeETRX* ZigbeeNodeList::addNode(std::unique_ptr<TZigbeeETRX> node) {
    if (TZigbeeETRX* listed = findNode(node->mac))
        return listed;
    // Taken before the move empties node; it stays valid as the vector grows, since the vector
    // holds owners and the nodes themselves do not move.
    TZigbeeETRX* added = node.get();
    nodeList_.push_back(std::move(node));
    indexNode(added);
    if (links_)
        links_->nodeListChanged();
    if (options().zigbeeAutoReadVersion)
        readNodeVersion(*added);
    return added;
}

bool ZigbeeNodeList::readNodeVersion(const TZigbeeETRX& node) {
    if (!links_ || links_->radioConsoleBusy() || node.mac.serial <= kMinReadableSerial)
        return false;
    links_->requestRadioVersion(node);
    return true;
}

void ZigbeeNodeList::indexNode(TZigbeeETRX* node) {
    ++generation_;
    byMac_.emplace(node->mac.value(), node);
    bySerial_.emplace(node->mac.serial, node); // an earlier node keeps its place
}

// Must run while node is alive, because it reads the node's MAC. A serial entry that belongs to
// another node is left alone.
void ZigbeeNodeList::unindexNode(const TZigbeeETRX* node) {
    ++generation_;
    byMac_.erase(node->mac.value());
    auto it = bySerial_.find(node->mac.serial);
    if (it == bySerial_.end() || it->second != node)
        return;
    bySerial_.erase(it);
    // Another radio with the same low half (one in its bootloader, say) may
    // now be the first: rare, so a walk of the list is fine.
    for (const auto& n : nodeList_)
        if (n.get() != node && n->mac.serial == node->mac.serial) {
            bySerial_.emplace(n->mac.serial, n.get());
            break;
        }
}

TZigbeeETRX* ZigbeeNodeList::findNode(const Mac& mac) const {
    auto it = byMac_.find(mac.value());
    return it == byMac_.end() ? nullptr : it->second;
}

TZigbeeETRX* ZigbeeNodeList::findNodeBySerial(uint32_t serial) const {
    auto it = bySerial_.find(serial);
    return it == bySerial_.end() ? nullptr : it->second;
}

// The empty-text test covers a first quality of 0, which equals the initial linkQuality and would
// otherwise not be formatted.
void ZigbeeNodeList::setNodeLink(uint32_t serial, int16_t quality) {
    TZigbeeETRX* n = findNodeBySerial(serial);
    // Each record hands its link over every second; a value the node
    // already holds is not formatted again.
    if (n && (n->linkQuality != quality || n->linkText[0] == '\0'))
        n->setLink(quality);
}

void ZigbeeNodeList::setNodeVersion(const Mac& mac, uint16_t major, uint16_t minor,
                                    int16_t quality) {
    if (TZigbeeETRX* n = findNode(mac)) {
        n->setVersion(major, minor);
        n->setLink(quality);
        ++generation_;
    }
}

// Leaves link quality and generation_ alone, unlike setNodeVersion.
void ZigbeeNodeList::setNodeVersionByMac(const Mac& mac, uint16_t major, uint16_t minor) {
    if (TZigbeeETRX* n = findNode(mac))
        n->setVersion(major, minor);
}

// A listed node keeps its kind. Version 0.0 makes its version unknown again, so the next
// selectUpdateCandidates may ask for it instead of judging the old one.
void TZigbeeETRX::ebl_query_ack(ZigbeeNodeList& nodes, const Mac& mac, uint8_t rawLink) {
    const bool dbg = options().panServerDebug;
    VEL_DEBUG(dbg, " ebl_query_ack Serial:%u", mac.serial);
    const auto quality = static_cast<int16_t>(vel::linkQuality(rawLink));
    if (nodes.findNode(mac)) {
        nodes.setNodeVersion(mac, 0, 0, quality);
    } else {
        auto node = std::make_unique<TZigbeeETRX>(mac, TZigbeeETRX::Bootload);
        node->setLink(quality);
        nodes.addNode(std::move(node));
    }
    VEL_DEBUG(dbg, " ebl_query_ack Serial:%u", mac.serial);
}

void ZigbeeNodeList::nodeTick() {
    if (nodeList_.empty())
        addNode(std::make_unique<TZigbeeETRX>(Mac{0xFFFFFFFF, 0xFFFFFFFF}, TZigbeeETRX::Broadcast));
    for (auto& n : nodeList_)
        n->tickAge();
    // 0 turns purging off, 1 means 180 seconds, and a larger value is the limit itself. Under the
    // default a node goes at age 181.
    const uint32_t purge = options().zigbeePurge;
    if (purge == 0)
        return;
    const uint32_t limit = purge == 1 ? kPurgeDefaultSecs : purge;
    // A whole site falling silent expires at once: one sweep, not one
    // search of the list per node.
    removeWhere([limit](const TZigbeeETRX& n) { return n.ageSecs > limit; });
}

// pick reads the node, so candidates and target are filtered before the erase that frees it. The
// first loop leaves indexes and generation_ untouched when nothing matches. Indexing again in list
// order lets the first node with a given serial win its entry.
template <typename Pick> void ZigbeeNodeList::removeWhere(Pick pick) {
    bool any = false;
    for (const auto& n : nodeList_)
        if (pick(*n)) {
            any = true;
            break;
        }
    if (!any)
        return;
    std::erase_if(updateCandidates_, [&](const TZigbeeETRX* n) { return pick(*n); });
    if (updateTarget_ && pick(*updateTarget_))
        updateTarget_ = nullptr;
    std::erase_if(nodeList_, [&](const auto& n) { return pick(*n); });
    ++generation_;
    byMac_.clear();
    bySerial_.clear();
    for (const auto& n : nodeList_)
        indexNode(n.get());
}

int ZigbeeNodeList::selectUpdateCandidates() {
    const char* v = options().autoEBLVersion;
    char* end = nullptr;
    // Option text 5.12 gives 512 and 5 alone gives 500, the same scale as versionNumber.
    const long major = std::strtol(v, &end, 10);
    const long minor = (end && *end == '.') ? std::strtol(end + 1, nullptr, 10) : 0;
    const long target = major * 100 + minor;

    updateCandidates_.clear();
    updateTarget_ = nullptr;
    int reads = 0;
    for (const auto& n : nodeList_) {
        if (n->kind != TZigbeeETRX::Inverter && n->kind != TZigbeeETRX::Bootload)
            continue;
        if (n->linkQuality < static_cast<long>(options().autoEBLRSS))
            continue;
        // Radios at or below the target version qualify. An unknown version is asked for instead,
        // at most twice per call, and a refused request does not use up a turn; the answer serves
        // a later call.
        if (n->versionNumber != 0) {
            if (n->versionNumber <= target)
                updateCandidates_.push_back(n.get());
        } else if (reads < kVersionReadsPerPass && readNodeVersion(*n)) {
            ++reads;
        }
    }
    std::stable_sort(
        updateCandidates_.begin(), updateCandidates_.end(),
        [](const TZigbeeETRX* a, const TZigbeeETRX* b) { return a->linkQuality > b->linkQuality; });
    if (!updateCandidates_.empty())
        updateTarget_ = updateCandidates_.front();
    return static_cast<int>(updateCandidates_.size());
}

// node must be non-null. The erase frees a listed node, so the pointer is unusable afterwards and
// the indexes must be cleaned first.
void ZigbeeNodeList::removeNode(const TZigbeeETRX* node) {
    std::erase(updateCandidates_, node);
    if (updateTarget_ == node)
        updateTarget_ = nullptr;
    unindexNode(node);
    std::erase_if(nodeList_, [node](const auto& n) { return n.get() == node; });
}

void ZigbeeNodeList::clearNodes() {
    updateCandidates_.clear();
    updateTarget_ = nullptr;
    byMac_.clear();
    bySerial_.clear();
    nodeList_.clear();
    ++generation_;
}

// Text order, not numeric: 1000000000 comes before 200000000. Only the owners move, so raw
// pointers to the nodes stay valid.
void ZigbeeNodeList::sortBySerialText() {
    std::stable_sort(nodeList_.begin(), nodeList_.end(), [](const auto& a, const auto& b) {
        return std::strcoll(a->serialText, b->serialText) < 0;
    });
}

std::string ZigbeeNodeList::dump(bool sayEmpty) const {
    std::string out;
    if (nodeList_.empty()) {
        if (sayEmpty)
            out = "TZigbeeETRX <Empty>\n";
        return out;
    }
    int i = 0;
    for (const auto& n : nodeList_)
        out +=
            strf("%d %sSerial=%s Mac=%s\n", ++i, dumpKindName(n->kind), n->serialText, n->macText);
    return out;
}

// Shows the result of the last selectUpdateCandidates, less any nodes removed since.
std::string ZigbeeNodeList::candidatesDump() const {
    std::string out;
    for (const TZigbeeETRX* n : updateCandidates_)
        out += strf("Serial: %s Ver:%u RSS:%d\n", n->serialText, n->versionNumber, n->linkQuality);
    out += strf("Update: size=%zu\n", updateCandidates_.size());
    if (updateTarget_)
        out += strf("Target Serial: %s\n", updateTarget_->serialText);
    return out;
}

} // namespace vel
