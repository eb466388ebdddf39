#pragma once
// The far side of a radio firmware transfer, in-process: a radio's
// bootloader that answers the engine's commands with the replies a real one
// sends, keeps the image it received, and misbehaves on request.
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "firmware/ebl_update.h"
#include "firmware/znet_packet.h"

namespace vel::test {

struct SentFrame {
    uint64_t eui;
    uint8_t cm1, cm2;
    uint16_t par1, par2;
    std::vector<uint8_t> data;
    bool unicast;
};

struct RadioFaults {
    std::set<uint32_t> lostAcks;      // blocks taken but not acknowledged
    std::set<uint32_t> duplicateAcks; // blocks acknowledged twice
    std::set<uint32_t> foreignAcks;   // another radio acknowledges the block first
    std::set<uint32_t> lostBlocks;    // blocks that never reach the radio (once each)
    std::set<uint32_t> naks;          // blocks refused
    bool noEot = false;
    bool alwaysNak = false;
};

using Replies = std::deque<std::vector<uint8_t>>;

inline void queueReply(Replies& q, uint64_t from, uint8_t cm1, uint16_t par1, uint16_t par2,
                       uint8_t status) {
    std::vector<uint8_t> b(znet::kHeaderBytes, 0);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(from >> (8 * i));
    b[8] = 2;
    b[9] = 2;
    b[10] = static_cast<uint8_t>(par1);
    b[11] = static_cast<uint8_t>(par1 >> 8);
    b[12] = static_cast<uint8_t>(par2);
    b[13] = static_cast<uint8_t>(par2 >> 8);
    b[14] = cm1;
    b[16] = status;
    q.push_back(std::move(b));
}

class FakeEblRadio {
  public:
    static constexpr uint64_t kForeignEui = 0x34C69A00000000AAull;
    static constexpr uint8_t kStatus = 154 + 80; // signal 80

    FakeEblRadio(uint64_t eui, Replies& replies) : eui_(eui), replies_(replies) {}
    uint64_t eui() const { return eui_; }

    void take(uint64_t eui, uint8_t cm1, uint16_t par1, uint16_t par2, const uint8_t* data,
              int length) {
        if (eui != eui_ && eui != ebl::kBroadcastEui)
            return;
        switch (cm1) {
        case ebl::kQuery:
            reply(eui_, ebl::kQuery, 0, 0);
            break;
        case ebl::kStart:
            count_ = par2;
            image.assign(std::size_t(count_) * 64, 0);
            got_.clear();
            ++starts;
            reply(eui_, ebl::kStart, 0, 0);
            // The bootloader announces itself once it is ready for blocks.
            reply(eui_, ebl::kQuery, 0, 0);
            break;
        case ebl::kBlock:
            onBlock(par1, data, length);
            break;
        case ebl::kCancel:
            ++cancels;
            break;
        default:
            break;
        }
    }

    void reply(uint64_t from, uint8_t cm1, uint16_t par1, uint16_t par2) {
        queueReply(replies_, from, cm1, par1, par2, kStatus);
    }

    RadioFaults faults;
    std::vector<uint8_t> image; // what the radio received, by block
    int starts = 0;
    int cancels = 0;

  private:
    void onBlock(uint16_t n, const uint8_t* data, int length) {
        if (n < 1 || n > count_ || length != 64)
            return;
        if (faults.foreignAcks.count(n))
            reply(kForeignEui, ebl::kBlock, n, 0);
        if (faults.lostBlocks.erase(n))
            return;
        if (faults.alwaysNak || faults.naks.erase(n)) {
            reply(eui_, ebl::kNak, n, 0);
            return;
        }
        std::copy(data, data + 64, image.begin() + std::ptrdiff_t(n - 1) * 64);
        got_.insert(n);
        if (faults.lostAcks.erase(n))
            return;
        reply(eui_, ebl::kBlock, n, 0);
        if (faults.duplicateAcks.count(n))
            reply(eui_, ebl::kBlock, n, 0);
        if (n == count_ && got_.size() == count_ && !faults.noEot)
            reply(eui_, ebl::kEot, count_, 0);
    }

    uint64_t eui_;
    Replies& replies_;
    uint32_t count_ = 0;
    std::set<uint32_t> got_;
};

// The air between the engine and the radios: records what the engine sent,
// passes it to every radio, and delivers the replies when asked.
class FakeEblAir : public ZNetSender {
  public:
    FakeEblRadio& add(uint64_t eui) {
        radios.push_back(std::make_unique<FakeEblRadio>(eui, replies));
        return *radios.back();
    }

    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override {
        sent.push_back({eui, cm1, cm2, par1, par2,
                        std::vector<uint8_t>(data, data + (data ? length : 0)), unicast});
        for (auto& r : radios)
            r->take(eui, cm1, par1, par2, data, length);
    }

    // Hands every queued reply to the engine (the replies a reply causes too).
    void deliver(EblUpdate& engine, uint64_t nowMs) {
        while (!replies.empty()) {
            const std::vector<uint8_t> payload = replies.front();
            replies.pop_front();
            auto p = ZNetPacket::parse(payload.data(), int(payload.size()));
            engine.handlePacket(*p, nowMs);
        }
    }

    std::size_t countSent(uint8_t cm1) const {
        std::size_t n = 0;
        for (const auto& f : sent)
            n += f.cm1 == cm1;
        return n;
    }

    Replies replies;
    std::vector<SentFrame> sent;
    std::vector<std::unique_ptr<FakeEblRadio>> radios;
};

} // namespace vel::test
