#pragma once
// Who speaks when. Every inverter reports once per interval and every radio
// sends a heartbeat once per heartbeat period, each at its own phase; the
// coordinator's first heartbeat opens the run. Events happen at exact times
// (phase + k x period), so the bytes depend only on the seed and the options,
// never on when the caller gets round to asking.
#include <cstdint>
#include <queue>
#include <vector>

#include "energy_log.h"
#include "rng.h"
#include "site.h"
#include "transport.h"

namespace velsim {

class Scheduler {
  public:
    Scheduler(Site& site, const SimOptions& o, uint64_t seed);

    // Sends, in time order, everything due at or before now.
    void advanceTo(double now, ByteSink& out, EnergyLog* log);
    double nextTime() const { return queue_.top().t; }

  private:
    enum class Job : uint8_t { Heartbeat, Report };
    struct Event {
        double t;
        Job job;
        int node; // -1: the coordinator
        uint64_t k;
        double phase;
    };
    struct Later {
        bool operator()(const Event& a, const Event& b) const {
            if (a.t != b.t)
                return a.t > b.t;
            if (a.job != b.job)
                return a.job > b.job;
            return a.node > b.node;
        }
    };

    void run(const Event& e, ByteSink& out, EnergyLog* log);
    uint8_t crcFlip();
    void send(const Bytes& chunk, bool intact, ByteSink& out, bool& delivered);

    Site& site_;
    const SimOptions& o_;
    Rng faults_;
    uint8_t heartbeatSequence_ = 0;
    std::priority_queue<Event, std::vector<Event>, Later> queue_;
};

} // namespace velsim
