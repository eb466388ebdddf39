#pragma once
// Decides, once a second, which MQTT messages the site's snapshot calls for:
// a value that changed, everything again every `Interval` seconds (the
// inverters' rounds spread over the interval, so a large site sends an even
// stream rather than one burst), discovery
// for an inverter seen for the first time (or whose identity changed), an
// inverter purged for silence marked offline, and one the user hid taken
// off the broker altogether. Pure: the snapshot and a second count in,
// messages out; the client worker only sends them.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "inverter/site_snapshot.h"
#include "net/mqtt_topics.h"

namespace vel {

class MqttPlanner {
  public:
    MqttPlanner(std::string prefix, bool discovery, uint32_t intervalSecs);

    // The next plan sends everything again, discovery included: a new
    // connection, or a batch the queue could not take.
    void forgetPublished();
    // The next plan sends every discovery document again (the
    // home-automation server restarted and lost them).
    void rediscover() { rediscover_ = true; }

    // Appends this second's messages for the snapshot. `second` counts the
    // program's seconds (any monotonic count).
    void plan(const SiteSnapshot& site, int64_t second, std::vector<MqttMessage>& out);

    std::size_t knownInverters() const { return inverters_.size(); }

  private:
    struct Published {
        InverterSnapshot sent; // the values last sent (and its identity)
        int64_t lastReportUnix = 0;
        std::array<int64_t, kInverterSensorCount> sentAt{}; // second each value last went
        uint64_t seenInPlan = 0; // the plan that last found it in the snapshot
        bool discovered = false;
        bool online = false;
    };

    void planInverter(const InverterSnapshot& inv, int64_t second, std::vector<MqttMessage>& out);
    void discover(const InverterSnapshot& inv, std::vector<MqttMessage>& out) const;
    void withdraw(uint32_t serial, std::vector<MqttMessage>& out) const;

    std::string prefix_;
    bool discovery_ = true;
    uint32_t intervalSecs_ = 10;
    std::unordered_map<uint32_t, Published> inverters_;
    SiteValues site_;
    bool siteSent_ = false;
    bool siteDiscovered_ = false;
    bool rediscover_ = false;
    uint64_t planCount_ = 0;
    int64_t lastSiteFull_ = 0;
};

} // namespace vel
