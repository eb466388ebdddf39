/*
 * Plays the inverters' end of the link: bytes written by VEL go in, and the answers come out later
 * as timed chunks. feed() lets host_ cut the bytes into text lines and binary frames, which are
 * checked, decoded and matched to a per-serial state in inverters_. Answers go into due_, sorted
 * by time, and advance() puts them on the line once the caller's clock reaches them, after adding
 * boot reports and keep-alives. Programming an inverter runs start, erase, data blocks, verify,
 * and the bootloader state set by start decides whether the later steps are honoured.
 */
#include "inverter_side.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/base64.h"
#include "transport.h"

namespace velsim {
namespace {

constexpr uint32_t kUmac = 0x34C69A00;
constexpr uint16_t kBogusBid = 0xFFF0;

enum : uint8_t {
    kUsbDataAck = 3,
    kPing = 27,
    kStop = 51,
    kIdle = 52,
    kStart = 53,
    kData = 54,
    kSpeedAck = 56,
    kErase = 58,
    kVerify = 59,
    kEraseRefused = 62,
    kBootOk = 63,
    kWrite64Ack = 64,
    kUnicastReport = 65,
    kConsoleIo = 67,
    kRemoteCall = 71,
};

// Writes the low n bytes of v, least significant first: 0x1234 with n = 2 gives 34 12. The buffer
// is not grown, so it must already hold at + n bytes.
void putLe(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// Splits at the first '=', so "drop-ack=5" gives the name "drop-ack" and k = 5; without '=' k is
// 0. The two faults that name a block need k > 0, otherwise they fall through to false like an
// unknown name. Repeating drop-ack adds blocks, while repeating bogus-bid replaces the block.
bool InverterSideOptions::addFault(const std::string& spec) {
    const auto eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    const long k = eq == std::string::npos ? 0 : std::strtol(spec.c_str() + eq + 1, nullptr, 10);
    if (name == "drop-ack" && k > 0)
        faults.dropAck.insert(static_cast<uint32_t>(k));
    else if (name == "drop-last-ack")
        faults.dropLastAck = true;
    else if (name == "stale-acks")
        faults.staleAcks = true;
    else if (name == "bogus-bid" && k > 0)
        faults.bogusBidAt = static_cast<uint32_t>(k);
    else if (name == "silent")
        faults.silent = true;
    else if (name == "verify-mismatch")
        faults.verifyMismatch = true;
    else if (name == "other-serial")
        faults.otherSerial = true;
    else if (name == "unconfirmed-boot")
        faults.unconfirmedBoot = true;
    else
        return false;
    return true;
}

InverterSide::InverterSide(InverterSideOptions options) : o_(std::move(options)) {}

InverterSide::Pic24& InverterSide::inverter(uint32_t serial) {
    Pic24& p = inverters_[serial];
    // Empty flash marks an entry just created by the lookup. One slot more than kMaxBlocks is
    // allocated so that block b starts at b * 64 without an offset; blocks count from 1.
    if (p.flash.empty())
        p.flash.assign(size_t(kMaxBlocks + 1) * kBlockBytes, 0xFF);
    return p;
}

// ---- VEL's bytes ---------------------------------------------------------------

void InverterSide::feed(const uint8_t* bytes, size_t n, double now) {
    for (size_t i = 0; i < n; ++i)
        onByte(bytes[i], now);
}

void InverterSide::onByte(uint8_t b, double now) {
    switch (host_.push(b)) {
    case HostStream::Got::Line:
        onLine(host_.line(), now);
        break;
    case HostStream::Got::Frame:
        onFrame(host_.frame(), now);
        break;
    case HostStream::Got::Nothing:
        break;
    }
}

void InverterSide::onFrame(const Bytes& payload, double now) {
    // The fixed header is 18 bytes; anything shorter is dropped before it is counted.
    if (payload.size() < 18)
        return;
    ++framesReceived_;
    uint64_t eui = 0;
    // The EUI arrives low byte first, hence the walk from byte 7 down to 0.
    for (int i = 7; i >= 0; --i)
        eui = (eui << 8) | payload[size_t(i)];
    const uint16_t par1 = static_cast<uint16_t>(payload[10] | (payload[11] << 8));
    const uint16_t par2 = static_cast<uint16_t>(payload[12] | (payload[13] << 8));
    // Byte 17 is the length the sender claims. It is capped by what arrived: a 20-byte payload
    // claiming 64 gives n = 2.
    const int n = std::min<int>(payload[17], int(payload.size()) - 18);
    handleCommand(eui, payload[14], payload[15], par1, par2, payload.data() + 18, n, now);
}

void InverterSide::onLine(const std::string& line, double now) {
    if (line.size() < 8 || line.compare(0, 3, "WS=") != 0)
        return;
    // Counted before the checksum test, so lines with a wrong CRC are included.
    ++linesReceived_;
    // The body lies between the three characters of "WS=" and the two hex digits of the CRC, hence
    // size - 5. The CRC is taken over this base64 text, not over the decoded bytes.
    const std::string body = line.substr(3, line.size() - 5);
    const std::string crcText = line.substr(line.size() - 2);
    const uint8_t crc = vel::crc8(body.data(), static_cast<int16_t>(body.size()));
    if (std::strtoul(crcText.c_str(), nullptr, 16) != crc)
        return;
    uint8_t bytes[256] = {};
    const uint32_t size = vel::base64Decode(body.data(), static_cast<uint32_t>(body.size()), bytes);
    // The decoded header takes 13 bytes: serial, umac, class, code, length and VID. The data
    // follows from byte 13.
    if (size < 13)
        return;
    const uint32_t serial =
        bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
    const uint32_t umac =
        bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (uint32_t(bytes[7]) << 24);
    // The code has its high byte first, unlike the serial and umac before it.
    const uint16_t code = static_cast<uint16_t>((bytes[9] << 8) | bytes[10]);
    const uint8_t vid = bytes[12];
    const int dataBytes = std::min<int>(bytes[11], int(size) - 13);
    // Radio requests get the first chance at the line; what is left is answered here for class 'c'
    // alone.
    if (handleRadioLine(serial, umac, bytes[8], code, bytes + 13, dataBytes, now))
        return;
    if (bytes[8] != 'c')
        return;
    Pic24& p = inverter(serial);
    if (code == 'V') {
        replyWs(serial, umac, 'R', vid, vidValue(p, vid, serial), now);
    } else if (code == 'W') {
        const size_t len = std::min<size_t>(bytes[11], size - 13);
        std::string value(reinterpret_cast<const char*>(bytes + 13), len);
        value = value.c_str(); // up to its NUL
        // Kept per inverter, so a later 'V' read returns the written text through vidValue() in
        // place of the built-in value.
        p.vids[vid] = value;
        replyWs(serial, umac, 'W', vid, value, now);
    }
}

std::string InverterSide::vidValue(Pic24& p, uint8_t vid, uint32_t serial) const {
    // A value written earlier wins over the defaults below, even when it is an empty text.
    if (const auto it = p.vids.find(vid); it != p.vids.end())
        return it->second;
    switch (vid) {
    case '0':
        return "231";
    case '1':
        return "1";
    case '3':
        return "1";
    case '6':
        return "M300-60 FW2.31";
    case '7':
        return "10";
    case '8':
        // Varies by inverter within 1000 to 5999: serial 12345 gives 1000 + 2345 = "3345".
        return std::to_string(1000 + serial % 5000);
    case 'e':
        return "0";
    case 'i':
        return "704";
    case 'j':
        return "300";
    case 'k':
        return "4096";
    case 'l':
        return "30000";
    case 'm':
        return "331";
    case 'n':
        return "439";
    case 'p':
        return "16";
    case 'q':
        return "100";
    case 'r':
        return "100";
    default:
        return "0";
    }
}

// ---- Answers -------------------------------------------------------------------

void InverterSide::schedule(double t, Bytes bytes) {
    // upper_bound places an answer behind those with the same time, so answers made in one call
    // leave in the order they were made. The delivery report ahead of a command's answer depends
    // on this.
    const auto at = std::upper_bound(due_.begin(), due_.end(), t,
                                     [](double v, const Due& d) { return v < d.t; });
    due_.insert(at, Due{t, std::move(bytes)});
}

void InverterSide::replyWs(uint32_t serial, uint32_t umac, uint8_t cmd, uint8_t vid,
                           const std::string& value, double now) {
    // The cap keeps the length byte below, which also counts cmd and vid, at 202 or less.
    const std::string v = value.substr(0, 200);
    // The value starts at byte 21, and short values still make a 42-byte payload; a 30-character
    // value makes 51.
    Bytes payload(std::max<size_t>(42, 21 + v.size()));
    putLe(payload, 0, o_.faults.otherSerial ? serial + 1 : serial, 4);
    putLe(payload, 4, umac ? umac : kUmac, 4);
    payload[11] = 200;
    payload[18] = static_cast<uint8_t>(v.size() + 2);
    payload[19] = cmd;
    payload[20] = vid;
    std::memcpy(payload.data() + 21, v.data(), v.size());
    schedule(now + o_.latency, textLine("WS=", payload, 13));
}

void InverterSide::reply(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                         const Bytes& data, double now, uint8_t status) {
    // Same 18-byte header layout that onFrame() reads, with the status in byte 16. The frame
    // becomes due one latency after now, which callers wanting it at once must subtract.
    Bytes payload(18);
    putLe(payload, 0, o_.faults.otherSerial ? eui + 1 : eui, 8);
    payload[8] = 1;
    payload[9] = 2;
    putLe(payload, 10, par1, 2);
    putLe(payload, 12, par2, 2);
    payload[14] = cm1;
    payload[15] = cm2;
    payload[16] = status;
    const size_t n = std::min<size_t>(data.size(), 80);
    payload[17] = static_cast<uint8_t>(n);
    payload.resize(18 + n);
    if (n != 0)
        std::memcpy(payload.data() + 18, data.data(), n);
    schedule(now + o_.latency, znetFrame(payload));
}

void InverterSide::handleCommand(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1,
                                 uint16_t par2, const uint8_t* data, int n, double now) {
    // The top bit of cm1 asks for unicast and the other seven are the command: 0xB6 is kData (54)
    // sent unicast.
    const bool unicast = (cm1 & 0x80) != 0;
    const uint8_t cmd = cm1 & 0x7F;
    const uint32_t serial = static_cast<uint32_t>(eui);
    if (unicast) // the USB radio reports the delivery
        reply(eui, kUnicastReport, cmd, par1, par2, {}, now, 0);
    Pic24& p = inverter(serial);
    // The handlers are tried in turn, and the first to return true ends the command. The switch
    // below sees what neither the EBL nor the radio handler took.
    if (handleEbl(eui, cmd, cm2, par1, par2, data, n, now))
        return;
    if (handleRadio(eui, cmd, cm2, par1, par2, data, n, now))
        return;
    switch (cmd) {
    case kStart:
        p.inBootloader = true;
        p.bootloaderSince = now;
        p.nextKeepAlive = now + o_.keepAlive;
        // Entering the bootloader ends the boot reports of the application that ran before; flash
        // stays as it is until an erase.
        p.bootOkLeft = 0;
        reply(eui, kStart, 2, 0, 0, {}, now);
        break;
    case kErase:
        if (!p.inBootloader) {
            reply(eui, kEraseRefused, 0, 0, 0, {}, now);
            break;
        }
        std::fill(p.flash.begin(), p.flash.end(), uint8_t(0xFF));
        // With total at 0, image() returns nothing. Resetting the fault marks as well makes the
        // once-only faults strike again in the next transfer.
        p.total = 0;
        p.lastAcked = 0;
        p.dropped.clear();
        p.lastAckDropped = false;
        p.bogusSent = false;
        reply(eui, kErase, 0, 0, 0, {}, now);
        break;
    case kData:
        handleData(p, eui, cm2, par1, par2, data, n, now);
        break;
    case kVerify:
        if (p.inBootloader)
            handleVerify(p, eui, par1 | (uint32_t(par2) << 16), now);
        break;
    case kBootOk:
        p.bootOkLeft = 0; // VEL answered the report
        break;
    case kStop:
        p.inBootloader = false;
        reply(eui, kStop, 0, 0, 0, {}, now);
        break;
    case kConsoleIo: {
        // The text ends at its first NUL, or after n bytes if it has none.
        const std::string text(reinterpret_cast<const char*>(data), size_t(std::max(n, 0)));
        const std::string answer = "P24> " + std::string(text.c_str());
        reply(eui, kConsoleIo, 0, 0, 0, Bytes(answer.begin(), answer.end()), now);
        break;
    }
    case kRemoteCall:
        if (cm2 == 2 && par1 >= 1 && par1 <= kMaxBlocks) {
            const auto* block = p.flash.data() + size_t(par1) * kBlockBytes;
            reply(eui, kRemoteCall, 2, par1, static_cast<uint16_t>(p.total),
                  Bytes(block, block + kBlockBytes), now);
        } else if (cm2 == 3 && par1 >= 0x1000) {
            // Each block spans 32 address units and block 1 starts at 0x1000: 0x1000 gives 1,
            // 0x1020 gives 2, and 0xFFFF gives 1920, the last block.
            const uint32_t bid = (par1 - 0x0FE0u) / 32u;
            const auto* block = p.flash.data() + size_t(std::min(bid, kMaxBlocks)) * kBlockBytes;
            reply(eui, kRemoteCall, 3, par1, 0, Bytes(block, block + kBlockBytes), now);
        } else {
            reply(eui, kRemoteCall, cm2, static_cast<uint16_t>(p.total), par2, {}, now);
        }
        break;
    default:
        break;
    }
}

void InverterSide::handleData(Pic24& p, uint64_t eui, uint8_t cm2, uint16_t bid, uint16_t total,
                              const uint8_t* data, int n, double now) {
    if (!p.inBootloader || o_.faults.silent)
        return;
    if (bid < 1 || bid > kMaxBlocks || n < kBlockBytes)
        return;
    // Stored before the faults below are applied, so a block whose acknowledgement is lost is
    // still in flash, and a resend overwrites it.
    std::memcpy(p.flash.data() + size_t(bid) * kBlockBytes, data, kBlockBytes);
    // The limit keeps the loop in handleVerify() and the range in image() inside the flash buffer.
    p.total = std::min<uint32_t>(total, kMaxBlocks);
    // Each stored block pushes the keep-alive back, so idle frames appear in pauses between
    // blocks.
    p.nextKeepAlive = now + o_.keepAlive;
    if (cm2 == 1) { // turbo: the radio took it, the bootloader has it
        reply(eui, kUsbDataAck, 0, bid, total, {}, now);
        reply(eui, kSpeedAck, 0, bid, total, {}, now);
    }
    const Pic24Faults& f = o_.faults;
    // The mark in dropped lets the repeat of the same block through to a normal acknowledgement.
    if (f.dropAck.count(bid) && !p.dropped.count(bid)) {
        p.dropped.insert(bid);
        return;
    }
    if (f.dropLastAck && bid == p.total && !p.lastAckDropped) {
        p.lastAckDropped = true;
        return;
    }
    if (f.bogusBidAt == bid && !p.bogusSent) {
        p.bogusSent = true;
        // 0xFFF0 is above kMaxBlocks, so it can't match a block that handleData() accepts.
        reply(eui, kWrite64Ack, 0, kBogusBid, total, {}, now);
        return;
    }
    reply(eui, kWrite64Ack, 0, bid, total, {}, now);
    // With block 4 acknowledged before, block 5 is answered with 5 and then 4 again. A resent
    // block has no smaller predecessor in lastAcked, so nothing stale follows it.
    if (f.staleAcks && p.lastAcked > 0 && p.lastAcked < bid)
        reply(eui, kWrite64Ack, 0, static_cast<uint16_t>(p.lastAcked), total, {}, now);
    p.lastAcked = bid;
}

void InverterSide::handleVerify(Pic24& p, uint64_t eui, uint32_t checksum, double now) {
    uint32_t sum = 0;
    // Sums blocks 1 to total, modulo 2^32; a total of 2 covers bytes 64 to 191. Blocks that never
    // arrived count as 0xFF bytes.
    for (size_t i = kBlockBytes; i < size_t(p.total + 1) * kBlockBytes; ++i)
        sum += p.flash[i];
    // Written before the checksums are compared, so a failed verify leaves its image in the file
    // too.
    writeImage(static_cast<uint32_t>(eui));
    if (o_.faults.unconfirmedBoot) {
        // No answer to the verify, but the application starts half a second later.
        p.inBootloader = false;
        p.bootOkLeft = o_.bootOkTimes;
        p.nextBootOk = now + 0.5;
        return;
    }
    if (sum != checksum || o_.faults.verifyMismatch)
        return; // the bootloader stays; VEL's verify times out
    reply(eui, kVerify, 0, static_cast<uint16_t>(sum), static_cast<uint16_t>(sum >> 16), {}, now);
    p.inBootloader = false;
    p.bootOkLeft = o_.bootOkTimes;
    // With the default latency of 2 ms, the verify answer goes out before the first boot report.
    p.nextBootOk = now + 0.05;
}

void InverterSide::writeImage(uint32_t serial) const {
    if (o_.imagePath.empty())
        return;
    const auto bytes = image(serial);
    if (std::FILE* f = std::fopen(o_.imagePath.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::vector<uint8_t> InverterSide::image(uint32_t serial) const {
    const auto it = inverters_.find(serial);
    if (it == inverters_.end() || it->second.total == 0)
        return {};
    const auto& f = it->second.flash;
    // Starts after the unused slot 0 and includes block total: a total of 3 returns bytes 64 to
    // 255.
    return {f.begin() + kBlockBytes, f.begin() + long(size_t(it->second.total + 1) * kBlockBytes)};
}

// ---- Time ----------------------------------------------------------------------

void InverterSide::advance(double now, ByteSink& out) {
    for (auto& [serial, p] : inverters_) {
        const uint64_t eui = (uint64_t(kUmac) << 32) | serial;
        if (p.bootOkLeft > 0 && p.nextBootOk <= now) {
            --p.bootOkLeft;
            // Counted from now rather than from the missed time, so a long gap between calls
            // yields one report, not a burst.
            p.nextBootOk = now + o_.bootOkRepeat;
            // Subtracting the latency cancels what reply() adds, which makes the report due at
            // about now.
            reply(eui, kBootOk, 0, 0, 0, {}, now - o_.latency);
        }
        if (p.inBootloader && p.nextKeepAlive <= now) {
            p.nextKeepAlive = now + o_.keepAlive;
            // Whole seconds since the start command, sent low byte first: 300 s becomes 44, 1.
            const auto secs = static_cast<uint16_t>(now - p.bootloaderSince);
            reply(eui, kIdle, 0, 0, 0,
                  {1, 2, static_cast<uint8_t>(secs), static_cast<uint8_t>(secs >> 8), 0},
                  now - o_.latency);
        }
    }
    // due_ is sorted, so the first answer not yet due ends the loop. An answer is removed whatever
    // put() returns.
    while (!due_.empty() && due_.front().t <= now) {
        out.put(due_.front().bytes);
        due_.pop_front();
    }
}

double InverterSide::nextTime() const {
    // Covers the reports and keep-alives that advance() has yet to create as well as the queue; a
    // caller that jumps from event to event would otherwise step past them.
    double t = 1e300;
    if (!due_.empty())
        t = due_.front().t;
    for (const auto& [serial, p] : inverters_) {
        if (p.bootOkLeft > 0)
            t = std::min(t, p.nextBootOk);
        if (p.inBootloader)
            t = std::min(t, p.nextKeepAlive);
    }
    return t;
}

} // namespace velsim
