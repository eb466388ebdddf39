#pragma once
// The site being played: a coordinator radio and N inverters, each with its
// serial number, its peak power under a compressed solar day, and its
// lifetime energy, which grows with the power it reports. Time is an input:
// every call says what the time is, in seconds since the run began.
#include <cstdint>
#include <vector>

#include "rng.h"
#include "sim_options.h"
#include "wire.h"

namespace velsim {

inline constexpr uint32_t kInverterUmac = 0x34C69A00;
inline constexpr uint32_t kFirstValidSerial = 100000000;

enum class InverterKind {
    Telemetry,     // "WS=" lines
    Telemetry2018, // ZNet frames of type 26
    Bootloader,    // ZNet keep-alives of type 52
};

struct Inverter {
    InverterKind kind = InverterKind::Telemetry;
    uint32_t serial = 0;
    double peakW = 0;
    double lifetimeWh = 0; // grows with the reported power
    double impliedWh = 0;  // energy the reports so far imply since the run began
    double lastReportT = 0;
    int lastPowerW = 0;
    bool reported = false;
    double upMinutesAtStart = 0;
    uint8_t linkRaw = 0; // raw link quality byte (quality + 154)
    uint8_t fwMajor = 0;
    uint8_t fwMinor = 0;
    uint32_t idleAtStart = 0; // bootloader idle seconds when the run began
};

// One report as the energy log records it.
struct Report {
    uint32_t serial = 0;
    InverterKind kind = InverterKind::Telemetry;
    int powerW = 0;
    double lifetimeWh = 0;
    double impliedWh = 0;
    // What a "WS=" line carried besides its power; -1 for the kinds of
    // report that carry none of it.
    int acVolt = -1;
    int acFreq = -1;
    int state = -1;
    int tempC = -1;
    int upMinutes = -1;
};

class Site {
  public:
    Site(const SimOptions& o, uint64_t seed);

    int size() const { return static_cast<int>(inverters_.size()); }
    const Inverter& inverter(int i) const { return inverters_[static_cast<size_t>(i)]; }
    uint32_t coordinatorSerial() const { return coordinatorSerial_; }

    // Share of peak power at time t: a sine over each day of daySeconds.
    double sun(double t) const;

    // Payloads of the three kinds of report, and of a heartbeat. A report
    // takes the power at t and books the energy since the previous one.
    Bytes telemetry(int i, double t, Report& r);
    Bytes telemetry2018(int i, double t, Report& r);
    Bytes keepAlive(int i, double t, Report& r);
    // The heartbeat of inverter i, or of the coordinator for i = -1.
    Bytes heartbeat(int i, uint8_t sequence) const;

  private:
    int powerAt(int i, double t);
    void book(Inverter& inv, double t, int powerW, Report& r);
    Bytes znetHeader(const Inverter& inv, uint8_t type, uint8_t dataLength) const;

    const SimOptions& o_;
    Rng rng_;
    uint32_t coordinatorSerial_ = 0;
    std::vector<Inverter> inverters_;
};

} // namespace velsim
