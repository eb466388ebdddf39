/*
 * Simulates a USB coordinator radio that answers VEL's text lines and ZNet frames, and turns into
 * a bootloader on command. feed splits the incoming bytes and passes them to onLine or onFrame,
 * whose answers go into due_, a queue sorted by time; advance later sends whatever has fallen due.
 * While boot_ is set, it takes the bytes instead and the periodic messages rest, until its run
 * entry brings the application back through start. nextTime tells the caller when advance next has
 * work.
 */
#include "usb_radio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codec/base64.h"
#include "transport.h"

namespace velsim {
namespace {

// Seconds between a request and its answer; reply and bootBytes add it, say does not.
constexpr double kLatency = 0.002;
constexpr double kBootSeconds = 0.3; // from a reset to the boot line
constexpr uint16_t kBootloaderCommand = 20;
constexpr int kKeyBytes = 16;

enum : uint8_t {
    kRange = 1,
    kConfig = 2,
    kClock = 6,
    kReset = 7,
    kAdvertise = 8,
    kChannel = 10,
    kBaud = 11,
    kPower = 12,
    kNeighbor = 13,
    kUnicast = 37,
    kJoin = 108,
};
enum : uint8_t { kCfgMaster = 21, kCfgKey = 22 };

// Writes the low n bytes of v, lowest first: 0x1234 with n = 2 becomes 34 12. b must already reach
// at + n.
void putLe(Bytes& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes textBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

bool UsbRadioOptions::addFault(const std::string& name) {
    if (name == "short-replies")
        faults.shortReplies = true;
    else if (name == "no-menu")
        faults.noMenu = true;
    else if (name == "no-boot")
        faults.noBoot = true;
    else
        return false;
    return true;
}

UsbRadio::UsbRadio(UsbRadioOptions o) : o_(std::move(o)) {
    start(0, o_.announceStart);
}

UsbRadio::~UsbRadio() = default;

// Begins a new run of the application: uptime counts from now and the periodic messages start
// over, with 1e300 for those switched off. Channel, key and the other settings keep their values,
// and answers already queued stay queued.
void UsbRadio::start(double now, bool announce, bool bootLine) {
    startedAt_ = now;
    nextClock_ = o_.clockEvery > 0 ? now + o_.clockEvery : 1e300;
    nextDiagnostic_ = o_.diagnosticEvery > 0 ? now + o_.diagnosticEvery : 1e300;
    if (!announce)
        return;
    if (bootLine && !o_.faults.noBoot)
        say("AT=EM250 PAN COORDINATOR,BOOT=" + o_.version, now, kBootSeconds);
    // The site's radios find the network again.
    uint8_t id = 1;
    for (uint32_t serial : o_.joiners) {
        Bytes data(o_.faults.shortReplies ? 4 : 13, 0);
        data[0] = id++;
        data[1] = 1;
        if (!o_.faults.shortReplies) {
            // The 64-bit address in bytes 2 to 9, lowest first: the serial fills bytes 2 to 5, the
            // fixed upper half bytes 6 to 9.
            putLe(data, 2, (uint64_t(0x34C69A00) << 32) | serial, 8);
            data[12] = 1;
        }
        // id has already moved on: the first join carries 1 but is timed with 2, so it goes out at
        // 0.3 + 0.1 s plus the latency, and each further one 0.05 s later.
        reply(kJoin, 0, 0, data, now + kBootSeconds + 0.05 * id);
    }
}

// ---- Bytes from VEL --------------------------------------------------------------

bool UsbRadio::feed(const uint8_t* bytes, size_t n, double now) {
    if (boot_) {
        // With the no-menu fault the bootloader never sees a byte, so it cannot reach its run
        // entry and the radio stays silent.
        if (!o_.faults.noMenu)
            bootBytes(boot_->feed(bytes, n, now), now);
        if (boot_->running()) {
            boot_.reset();
            start(now, true, false); // the bootloader's "run" printed the boot line
        }
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        onByte(bytes[i], now);
        if (boot_) {
            // The rest belongs to the bootloader.
            if (i + 1 < n)
                feed(bytes + i + 1, n - i - 1, now);
            return false;
        }
    }
    return true;
}

void UsbRadio::onByte(uint8_t b, double now) {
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

void UsbRadio::onLine(const std::string& line, double now) {
    if (line == "AT+BLOAD" || line == "BB") {
        enterBootloader(now);
        return;
    }
    // Each AT command is recorded, also those that get no answer.
    if (line.compare(0, 3, "AT=") == 0) {
        const std::string cmd = line.substr(3);
        at_.push_back(cmd);
        if (cmd.compare(0, 15, "GET RADIO CHAN=") == 0)
            say("AT=GET RADIO CHAN=" + std::to_string(channel_), now);
        else if (cmd.compare(0, 15, "SET RADIO CHAN=") == 0) {
            channel_ = std::atoi(cmd.c_str() + 15);
            say("AT=SET RADIO CHAN=" + std::to_string(channel_), now);
        }
        return;
    }
    // A radio command in a "WS=" line to this radio's own address.
    if (line.size() < 8 || line.compare(0, 3, "WS=") != 0)
        return;
    // Between the 3 characters of "WS=" and the 2 hex digits of the CRC, hence size - 5. The CRC
    // covers the base64 text, not the decoded bytes.
    const std::string body = line.substr(3, line.size() - 5);
    const uint8_t crc = vel::crc8(body.data(), static_cast<int16_t>(body.size()));
    if (std::strtoul(line.substr(line.size() - 2).c_str(), nullptr, 16) != crc)
        return;
    uint8_t bytes[256] = {};
    const uint32_t size = vel::base64Decode(body.data(), uint32_t(body.size()), bytes);
    if (size < 11 || bytes[8] != 'c')
        return;
    // Bytes 0 to 7 hold the address lowest byte first, but the code in bytes 9 and 10 is highest
    // first: 00 14 is 20, the bootloader command.
    uint64_t eui = 0;
    for (int i = 7; i >= 0; --i)
        eui = (eui << 8) | bytes[i];
    const uint16_t code = static_cast<uint16_t>((bytes[9] << 8) | bytes[10]);
    if (eui == o_.eui && code == kBootloaderCommand)
        enterBootloader(now);
}

// Handles a frame with an 18-byte header: parameter in bytes 10 and 11, command in 14, subcommand
// in 15, data length in 17. Shorter payloads are ignored.
void UsbRadio::onFrame(const Bytes& payload, double now) {
    if (payload.size() < 18)
        return;
    const uint8_t cmd = payload[14] & 0x7F;
    const uint8_t cm2 = payload[15];
    const uint16_t par1 = static_cast<uint16_t>(payload[10] | (payload[11] << 8));
    // The stated length is cut to what really arrived, so data is never read past the payload.
    const size_t n = std::min<size_t>(payload[17], payload.size() - 18);
    const uint8_t* data = payload.data() + 18;
    switch (cmd) {
    case kRange:
        reply(kRange, cm2, 0, {}, now);
        break;
    case kConfig:
        if (cm2 == kCfgKey) {
            // The key is replaced only when par1 is 1 and 16 bytes came. The answer carries the
            // key now held, padded with zeros to 16, so a plain query and a refused change look
            // alike.
            if (par1 == 1 && n >= size_t(kKeyBytes))
                key_.assign(reinterpret_cast<const char*>(data), kKeyBytes);
            Bytes k = textBytes(key_);
            k.resize(o_.faults.shortReplies ? 5 : kKeyBytes);
            reply(kConfig, kCfgKey, 0, k, now);
        } else {
            if (cm2 == kCfgMaster)
                master_ = !master_;
            reply(kConfig, cm2, par1, {}, now);
        }
        break;
    case kReset:
        // The application restarts: a boot line, the joins, a new clock.
        start(now, true);
        break;
    case kAdvertise:
        // 3 only asks for the state; any other value sets it.
        if (cm2 != 3)
            advertise_ = cm2 != 0;
        reply(kAdvertise, advertise_ ? 1 : 0, 0, {}, now);
        break;
    case kChannel:
        // 255 only asks. 0 releases the lock but leaves channel_ as it is, and any other value
        // locks the radio to that channel. The answer is 0 while unlocked.
        if (cm2 != 255) {
            channelLocked_ = cm2 != 0;
            if (channelLocked_)
                channel_ = cm2;
        }
        reply(kChannel, channelLocked_ ? uint8_t(channel_) : 0, 0, {}, now);
        break;
    case kBaud:
    case kNeighbor:
        break; // taken without an answer
    case kPower:
        txPower_ = cm2;
        reply(kPower, cm2, 0, {}, now);
        break;
    case kUnicast:
        unicast_ = cm2;
        reply(kUnicast, cm2, 0, {}, now);
        break;
    default:
        break;
    }
}

// Setting boot_ is what switches feed, advance and nextTime over. The bootloader is created
// without faults of its own.
void UsbRadio::enterBootloader(double now) {
    ++bootEntries_;
    boot_ = std::make_unique<UsbBootloader>(BootFaults{});
    // Whatever the application had queued is lost with it.
    due_.clear();
    if (!o_.faults.noMenu)
        bootBytes(boot_->start(), now);
}

void UsbRadio::bootBytes(const BootBytes& b, double now) {
    // Appending keeps due_ sorted: the queue was cleared on entry, and only bootloader output
    // joins it until the application returns.
    if (!b.empty())
        due_.push_back({now + kLatency, Bytes(b.begin(), b.end())});
}

// ---- Answers -----------------------------------------------------------------------

void UsbRadio::reply(uint8_t cm1, uint8_t cm2, uint16_t par1, const Bytes& data, double at) {
    Bytes payload(18);
    putLe(payload, 0, o_.eui, 8);
    payload[8] = 1;
    payload[9] = 2;
    putLe(payload, 10, par1, 2);
    payload[14] = cm1;
    payload[15] = cm2;
    payload[16] = 200;
    const size_t n = std::min<size_t>(data.size(), 80);
    payload[17] = static_cast<uint8_t>(n);
    payload.insert(payload.end(), data.begin(), data.begin() + long(n));
    const double t = at + kLatency;
    const auto pos = std::upper_bound(due_.begin(), due_.end(), t,
                                      [](double v, const Due& d) { return v < d.t; });
    due_.insert(pos, Due{t, znetFrame(payload)});
}

void UsbRadio::say(const std::string& text, double now, double delay) {
    const double t = now + delay;
    const auto pos = std::upper_bound(due_.begin(), due_.end(), t,
                                      [](double v, const Due& d) { return v < d.t; });
    due_.insert(pos, Due{t, textBytes(text + "\r\n")});
}

// Splits the uptime into seconds, minutes and hours: 3725 s gives 5, 2 and 1. The uptime is held
// at zero or above before the cast, since a negative value does not fit an unsigned type.
Bytes UsbRadio::clockData(double now) const {
    const auto run = static_cast<uint32_t>(std::max(0.0, now - startedAt_));
    Bytes d(10);
    d[0] = 1;
    d[1] = 15;
    d[2] = static_cast<uint8_t>(run % 60);
    d[3] = static_cast<uint8_t>(run / 60 % 60);
    putLe(d, 4, run / 3600, 2);
    d[6] = static_cast<uint8_t>(channel_);
    d[7] = 40;
    d[8] = master_ ? 1 : 0;
    d[9] = static_cast<uint8_t>(unicast_);
    if (o_.faults.shortReplies)
        d.resize(3);
    return d;
}

void UsbRadio::advance(double now, ByteSink& out) {
    if (boot_) {
        if (!o_.faults.noMenu)
            bootBytes(boot_->tick(now), now);
    } else {
        // A late call makes up each missed message with its own time: at an interval of 10 s from
        // 0, a call at 25 sends those for 10 and 20. The loop ends because a switched-off timer
        // stands at 1e300.
        while (nextClock_ <= now) {
            // Taking the latency off cancels what reply adds, so the message falls due at its own
            // tick.
            reply(kClock, 0, 0, clockData(nextClock_), nextClock_ - kLatency);
            nextClock_ += o_.clockEvery;
        }
        while (nextDiagnostic_ <= now) {
            const auto run = static_cast<long>(nextDiagnostic_ - startedAt_);
            say("WD=PAN uptime=" + std::to_string(run) + " free=40", nextDiagnostic_, 0);
            nextDiagnostic_ += o_.diagnosticEvery;
        }
    }
    while (!due_.empty() && due_.front().t <= now) {
        // The result of put is not used: a message the sink refuses is dropped, not sent again.
        out.put(due_.front().bytes);
        due_.pop_front();
    }
}

double UsbRadio::nextTime() const {
    double t = due_.empty() ? 1e300 : due_.front().t;
    // advance leaves the periodic timers alone in the bootloader, so they must not count here:
    // once past, they would wake the caller again and again for nothing.
    if (boot_)
        return std::min(t, o_.faults.noMenu ? 1e300 : boot_->nextWake());
    return std::min({t, nextClock_, nextDiagnostic_});
}

} // namespace velsim
