#include "net/mqtt_planner.h"

#include <unordered_set>

namespace vel {
namespace {

// Discovery, availability and VEL's own status must not be lost the way a
// changing value may be (the next one replaces it): they go at least once.
constexpr int kQosSure = 1;

std::string identityOf(const InverterSnapshot& inv) {
    return inv.name + '\n' + inv.modelText + '\n' + inv.firmwareText;
}

} // namespace

MqttPlanner::MqttPlanner(std::string prefix, bool discovery, uint32_t intervalSecs)
    : prefix_(std::move(prefix)), discovery_(discovery),
      intervalSecs_(intervalSecs == 0 ? 1 : intervalSecs) {}

void MqttPlanner::forgetPublished() {
    inverters_.clear();
    siteSent_ = false;
    siteDiscovered_ = false;
    anyFull_ = false;
}

void MqttPlanner::plan(const SiteSnapshot& site, int64_t second, std::vector<MqttMessage>& out) {
    const bool full =
        !anyFull_ || second - lastFull_ >= int64_t(intervalSecs_) || second < lastFull_;
    if (full) {
        lastFull_ = second;
        anyFull_ = true;
    }
    if (rediscover_) {
        rediscover_ = false;
        siteDiscovered_ = false;
        for (auto& [serial, p] : inverters_)
            p.identity.clear();
    }
    if (discovery_ && !siteDiscovered_) {
        for (const MqttSensor& s : kSiteSensors)
            out.push_back(
                {siteDiscoveryTopic(prefix_, s.key), siteDiscovery(prefix_, s), true, kQosSure});
        siteDiscovered_ = true;
    }
    const SiteValues values = siteValues(site);
    for (std::size_t k = 0; k < values.size(); ++k)
        if (full || !siteSent_ || values[k] != site_[k])
            out.push_back({siteTopic(prefix_, kSiteSensors[k].key), values[k]});
    site_ = values;
    siteSent_ = true;

    std::unordered_set<uint32_t> present;
    present.reserve(site.inverters.size());
    for (const InverterSnapshot& inv : site.inverters) {
        present.insert(inv.serial);
        if (inv.hidden) {
            // The user took it out of the list: the broker forgets it too.
            if (inverters_.erase(inv.serial) != 0)
                withdraw(inv.serial, out);
            continue;
        }
        planInverter(inv, full, out);
    }
    // Purged for silence: kept as known, shown unavailable until it reports.
    for (auto& [serial, p] : inverters_) {
        if (p.online && present.count(serial) == 0) {
            p.online = false;
            out.push_back({availabilityTopic(prefix_, serial), kOffline, true, kQosSure});
        }
    }
}

void MqttPlanner::planInverter(const InverterSnapshot& inv, bool full,
                               std::vector<MqttMessage>& out) {
    auto [it, isNew] = inverters_.try_emplace(inv.serial);
    Published& p = it->second;
    // The report time moves only with a new packet: the silence count went
    // back (or stood still while the wall clock moved on).
    const int64_t reported = inv.lastReportUnix;
    if (isNew || (inv.silentSecs <= p.silentSecs && reported != p.lastReportUnix))
        p.lastReportUnix = reported;
    p.silentSecs = inv.silentSecs;

    if (discovery_) {
        std::string identity = identityOf(inv);
        if (identity != p.identity || isNew) {
            discover(inv, out);
            p.identity = std::move(identity);
        }
    }
    if (!p.online || full) {
        out.push_back({availabilityTopic(prefix_, inv.serial), kOnline, true, kQosSure});
        p.online = true;
    }
    const InverterValues values = inverterValues(inv, p.lastReportUnix);
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (isNew || full || values[k] != p.values[k])
            out.push_back({inverterTopic(prefix_, inv.serial, kInverterSensors[k].key), values[k]});
    }
    p.values = values;
}

void MqttPlanner::discover(const InverterSnapshot& inv, std::vector<MqttMessage>& out) const {
    for (const MqttSensor& s : kInverterSensors)
        out.push_back({inverterDiscoveryTopic(inv.serial, s.key),
                       inverterDiscovery(prefix_, inv, s), true, kQosSure});
}

void MqttPlanner::withdraw(uint32_t serial, std::vector<MqttMessage>& out) const {
    // An empty retained message deletes the retained one: the sensors
    // disappear and no stale value is handed to a new subscriber.
    if (discovery_)
        for (const MqttSensor& s : kInverterSensors)
            out.push_back({inverterDiscoveryTopic(serial, s.key), "", true, kQosSure});
    for (const MqttSensor& s : kInverterSensors)
        out.push_back({inverterTopic(prefix_, serial, s.key), "", true, kQosSure});
    out.push_back({availabilityTopic(prefix_, serial), "", true, kQosSure});
}

} // namespace vel
