// The inverters' radios' own bootloader: it takes an EBL image in numbered
// 64-byte blocks after a start command, acknowledges each block by number
// (or refuses it), reports the end of the transfer once it holds every
// block, and forgets the transfer on a cancel. Faults on request.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inverter_side.h"

namespace velsim {
namespace {

enum : uint8_t {
    kEblDebug = 14,
    kEblQuery = 15,
    kEblStart = 16,
    kEblBlock = 17,
    kEblNak = 18,
    kEblCancel = 19,
    kEblEot = 20,
    kEblTurboAck = 49,
};
constexpr uint16_t kTurboFlag = 0x04;
constexpr uint8_t kSignal = 154 + 75; // what the radio reports as its signal
constexpr uint64_t kForeignEui = 0x34C69A0000000001ull;
constexpr uint32_t kMaxEblBlocks = 0x20010 / 64 + 1;
constexpr int kBlockBytes = 64;

} // namespace

bool InverterSideOptions::addEblFault(const std::string& spec) {
    const auto eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    const long k = eq == std::string::npos ? 0 : std::strtol(spec.c_str() + eq + 1, nullptr, 10);
    const auto block = static_cast<uint32_t>(k);
    if (name == "lost-ack" && k > 0)
        eblFaults.lostAcks.insert(block);
    else if (name == "duplicate-ack" && k > 0)
        eblFaults.duplicateAcks.insert(block);
    else if (name == "foreign-ack" && k > 0)
        eblFaults.foreignAcks.insert(block);
    else if (name == "refuse" && k > 0)
        eblFaults.refuse.insert(block);
    else if (name == "no-eot")
        eblFaults.noEot = true;
    else if (name == "always-fail")
        eblFaults.alwaysFail = true;
    else if (name == "early-eot")
        eblFaults.earlyEot = true;
    else
        return false;
    return true;
}

bool InverterSide::handleEbl(uint64_t eui, uint8_t cmd, uint8_t cm2, uint16_t par1, uint16_t par2,
                             const uint8_t* data, int n, double now) {
    (void)cm2;
    if (cmd < kEblDebug || cmd > kEblEot)
        return false;
    // Broadcasts (query, cancel) reach only radios already known here.
    if (eui == ~uint64_t(0)) {
        if (cmd == kEblCancel)
            eblRadios_.clear();
        return true;
    }
    EblRadio& r = eblRadios_[eui];
    switch (cmd) {
    case kEblQuery:
        reply(eui, kEblQuery, 0, 0, 0, {}, now, kSignal);
        break;
    case kEblStart:
        r = EblRadio{};
        r.count = std::min<uint32_t>(par2, kMaxEblBlocks);
        r.turbo = (par1 & kTurboFlag) != 0;
        r.image.assign(size_t(r.count) * kBlockBytes, 0);
        reply(eui, kEblStart, 0, 0, 0, {}, now, kSignal);
        // Ready for blocks: the bootloader announces itself.
        reply(eui, kEblQuery, 0, 0, 0, {}, now + o_.latency, kSignal);
        break;
    case kEblBlock:
        eblBlock(r, eui, par1, data, n, now);
        break;
    case kEblCancel:
        r = EblRadio{};
        break;
    case kEblEot:
        if (r.count != 0 && r.got.size() == r.count && !o_.eblFaults.noEot)
            reply(eui, kEblEot, 0, static_cast<uint16_t>(r.count), 0, {}, now, kSignal);
        break;
    default:
        break;
    }
    return true;
}

void InverterSide::eblBlock(EblRadio& r, uint64_t eui, uint16_t bid, const uint8_t* data, int n,
                            double now) {
    EblFaults& f = o_.eblFaults;
    if (r.count == 0 || bid < 1 || bid > r.count || n < kBlockBytes)
        return;
    if (f.alwaysFail || f.refuse.erase(bid)) {
        reply(eui, kEblNak, 0, bid, 0, {}, now, kSignal);
        return;
    }
    std::memcpy(r.image.data() + size_t(bid - 1) * kBlockBytes, data, kBlockBytes);
    r.got.insert(bid);
    if (f.foreignAcks.count(bid))
        reply(kForeignEui, kEblBlock, 0, bid, 0, {}, now, kSignal);
    if (r.turbo)
        reply(eui, kEblTurboAck, 0, bid, 0, {}, now, kSignal);
    if (!f.lostAcks.erase(bid)) {
        reply(eui, kEblBlock, 0, bid, 0, {}, now, kSignal);
        if (f.duplicateAcks.count(bid))
            reply(eui, kEblBlock, 0, bid, 0, {}, now, kSignal);
    }
    // An end of the transfer with the right count that comes far too soon.
    if (f.earlyEot && bid == 1 && r.count > 1)
        reply(eui, kEblEot, 0, static_cast<uint16_t>(r.count), 0, {}, now, kSignal);
    if (r.got.size() == r.count && bid == r.count) {
        if (!o_.eblImagePath.empty())
            if (std::FILE* out = std::fopen(o_.eblImagePath.c_str(), "wb")) {
                std::fwrite(r.image.data(), 1, r.image.size(), out);
                std::fclose(out);
            }
        if (!f.noEot)
            reply(eui, kEblEot, 0, static_cast<uint16_t>(r.count), 0, {}, now, kSignal);
    }
}

std::vector<uint8_t> InverterSide::eblImage(uint64_t eui) const {
    const auto it = eblRadios_.find(eui);
    return it == eblRadios_.end() ? std::vector<uint8_t>{} : it->second.image;
}

} // namespace velsim
