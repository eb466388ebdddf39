/*
 * Keeps one time-ordered queue of heartbeats and reports and turns each due event into a chunk of
 * bytes for the sink. Site builds the payload, a CRC fault may be mixed in, and noise may follow
 * the chunk. An event that has run goes back into the queue with its next time, so the queue never
 * empties and its top can be read without a check.
 */
#include "scheduler.h"

#include <string>

namespace velsim {
namespace {
constexpr size_t kTelemetryTweakByte = 41; // unused tail of the 42-byte header
constexpr size_t kHeartbeatTweakByte = 29; // sequence byte, unused by the receiver
} // namespace

Scheduler::Scheduler(Site& site, const SimOptions& o, uint64_t seed)
    : site_(site), o_(o), faults_(seed ^ 0xA5A5F00DCAFEBEEFull) {
    // Phases come from their own generator, so turning faults on or off leaves a seed's timetable
    // unchanged.
    Rng phases(seed ^ 0x5DEECE66D1234567ull);
    queue_.push({0.0, Job::Heartbeat, -1, 0, 0.0});
    for (int i = 0; i < site.size(); ++i) {
        const double report = phases.uniform(0.0, o.interval);
        const double heartbeat = phases.uniform(0.0, o.heartbeat);
        queue_.push({report, Job::Report, i, 0, report});
        queue_.push({heartbeat, Job::Heartbeat, i, 0, heartbeat});
    }
}

void Scheduler::advanceTo(double now, ByteSink& out, EnergyLog* log) {
    while (queue_.top().t <= now) {
        Event e = queue_.top();
        queue_.pop();
        run(e, out, log);
        // The next time is worked out from the phase, not added up, so rounding does not pile up:
        // phase 1.2 and period 5 give 6.2, then 11.2.
        ++e.k;
        const double period = e.job == Job::Report ? o_.interval : o_.heartbeat;
        e.t = e.phase + static_cast<double>(e.k) * period;
        queue_.push(e);
    }
}

uint8_t Scheduler::crcFlip() {
    // Starts at 1 because 0 means an intact CRC.
    return faults_.chance(o_.crcErrors) ? static_cast<uint8_t>(faults_.between(1, 255)) : 0;
}

void Scheduler::send(const Bytes& chunk, bool intact, ByteSink& out, bool& delivered) {
    delivered = out.put(chunk) && intact;
    if (faults_.chance(o_.noise))
        out.put(noise(faults_));
}

void Scheduler::run(const Event& e, ByteSink& out, EnergyLog* log) {
    bool delivered = false;
    if (e.job == Job::Heartbeat) {
        Bytes payload = site_.heartbeat(e.node, heartbeatSequence_++);
        const std::string suffix =
            e.node < 0 ? ",S=" + std::to_string(site_.coordinatorSerial()) : std::string();
        const uint8_t flip = crcFlip();
        send(textLine("WZ=", payload, kHeartbeatTweakByte, flip, suffix), flip == 0, out,
             delivered);
        return;
    }
    Report r;
    switch (site_.inverter(e.node).kind) {
    case InverterKind::Telemetry: {
        Bytes payload = site_.telemetry(e.node, e.t, r);
        const uint8_t flip = crcFlip();
        send(textLine("WS=", payload, kTelemetryTweakByte, flip), flip == 0, out, delivered);
        break;
    }
    case InverterKind::Telemetry2018:
        send(znetFrame(site_.telemetry2018(e.node, e.t, r)), true, out, delivered);
        break;
    case InverterKind::Bootloader:
        send(znetFrame(site_.keepAlive(e.node, e.t, r)), true, out, delivered);
        break;
    }
    // A report that was spoiled or not taken is logged too, with delivered false.
    if (log)
        log->record(e.t, r, delivered);
}

} // namespace velsim
