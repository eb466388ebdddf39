#pragma once
// Topic names and payloads of what VEL publishes over MQTT: the per-inverter
// and site state topics, availability, and the discovery documents that let a
// home-automation server create its sensors by itself. Pure functions of the
// snapshot; no connection, no clock.
#include <array>
#include <cstdint>
#include <string>

#include "inverter/site_snapshot.h"

namespace vel {

struct MqttMessage {
    std::string topic;
    std::string payload; // empty and retained: the broker forgets the topic
    bool retain = true;
    int qos = 0;
};

// One published value: its topic key, its sensor's caption, and how the
// home-automation side should treat it ("" for none).
struct MqttSensor {
    const char* key;
    const char* name;
    const char* deviceClass;
    const char* stateClass;
    const char* unit;
};

inline constexpr std::size_t kInverterSensorCount = 10;
inline constexpr std::size_t kSiteSensorCount = 3;
extern const std::array<MqttSensor, kInverterSensorCount> kInverterSensors;
extern const std::array<MqttSensor, kSiteSensorCount> kSiteSensors;

// Where discovery documents go, and where the server says it (re)started.
inline constexpr const char* kDiscoveryPrefix = "homeassistant";
inline constexpr const char* kDiscoveryStatusTopic = "homeassistant/status";
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

using InverterValues = std::array<std::string, kInverterSensorCount>;
using SiteValues = std::array<std::string, kSiteSensorCount>;

// "<prefix>/status": VEL's own availability (the last will says offline).
std::string statusTopic(const std::string& prefix);
// "<prefix>/<serial>/<key>"
std::string inverterTopic(const std::string& prefix, uint32_t serial, const char* key);
// "<prefix>/<serial>/availability"
std::string availabilityTopic(const std::string& prefix, uint32_t serial);
// "<prefix>/site/<key>"
std::string siteTopic(const std::string& prefix, const char* key);
// "homeassistant/sensor/vel_<serial>/<key>/config"
std::string inverterDiscoveryTopic(uint32_t serial, const char* key);
// "homeassistant/sensor/vel_site_<prefix as a name>/<key>/config"
std::string siteDiscoveryTopic(const std::string& prefix, const char* key);

// The state payload of one inverter's sensor `k` (kInverterSensors order);
// the last report time is passed apart (the caller keeps it steady between
// packets).
std::string inverterValue(const InverterSnapshot& inverter, int64_t lastReportUnix, std::size_t k);
// Whether sensor `k` reads the same in both (without formatting either):
// the once-a-second check of a large site must stay cheap.
bool sameValue(const InverterSnapshot& a, const InverterSnapshot& b, std::size_t k);
InverterValues inverterValues(const InverterSnapshot& inverter, int64_t lastReportUnix);
SiteValues siteValues(const SiteSnapshot& site);

// The discovery document of one inverter sensor: one device per inverter
// (serial, model text, firmware text), its state and availability topics.
std::string inverterDiscovery(const std::string& prefix, const InverterSnapshot& inverter,
                              const MqttSensor& sensor);
std::string siteDiscovery(const std::string& prefix, const MqttSensor& sensor);

// A JSON string literal of the text, quotes included.
std::string jsonString(const std::string& text);

} // namespace vel
