#pragma once
// What the MQTT publisher needs from the option block, checked: a copy taken
// on the main thread and handed to the client worker, so the worker never
// reads the process-wide options.
#include <cstdint>
#include <string>

#include "base/options.h"

namespace vel {

struct MqttSettings {
    bool enabled = false;
    std::string host;
    uint16_t port = 1883;
    std::string user;
    std::string password;
    bool tls = false;
    std::string caFile;
    std::string topic = "vel";
    bool discovery = true;
    uint32_t intervalSecs = 10;

    bool operator==(const MqttSettings&) const = default;

    // The settings of [MQTT] in the option block.
    static MqttSettings fromOptions(const Options& o);

    // Why these settings cannot be used ("" when they can): a missing host,
    // a topic that is empty or holds MQTT wildcards or empty levels.
    std::string problem() const;
};

// The prefix cleaned for use in topics: surrounding blanks and slashes
// dropped.
std::string cleanTopic(const std::string& topic);

} // namespace vel
