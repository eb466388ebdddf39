#include "pan/zigbee_nodes.h"

#include <algorithm>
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
    versionNumber = static_cast<uint16_t>(major * 100 + minor);
    std::snprintf(versionText, sizeof versionText, "%d%c%d", major, '.', minor);
}

void TZigbeeETRX::setLink(int16_t quality) {
    linkQuality = quality;
    std::snprintf(linkText, sizeof linkText, "%2d", quality);
}

void TZigbeeETRX::tickAge() {
    ++ageSecs;
    // Up to a full minute the age reads as seconds only, so 60 s shows 0.0.
    const uint32_t minutes = ageSecs <= 60 ? 0 : ageSecs / 60;
    std::snprintf(ageText, sizeof ageText, "%u.%u ", minutes, ageSecs % 60);
}

TZigbeeETRX* ZigbeeNodeList::addNode(std::unique_ptr<TZigbeeETRX> node) {
    if (TZigbeeETRX* listed = findNode(node->mac))
        return listed;
    TZigbeeETRX* added = node.get();
    nodeList_.push_back(std::move(node));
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

TZigbeeETRX* ZigbeeNodeList::findNode(const Mac& mac) const {
    for (const auto& n : nodeList_)
        if (n->mac == mac)
            return n.get();
    return nullptr;
}

TZigbeeETRX* ZigbeeNodeList::findNodeBySerial(uint32_t serial) const {
    for (const auto& n : nodeList_)
        if (n->mac.serial == serial)
            return n.get();
    return nullptr;
}

void ZigbeeNodeList::setNodeLink(uint32_t serial, int16_t quality) {
    if (TZigbeeETRX* n = findNodeBySerial(serial))
        n->setLink(quality);
}

void ZigbeeNodeList::setNodeVersion(const Mac& mac, uint16_t major, uint16_t minor,
                                    int16_t quality) {
    if (TZigbeeETRX* n = findNode(mac)) {
        n->setVersion(major, minor);
        n->setLink(quality);
    }
}

void ZigbeeNodeList::setNodeVersionByMac(const Mac& mac, uint16_t major, uint16_t minor) {
    if (TZigbeeETRX* n = findNode(mac))
        n->setVersion(major, minor);
}

void ZigbeeNodeList::ebl_query_ack(const Mac& mac, uint8_t rawLink) {
    const bool dbg = options().panServerDebug;
    VEL_DEBUG(dbg, " ebl_query_ack Serial:%u", mac.serial);
    const auto quality = static_cast<int16_t>(linkQuality(rawLink));
    if (TZigbeeETRX* n = findNode(mac)) {
        n->setVersion(0, 0);
        n->setLink(quality);
    } else {
        auto node = std::make_unique<TZigbeeETRX>(mac, TZigbeeETRX::Bootload);
        node->setLink(quality);
        addNode(std::move(node));
    }
    VEL_DEBUG(dbg, " ebl_query_ack Serial:%u", mac.serial);
}

void ZigbeeNodeList::nodeTick() {
    if (nodeList_.empty())
        addNode(std::make_unique<TZigbeeETRX>(Mac{0xFFFFFFFF, 0xFFFFFFFF}, TZigbeeETRX::Broadcast));
    for (auto& n : nodeList_)
        n->tickAge();
    const uint32_t purge = options().zigbeePurge;
    if (purge == 0)
        return;
    const uint32_t limit = purge == 1 ? kPurgeDefaultSecs : purge;
    std::vector<const TZigbeeETRX*> expired;
    for (const auto& n : nodeList_)
        if (n->ageSecs > limit)
            expired.push_back(n.get());
    for (const TZigbeeETRX* n : expired)
        removeNode(n);
}

int ZigbeeNodeList::selectUpdateCandidates() {
    const char* v = options().autoEBLVersion;
    char* end = nullptr;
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

void ZigbeeNodeList::removeNode(const TZigbeeETRX* node) {
    std::erase(updateCandidates_, node);
    if (updateTarget_ == node)
        updateTarget_ = nullptr;
    std::erase_if(nodeList_, [node](const auto& n) { return n.get() == node; });
}

void ZigbeeNodeList::clearNodes() {
    updateCandidates_.clear();
    updateTarget_ = nullptr;
    nodeList_.clear();
}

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
