#pragma once
// Input side of the front-end fuzz target: a reader over the fuzz bytes, the
// choice of serial numbers, and builders for radio lines and ZNet frames as
// the USB radio and the site gateways send them, so that fuzzed packet
// contents get past the framing, the CRC and the length checks and reach the
// packet handlers and the inverter table.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "codec/base64.h"
#include "inverter/inverter_mac.h"

namespace fuzzwire {

// Takes bytes from the front of the input; past its end every byte reads 0.
class Reader {
  public:
    Reader(const uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    std::size_t left() const { return n_; }
    uint8_t u8() {
        if (n_ == 0)
            return 0;
        --n_;
        return *p_++;
    }
    uint32_t le32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(u8()) << (8 * i);
        return v;
    }
    // Up to `count` bytes (fewer when the input ends).
    std::vector<uint8_t> take(std::size_t count) {
        const std::size_t k = count < n_ ? count : n_;
        std::vector<uint8_t> out(p_, p_ + k);
        p_ += k;
        n_ -= k;
        return out;
    }
    // Copies up to `count` bytes over `out` from offset `at` on.
    void fill(std::vector<uint8_t>& out, std::size_t at) {
        for (std::size_t i = at; i < out.size() && n_ > 0; ++i)
            out[i] = u8();
    }

  private:
    const uint8_t* p_;
    std::size_t n_;
};

// A MAC from one selector byte (and, for the last range, eight raw bytes):
// a small pool of valid inverters in the range that logs 2018 telemetry, a
// pool of valid inverters outside it, the edges of the valid and logged
// ranges, or anything at all. The pools keep records and nodes few, so the
// same inverter is updated, hidden and purged again and again.
inline vel::InverterMac pickMac(Reader& in) {
    static constexpr uint32_t kEdges[16] = {0,          1,          100,        101,
                                            99999,      100000,     99999999,   100000000,
                                            100000001,  200000000,  200000001,  2099999999,
                                            2100000000, 2100000001, 0x7FFFFFFF, 0xFFFFFFFF};
    const uint8_t s = in.u8();
    if (s < 0x60)
        return {110076862u + (s & 0x1F), vel::kInverterUpperMac};
    if (s < 0x80)
        return {2000000000u + (s & 0x0F), vel::kInverterUpperMac};
    if (s < 0xA0)
        return {kEdges[s & 0x0F], (s & 0x10) ? 0u : vel::kInverterUpperMac};
    const uint32_t serial = in.le32();
    return {serial, in.le32()};
}

inline void putMac(std::vector<uint8_t>& bytes, std::size_t at, const vel::InverterMac& mac) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + std::size_t(i)] = static_cast<uint8_t>(mac.serial >> (8 * i));
        bytes[at + 4 + std::size_t(i)] = static_cast<uint8_t>(mac.umac >> (8 * i));
    }
}

inline std::string base64Of(const std::vector<uint8_t>& bytes) {
    vel::TBase64 b;
    b.encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return std::string(b.text, b.textLen);
}

inline std::string crcText(const std::string& b64, uint8_t flip = 0) {
    const uint8_t crc = vel::crc8(b64.data(), static_cast<int16_t>(b64.size()));
    return vel::strf("%02X", unsigned(crc ^ flip));
}

// The serial form of a ZNet frame: start bytes, payload and checksum with
// 0x04, 0x05 and 0x06 escaped by 0x05, end byte.
inline std::vector<uint8_t> znetWire(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out = {0x06, 0x06};
    auto put = [&out](uint8_t b) {
        if (b == 0x04 || b == 0x05 || b == 0x06)
            out.push_back(0x05);
        out.push_back(b);
    };
    for (uint8_t b : payload)
        put(b);
    put(vel::znetChecksum(payload.data(), payload.size()));
    out.push_back(0x04);
    return out;
}

// Wall-clock steps for the once-a-second pass: across midnight, month and
// year ends as well as second by second.
inline vel::LocalTime addSeconds(const vel::LocalTime& t, int64_t secs) {
    using namespace std::chrono;
    const sys_days day =
        year_month_day{year{t.year}, month{unsigned(t.month)}, std::chrono::day{unsigned(t.day)}};
    const sys_seconds at =
        day + hours{t.hour} + minutes{t.minute} + seconds{t.second} + seconds{secs};
    const sys_days newDay = floor<days>(at);
    const year_month_day ymd{newDay};
    const hh_mm_ss<seconds> hms{at - newDay};
    vel::LocalTime out;
    out.year = int(ymd.year());
    out.month = int(unsigned(ymd.month()));
    out.day = int(unsigned(ymd.day()));
    out.hour = int(hms.hours().count());
    out.minute = int(hms.minutes().count());
    out.second = int(hms.seconds().count());
    out.millisecond = t.millisecond;
    return out;
}

inline vel::LocalTime startTime(uint8_t choice) {
    static const vel::LocalTime kStarts[4] = {{2024, 3, 10, 12, 0, 0, 0},
                                              {2024, 3, 10, 23, 59, 58, 0},
                                              {2024, 2, 28, 23, 59, 59, 500},
                                              {2023, 12, 31, 23, 59, 59, 0}};
    return kStarts[choice & 3];
}

} // namespace fuzzwire
