// The inverters' radios running their application: the remote commands of
// the radio console (pings, keys, baud, router mode, intervals, power, PIC24
// watchdog, proxy pings and queries, reports), radio variable reads in "WS="
// lines, and the flash read back in 64-byte frames with asks for lost ones.
// Each radio keeps every command it received. Faults on request lose stream
// frames, the end of the stream or the answers to asks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inverter_side.h"

namespace velsim {
namespace {

// handleRadio() accepts these commands except kEblQuery, kKeepAlive and kConsoleText, which are
// used here only in replies.
enum : uint8_t {
    kEblQuery = 15,
    kOtaDebug = 22,
    kKeepAlive = 26,
    kPing = 27,
    kConsoleText = 29,
    kKey = 30,
    kBaud = 31,
    kReset = 36,
    kRouterMode = 38,
    kTelemInterval = 39,
    kRfPower = 41,
    kUnicast = 43,
    kFlash = 44,
    kWdt = 70,
    kProxyPing = 100,
    kProxyQuery = 102,
    kReport = 106,
    kTelemPing = 107,
};
// Values of cm2 in a kFlash command. kStream and kAsk also mark the frames sent back; a block read
// is answered as kReadWords.
enum : uint8_t { kReadWords = 0, kReadBlock = 1, kPrintHeader = 2, kStream = 100, kAsk = 101 };
// Codes of the "WS=" lines: the kVid ones are matched in class 'r', the kCmd ones in class 'c'.
enum : uint16_t {
    kVidSwVersion = 7,
    kVidReportInterval = 257,
    kCmdTest = 16,
    kCmdBootload2 = 20,
    kCmdReportInterval = 32,
    kCmdBootload = 82,
};

constexpr uint8_t kSignal = 154 + 75;
constexpr uint8_t kLqi = 255;
constexpr int kBlockBytes = 64;
// Flash is addressed in 16-bit words, so a 64-byte block spans 32 of them.
constexpr uint32_t kBlockWords = 32;
constexpr uint32_t kFlashWords = InverterSide::kFlashBytes / 2;
// The radio's own bootloader sits below the application and is never read
// back; the simulated flash keeps it blank.
constexpr size_t kApplicationStart = 0x2800;
constexpr double kStreamGap = 0.002; // seconds between two stream frames
constexpr size_t kKeyLength = 16;

} // namespace

// Turns "name" or "name=number" into a fault setting; false for an unknown name or a number out of
// range. Text that is no number parses as 0.
bool InverterSideOptions::addRadioFault(const std::string& spec) {
    const auto eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    const long k = eq == std::string::npos ? 0 : std::strtol(spec.c_str() + eq + 1, nullptr, 10);
    // Block 0 is a valid choice, so the "=" is required to tell "flash-lose=0" from a bare
    // "flash-lose".
    if (name == "flash-lose" && k >= 0 && eq != std::string::npos)
        flashFaults.lose.insert(static_cast<uint32_t>(k));
    else if (name == "flash-lose-every" && k > 0)
        flashFaults.loseEvery = static_cast<uint32_t>(k);
    else if (name == "flash-lose-end")
        flashFaults.loseEnd = true;
    else if (name == "flash-lose-answers" && k > 0)
        flashFaults.loseAnswers = static_cast<uint32_t>(k);
    else if (name == "flash-deaf")
        flashFaults.deaf = true;
    else
        return false;
    return true;
}

// Finds a radio or creates it on first contact. Empty flash marks a new one, so contents and boot
// time are set only once.
InverterSide::Radio& InverterSide::radio(uint64_t eui, double now) {
    Radio& r = radios_[eui];
    if (r.flash.empty()) {
        r.flash.assign(kFlashBytes, 0);
        // Only the low byte of the seed affects the result. i * 7 alone repeats every 256 bytes,
        // and i >> 9 shifts the pattern every 512. The first application byte, at 0x2800, is 20
        // plus the seed's low byte.
        const auto seed = static_cast<uint32_t>(eui);
        for (size_t i = kApplicationStart; i < kFlashBytes; ++i)
            r.flash[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + seed);
        r.bootedAt = now;
    }
    return r;
}

std::vector<uint8_t> InverterSide::radioFlash(uint64_t eui) const {
    // find() rather than radio(), so that asking about an unknown radio gives an empty result and
    // does not create one.
    const auto it = radios_.find(eui);
    return it == radios_.end() ? std::vector<uint8_t>{} : it->second.flash;
}

std::vector<std::string> InverterSide::radioCommands(uint64_t eui) const {
    const auto it = radios_.find(eui);
    return it == radios_.end() ? std::vector<std::string>{} : it->second.received;
}

void InverterSide::consoleText(uint64_t eui, const std::string& text, double now) {
    reply(eui, kConsoleText, 0, 0, 0, Bytes(text.begin(), text.end()), now, kSignal);
}

// True means the command belongs here, even if nothing is sent back; false leaves it to the
// caller. Setting commands change a value only when cm2 allows it and then report the current
// value, so a read and a write get the same form of answer.
bool InverterSide::handleRadio(uint64_t eui, uint8_t cmd, uint8_t cm2, uint16_t par1, uint16_t par2,
                               const uint8_t* data, int n, double now) {
    // Sorted out before radio() is called, so a command that is not handled here creates no radio.
    switch (cmd) {
    case kOtaDebug:
    case kPing:
    case kKey:
    case kBaud:
    case kReset:
    case kRouterMode:
    case kTelemInterval:
    case kRfPower:
    case kUnicast:
    case kFlash:
    case kWdt:
    case kProxyPing:
    case kProxyQuery:
    case kReport:
    case kTelemPing:
        break;
    default:
        return false;
    }
    if (eui == ~uint64_t(0) || eui == 0)
        return true; // broadcasts reach no simulated radio in particular
    Radio& r = radio(eui, now);
    char text[48];
    // The record is "cmd,cm2,par1,par2": a baud command with cm2 = 2 and no parameters reads
    // "31,2,0,0". The data bytes are not kept.
    std::snprintf(text, sizeof text, "%u,%u,%u,%u", unsigned(cmd), unsigned(cm2), unsigned(par1),
                  unsigned(par2));
    r.received.emplace_back(text);
    switch (cmd) {
    case kOtaDebug:
        consoleText(eui, "DEBUG " + std::to_string(cm2) + "=" + std::to_string(par1), now);
        break;
    case kPing: // the "tm" flag answers a geo ping
        reply(eui, kPing, 0, cm2 != 0 ? 1 : 0, 0, {}, now);
        break;
    case kKey:
        // Without the marker 30 or with fewer than 16 bytes the key stays as it was, and the reply
        // shows it.
        if (cm2 == 30 && n >= int(kKeyLength))
            r.key.assign(reinterpret_cast<const char*>(data), kKeyLength);
        reply(eui, kKey, 0, 0, 0, Bytes(r.key.begin(), r.key.end()), now, kSignal);
        break;
    case kBaud:
        if (cm2 <= 2)
            r.baud = cm2;
        reply(eui, kBaud, r.baud, 0, 0, {}, now, kSignal);
        break;
    case kReset:
        // Restarts only the uptime that kReport counts from; settings, flash and the command
        // record stay.
        r.bootedAt = now;
        reply(eui, kKeepAlive, 0, 0, 0, {r.major, r.minor, 0, 0, 0, 0, 2, 31, 0, 0, 0, 0}, now,
              kSignal);
        break;
    case kRouterMode:
        if (cm2 == 1)
            r.routerMode = static_cast<uint8_t>(par1 != 0);
        reply(eui, kRouterMode, r.routerMode, 0, 0, {}, now, kSignal);
        break;
    case kTelemInterval:
        if (cm2 == 1)
            r.telemInterval = par1;
        reply(eui, kTelemInterval, 0, r.telemInterval, 0, {}, now, kSignal);
        break;
    case kRfPower:
        if (cm2 <= 3)
            r.rfPower = cm2;
        reply(eui, kRfPower, r.rfPower, 0, 0, {}, now, kSignal);
        break;
    case kUnicast:
        if (cm2 == 1)
            r.unicast = static_cast<uint8_t>(par1 != 0);
        reply(eui, kUnicast, r.unicast, 0, 0, {}, now, kSignal);
        break;
    case kWdt:
        if (cm2 == 1)
            r.wdt = par1;
        reply(eui, kWdt, 0, r.wdt, 0, {}, now, kSignal);
        break;
    case kProxyPing: // this radio relays a ping to the target named in the data
        if (n >= 8)
            reply(eui, kProxyPing, 0, 0, 0, Bytes(data, data + 8), now, kSignal);
        break;
    case kProxyQuery: // the target's bootloader answers through this radio
        if (n >= 8) {
            // The target is sent lowest byte first, so the loop runs from byte 7 down: bytes 01 02
            // and six zeros give 0x0201.
            uint64_t target = 0;
            for (int i = 7; i >= 0; --i)
                target = (target << 8) | data[i];
            // The reply carries the target's address, not that of the radio asked, and the target
            // gets no entry in radios_.
            reply(target, kEblQuery, 0, 0, 0, {}, now, kSignal);
        }
        break;
    case kReport: {
        const auto up = static_cast<unsigned>(now - r.bootedAt);
        consoleText(eui, "REPORT up " + std::to_string(up) + " s", now);
        break;
    }
    // par1 is a word address, except for kReadBlock, where it is a block number: block 3 starts at
    // word 96.
    case kFlash:
        if (cm2 == kStream)
            streamFlash(r, eui, par1, now);
        else if (cm2 == kAsk)
            flashFrame(r, eui, kAsk, par1, now);
        else if (cm2 == kReadWords)
            flashFrame(r, eui, kReadWords, par1, now);
        else if (cm2 == kReadBlock)
            flashFrame(r, eui, kReadWords, static_cast<uint16_t>(par1 * kBlockWords), now);
        else if (cm2 == kPrintHeader)
            consoleText(eui, "HDR flash 128k app@0x1400", now);
        break;
    default: // the telemetry ping starts nothing the simulator plays
        break;
    }
    return true;
}

// Sends the 64 bytes starting at a word address, so word 96 reads from byte 192. A range that
// would run past the end of the flash gets no answer.
void InverterSide::flashFrame(Radio& r, uint64_t eui, uint8_t cm2, uint16_t word, double at) {
    const size_t offset = size_t(word) * 2;
    if (offset + kBlockBytes > kFlashBytes)
        return;
    if (cm2 == kAsk) {
        const FlashFaults& f = o_.flashFaults;
        if (f.deaf)
            return;
        // Counted per block, so each block loses its own first answers: with loseAnswers at 2, the
        // third ask for a block is the first one answered.
        uint32_t& lost = r.answersLost[word / kBlockWords];
        if (lost < f.loseAnswers) {
            ++lost;
            return;
        }
    }
    // One frame at a time on the air: a burst of answers would overrun the
    // USB radio's small buffer.
    at = std::max(at, r.flashFreeAt) + kStreamGap;
    // Books the air slot for the next frame: three requests at 10 s on an idle radio go out at
    // 10.002, 10.004 and 10.006.
    r.flashFreeAt = at;
    const auto* p = r.flash.data() + offset;
    reply(eui, kFlash, cm2, word, 0, Bytes(p, p + kBlockBytes), at, kSignal);
}

// Queues all frames at once with rising send times. The flash is first written to the file, if a
// path is set, replacing what an earlier stream wrote.
void InverterSide::streamFlash(Radio& r, uint64_t eui, uint16_t fromWord, double now) {
    if (!o_.flashPath.empty())
        if (std::FILE* out = std::fopen(o_.flashPath.c_str(), "wb")) {
            std::fwrite(r.flash.data(), 1, r.flash.size(), out);
            std::fclose(out);
        }
    FlashFaults& f = o_.flashFaults;
    // Starts at the block that holds fromWord: 40 is rounded down to 32.
    for (uint32_t w = fromWord - fromWord % kBlockWords; w < kFlashWords; w += kBlockWords) {
        ++r.streamed;
        // erase() makes a listed loss happen once, so a second stream delivers that block.
        // loseEvery goes by r.streamed, which runs on from one stream to the next; with 5, frames
        // 5, 10 and 15 are lost.
        if (f.lose.erase(w / kBlockWords) || (f.loseEvery && r.streamed % f.loseEvery == 0)) {
            r.flashFreeAt = std::max(now, r.flashFreeAt) + kStreamGap; // its slot stays empty
            continue;
        }
        flashFrame(r, eui, kStream, static_cast<uint16_t>(w), now);
    }
    // The end mark, a kStream frame without data, takes the slot after the last block, so it
    // cannot overtake one.
    r.flashFreeAt = std::max(now, r.flashFreeAt) + kStreamGap;
    if (!f.loseEnd)
        reply(eui, kFlash, kStream, 0, 0, {}, r.flashFreeAt, kSignal);
}

// ---- "WS=" lines ---------------------------------------------------------------

bool InverterSide::handleRadioLine(uint32_t serial, uint32_t umac, uint8_t cls, uint16_t code,
                                   const uint8_t* data, int n, double now) {
    // The serial number forms the low half of the address, so these lines and the frame commands
    // for one radio share one entry.
    const uint64_t eui = (uint64_t(umac) << 32) | serial;
    // Off unless asked: VEL's automatic version reads would add lines that
    // the forwarding checks do not expect.
    if (cls == 'r' && !o_.radioVids)
        return false;
    if (cls == 'r') {
        Radio& r = radio(eui, now);
        // Recorded as "r:7", which cannot be confused with the comma-separated form of the frame
        // commands.
        r.received.push_back("r:" + std::to_string(code));
        if (code == kVidSwVersion)
            radioVidReply(serial, umac, code, 2, r.major, r.minor, now);
        else if (code == kVidReportInterval) // reported in steps of 4 seconds
            radioVidReply(serial, umac, code, 2, 0, static_cast<uint8_t>(r.reportInterval / 4),
                          now);
        else
            radioVidReply(serial, umac, code, 1, 0, 0, now);
        return true;
    }
    // Class 'c' carries the inverter's commands too; these few are the radio's.
    if (cls != 'c' || (code != kCmdReportInterval && code != kCmdBootload &&
                       code != kCmdBootload2 && code != kCmdTest))
        return false;
    // The bootload and test commands are recorded and get no reply; codes refused above leave no
    // trace here.
    Radio& r = radio(eui, now);
    r.received.push_back("c:" + std::to_string(code) +
                         (n > 0 ? "=" + std::to_string(data[0]) : ""));
    // A later read reports a quarter of this: 60 is sent back as 15.
    if (code == kCmdReportInterval && n > 0)
        r.reportInterval = data[0];
    return true;
}

// Builds the answer to a variable read. The serial number and umac go lowest byte first, but vid
// goes highest byte first: 257 gives 1 and 1. size says how many of the two value bytes count, and
// a one-byte value sits in b16.
void InverterSide::radioVidReply(uint32_t serial, uint32_t umac, uint16_t vid, int size,
                                 uint8_t b16, uint8_t b17, double now) {
    Bytes payload(18, 0);
    for (int i = 0; i < 4; ++i) {
        payload[size_t(i)] = static_cast<uint8_t>(serial >> (8 * i));
        payload[size_t(4 + i)] = static_cast<uint8_t>(umac >> (8 * i));
    }
    payload[11] = kSignal;
    payload[12] = kLqi;
    payload[13] = static_cast<uint8_t>(vid >> 8);
    payload[14] = static_cast<uint8_t>(vid);
    payload[15] = static_cast<uint8_t>(size);
    payload[16] = b16;
    payload[17] = b17;
    schedule(now + o_.latency, textLine("WS=", payload, 9));
}

} // namespace velsim
