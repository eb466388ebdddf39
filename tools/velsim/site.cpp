/*
 * Models the inverters of a site and builds the payload bytes of their reports and heartbeats. A
 * report samples the power at the given time, books the energy since that inverter's last report,
 * then fills both the payload and the Report for the log. Random values all come from rng_ in call
 * order, so adding, removing or moving a draw changes what follows for a given seed. Times must
 * not run backwards for an inverter, as its energy is figured from the gap between reports.
 */
#include "site.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "inverter/packet_header.h"

namespace velsim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint8_t kTypeTelemetry2018 = 26;
constexpr uint8_t kTypeKeepAlive = 52;
constexpr size_t kZnetHeaderSize = 18;
constexpr size_t kBlock2018Size = 64;
constexpr size_t kHeartbeatSize = 30;

// Writes the low 16 bits, low byte first, and drops the rest: 600 (0x0258) becomes 58 02. Both
// bytes must already exist in b.
void putLe16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(Bytes& b, size_t at, uint32_t v) {
    for (size_t k = 0; k < 4; ++k)
        b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A serial number whose first two bytes read "01" would be taken for the
// marker of the newer frame layout and cut off by the receiver.
bool readsAsLayoutMarker(uint32_t serial) {
    return (serial & 0xFFFF) == 0x3130;
}

} // namespace

Site::Site(const SimOptions& o, uint64_t seed) : o_(o), rng_(seed) {
    std::set<uint32_t> used;
    // Draws until the serial is new; the set also holds the coordinator's, so no inverter can
    // share it.
    const auto drawSerial = [&] {
        for (;;) {
            const uint32_t s = rng_.between(kFirstValidSerial, 199999999);
            if (!readsAsLayoutMarker(s) && used.insert(s).second)
                return s;
        }
    };
    coordinatorSerial_ = drawSerial();
    // The kinds lie in blocks. With 24 inverters, znet 2 and bootloader 0, firstZnet is 22 and
    // firstBoot 24: inverters 0 to 21 send telemetry, 22 and 23 the 2018 blocks.
    const int firstZnet = o.inverters - o.znet - o.bootloader;
    const int firstBoot = o.inverters - o.bootloader;
    for (int i = 0; i < o.inverters; ++i) {
        Inverter inv;
        inv.kind = i < firstZnet   ? InverterKind::Telemetry
                   : i < firstBoot ? InverterKind::Telemetry2018
                                   : InverterKind::Bootloader;
        inv.serial = drawSerial();
        inv.peakW = rng_.uniform(200.0, 250.0);
        inv.lifetimeWh = std::floor(rng_.uniform(100.0, 5000.0)) * 1000.0;
        inv.upMinutesAtStart = std::floor(rng_.uniform(0.0, 6000.0));
        inv.linkRaw = static_cast<uint8_t>(154 + rng_.between(40, 99));
        inv.fwMajor = static_cast<uint8_t>(rng_.between(1, 3));
        inv.fwMinor = static_cast<uint8_t>(rng_.between(0, 9));
        inv.idleAtStart = rng_.between(0, 300);
        inverters_.push_back(inv);
    }
}

// Half a sine per day with no night between: the phase stays in [0, 1), so the value reaches 0
// only at dawn. With dayPhase 0.25 and a day of 600 s, t = 150 gives phase 0.5 and full sun.
double Site::sun(double t) const {
    const double phase = std::fmod(o_.dayPhase + t / o_.daySeconds, 1.0);
    return std::max(0.0, std::sin(kPi * phase));
}

int Site::powerAt(int i, double t) {
    const Inverter& inv = inverters_[static_cast<size_t>(i)];
    const double jitter = rng_.uniform(-0.02, 0.02);
    return std::max(0, static_cast<int>(std::lround(inv.peakW * sun(t) * (1.0 + jitter))));
}

void Site::book(Inverter& inv, double t, int powerW, Report& r) {
    // Energy is the previous power held until now: 200 W over 5 s adds about 0.28 Wh. The first
    // report has no earlier power and adds nothing.
    if (inv.reported) {
        const double wh = inv.lastPowerW * (t - inv.lastReportT) / 3600.0;
        inv.lifetimeWh += wh;
        inv.impliedWh += wh;
    }
    inv.reported = true;
    inv.lastReportT = t;
    inv.lastPowerW = powerW;
    // This replaces the whole Report, so fields outside this list have to be set after book, as
    // telemetry does.
    r = {inv.serial, inv.kind, powerW, inv.lifetimeWh, inv.impliedWh};
}

Bytes Site::telemetry(int i, double t, Report& r) {
    const int power = powerAt(i, t);
    Inverter& inv = inverters_[static_cast<size_t>(i)];
    book(inv, t, power, r);
    const double s = sun(t);
    vel::PacketHeader h;
    h.serial = inv.serial;
    h.umac = kInverterUmac;
    h.rssi = inv.linkRaw;
    // Going through uint32_t makes the count wrap at 65536 minutes; a double beyond the range of
    // uint16_t must not be cast to it directly.
    h.up = static_cast<uint16_t>(static_cast<uint32_t>(inv.upMinutesAtStart + t / 60.0));
    h.size = 20;
    h.cmd = '0';
    h.state = power > 0 ? 0 : 2; // RUN-OK, or DC-LOW in the dark
    h.acPower = static_cast<uint16_t>(power);
    h.acFreq = 60;
    h.acVolt = static_cast<uint16_t>(240 + std::lround(rng_.uniform(-2.0, 2.0)));
    h.tempC = static_cast<uint8_t>(std::lround(20.0 + 25.0 * s + rng_.uniform(-1.0, 1.0)));
    // 1234567 Wh is sent as lifeK 1234 and lifeW 567; the fraction is dropped here but stays in
    // lifetimeWh.
    const auto wh = static_cast<uint64_t>(inv.lifetimeWh);
    h.lifeK = static_cast<uint16_t>(wh / 1000);
    h.lifeW = static_cast<uint16_t>(wh % 1000);
    r.acVolt = h.acVolt;
    r.acFreq = h.acFreq;
    r.state = h.state;
    r.tempC = h.tempC;
    r.upMinutes = h.up;
    Bytes payload(vel::PacketHeader::kSize);
    h.serialize(payload.data());
    return payload;
}

// Bytes not set here stay zero. dataLength must equal what the caller appends: 64 for the 2018
// block, 4 for the keep-alive.
Bytes Site::znetHeader(const Inverter& inv, uint8_t type, uint8_t dataLength) const {
    Bytes b(kZnetHeaderSize);
    putLe32(b, 0, inv.serial);
    putLe32(b, 4, kInverterUmac);
    b[8] = 1; // frame version
    b[14] = type;
    b[16] = inv.linkRaw;
    b[17] = dataLength;
    return b;
}

Bytes Site::telemetry2018(int i, double t, Report& r) {
    const int power = powerAt(i, t);
    Inverter& inv = inverters_[static_cast<size_t>(i)];
    book(inv, t, power, r);
    const double s = sun(t);
    Bytes block(kBlock2018Size);
    block[6] = inv.fwMajor;
    block[7] = inv.fwMinor;
    const auto secs = static_cast<uint64_t>(inv.upMinutesAtStart * 60.0 + t);
    // A run time of 90061 s gives 1 s, 1 min, 1 h and 1 day.
    block[8] = static_cast<uint8_t>(secs % 60);
    block[9] = static_cast<uint8_t>(secs / 60 % 60);
    block[10] = static_cast<uint8_t>(secs / 3600 % 24);
    block[11] = static_cast<uint8_t>(secs / 86400 % 256);
    const uint32_t acVolt = static_cast<uint32_t>(240 + std::lround(rng_.uniform(-2.0, 2.0)));
    const uint32_t pvTenths =
        static_cast<uint32_t>(std::lround(300 + 80 * s + rng_.uniform(-3, 3)));
    const double tempC = 20.0 + 25.0 * s + rng_.uniform(-1.0, 1.0);
    putLe16(block, 18, acVolt);
    putLe16(block, 20, pvTenths); // tracking voltage
    putLe16(block, 22, static_cast<uint32_t>(std::lround(570 + rng_.uniform(-3.0, 3.0))));
    putLe16(block, 24, static_cast<uint32_t>(power));
    putLe16(block, 26, pvTenths);
    putLe16(block, 28, static_cast<uint32_t>(std::lround(tempC * 9.0 / 5.0 + 32.0)));
    const auto wh = static_cast<uint64_t>(inv.lifetimeWh);
    putLe16(block, 30, static_cast<uint32_t>(wh % 1000));
    putLe16(block, 32, static_cast<uint32_t>(wh / 1000));
    putLe16(block, 34, acVolt == 0 ? 0 : 600);
    putLe16(block, 36, 0);  // no alarms
    putLe16(block, 40, 40); // buck converter at 40 kHz
    block[42] = static_cast<uint8_t>(20 + 60 * s);
    Bytes payload = znetHeader(inv, kTypeTelemetry2018, static_cast<uint8_t>(kBlock2018Size));
    payload.insert(payload.end(), block.begin(), block.end());
    return payload;
}

Bytes Site::keepAlive(int i, double t, Report& r) {
    Inverter& inv = inverters_[static_cast<size_t>(i)];
    // Power 0 keeps the energy from growing, while the call still fills r for the log.
    book(inv, t, 0, r);
    Bytes payload = znetHeader(inv, kTypeKeepAlive, 4);
    // Capped at 32767, then pushed low byte first: 300 (0x012C) goes out as 2C 01.
    const uint32_t idle = std::min<uint32_t>(32767, inv.idleAtStart + static_cast<uint32_t>(t));
    payload.push_back(inv.fwMajor);
    payload.push_back(inv.fwMinor);
    payload.push_back(static_cast<uint8_t>(idle));
    payload.push_back(static_cast<uint8_t>(idle >> 8));
    return payload;
}

// Draws nothing from rng_, so heartbeats do not shift the values of later reports. A negative i
// stands for the coordinator and must be tested before each use as an index.
Bytes Site::heartbeat(int i, uint8_t sequence) const {
    Bytes b(kHeartbeatSize);
    putLe32(b, 0, coordinatorSerial_); // the reporting coordinator
    putLe32(b, 4, kInverterUmac);
    const uint32_t node = i < 0 ? coordinatorSerial_ : inverters_[static_cast<size_t>(i)].serial;
    b[16] = i < 0 ? 0xFF : inverters_[static_cast<size_t>(i)].linkRaw;
    putLe32(b, 20, node);
    putLe32(b, 24, kInverterUmac);
    b[28] = 'H';
    b[29] = sequence; // never read by the receiver: free to step for a clean line
    return b;
}

} // namespace velsim
