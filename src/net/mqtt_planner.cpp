#include "net/mqtt_planner.h"

namespace vel {
namespace {

// Discovery, availability and VEL's own status must not be lost the way a
// changing value may be (the next one replaces it): they go at least once.
constexpr int kQosSure = 1;

bool sameIdentity(const InverterSnapshot& a, const InverterSnapshot& b) {
    return a.name == b.name && a.modelText == b.modelText && a.firmwareText == b.firmwareText;
}

} // namespace

MqttPlanner::MqttPlanner(std::string prefix, bool discovery, uint32_t intervalSecs)
    : prefix_(std::move(prefix)), discovery_(discovery),
      intervalSecs_(intervalSecs == 0 ? 1 : intervalSecs) {}

void MqttPlanner::forgetPublished() {
    inverters_.clear();
    siteSent_ = false;
    siteDiscovered_ = false;
}

void MqttPlanner::plan(const SiteSnapshot& site, int64_t second, std::vector<MqttMessage>& out) {
    const bool siteFull =
        !siteSent_ || second - lastSiteFull_ >= int64_t(intervalSecs_) || second < lastSiteFull_;
    if (siteFull)
        lastSiteFull_ = second;
    if (rediscover_) {
        rediscover_ = false;
        siteDiscovered_ = false;
        for (auto& [serial, p] : inverters_)
            p.discovered = false;
    }
    if (discovery_ && !siteDiscovered_) {
        for (const MqttSensor& s : kSiteSensors)
            out.push_back(
                {siteDiscoveryTopic(prefix_, s.key), siteDiscovery(prefix_, s), true, kQosSure});
        siteDiscovered_ = true;
    }
    const SiteValues values = siteValues(site);
    for (std::size_t k = 0; k < values.size(); ++k)
        if (siteFull || values[k] != site_[k])
            out.push_back({siteTopic(prefix_, kSiteSensors[k].key), values[k]});
    site_ = values;
    siteSent_ = true;

    // Marked rather than collected in a set: no allocation per inverter
    // every second.
    ++planCount_;
    for (const InverterSnapshot& inv : site.inverters) {
        if (inv.hidden) {
            // The user took it out of the list: the broker forgets it too.
            if (inverters_.erase(inv.serial) != 0)
                withdraw(inv.serial, out);
            continue;
        }
        planInverter(inv, second, out);
    }
    // Purged for silence: kept as known, shown unavailable until it reports.
    for (auto& [serial, p] : inverters_) {
        if (p.online && p.seenInPlan != planCount_) {
            p.online = false;
            out.push_back({availabilityTopic(prefix_, serial), kOffline, true, kQosSure});
        }
    }
}

void MqttPlanner::planInverter(const InverterSnapshot& inv, int64_t second,
                               std::vector<MqttMessage>& out) {
    auto [it, isNew] = inverters_.try_emplace(inv.serial);
    Published& p = it->second;
    p.seenInPlan = planCount_;
    // The report time moves only with a new packet: the silence count went
    // back (or stood still while the wall clock moved on).
    const int64_t reported = inv.lastReportUnix;
    const bool reportMoved =
        isNew || (inv.silentSecs <= p.sent.silentSecs && reported != p.lastReportUnix);
    if (reportMoved)
        p.lastReportUnix = reported;

    if (discovery_ && (!p.discovered || !sameIdentity(inv, p.sent))) {
        discover(inv, out);
        p.discovered = true;
    }
    if (!p.online) {
        out.push_back({availabilityTopic(prefix_, inv.serial), kOnline, true, kQosSure});
        p.online = true;
    }
    // A value goes when it changed, and at the latest `Interval` seconds
    // after it last went. Each inverter's rounds start at a second of its
    // own, so a large site sends an even stream rather than one burst.
    const int64_t interval = int64_t(intervalSecs_);
    const int64_t stagger = int64_t(inv.serial % intervalSecs_);
    bool changed = false;
    for (std::size_t k = 0; k < kInverterSensorCount; ++k) {
        const bool same =
            k == kInverterSensorCount - 1 ? !reportMoved : !isNew && sameValue(inv, p.sent, k);
        const bool due = second - p.sentAt[k] >= interval || second < p.sentAt[k];
        if (isNew || !same || due) {
            out.push_back({inverterTopic(prefix_, inv.serial, kInverterSensors[k].key),
                           inverterValue(inv, p.lastReportUnix, k)});
            p.sentAt[k] = isNew ? second - stagger : second;
            changed = changed || !same;
        }
    }
    if (changed || isNew || !sameIdentity(inv, p.sent))
        p.sent = inv;
    p.sent.silentSecs = inv.silentSecs;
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
