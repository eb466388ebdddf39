/*
 * Turns the raw options into settings the client can use and says why they cannot be used.
 * fromOptions() repairs what has an obvious fallback, while problem() reports what only the user
 * can correct.
 */
#include "net/mqtt_settings.h"

#include <algorithm>

namespace vel {

MqttSettings MqttSettings::fromOptions(const Options& o) {
    MqttSettings s;
    s.enabled = o.mqttEnable != 0;
    s.host = o.mqttHost;
    // Blanks around the host are cut: " broker " has first 1 and last 6, so 6 characters remain.
    const auto first = s.host.find_first_not_of(' ');
    s.host = first == std::string::npos
                 ? std::string()
                 : s.host.substr(first, s.host.find_last_not_of(' ') - first + 1);
    s.port = static_cast<uint16_t>(o.mqttPort >= 1 && o.mqttPort <= 65535 ? o.mqttPort : 1883);
    s.user = o.mqttUser;
    s.password = o.mqttPassword;
    s.tls = o.mqttTls != 0;
    s.caFile = o.mqttCaFile;
    s.topic = cleanTopic(o.mqttTopic);
    s.discovery = o.mqttDiscovery != 0;
    // At least 1, so an interval of 0 means every second.
    s.intervalSecs = std::max<uint32_t>(1, o.mqttInterval);
    return s;
}

std::string MqttSettings::problem() const {
    if (host.empty())
        return "no broker host set";
    if (topic.empty())
        return "the topic is empty";
    // Wildcards are for subscribers; a published name with them is refused
    // by the broker, and an empty level makes the topics unreadable.
    if (topic.find_first_of("+#") != std::string::npos)
        return "the topic \"" + topic + "\" holds + or #";
    // Outer slashes are already trimmed by cleanTopic(), so this finds gaps inside, as in
    // "home//vel".
    if (topic.find("//") != std::string::npos)
        return "the topic \"" + topic + "\" has an empty level";
    if (std::any_of(topic.begin(), topic.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return "the topic holds control characters";
    return {};
}

std::string cleanTopic(const std::string& topic) {
    const auto first = topic.find_first_not_of(" /");
    if (first == std::string::npos)
        return {};
    // " /home/vel/ " becomes "home/vel"; inner slashes stay.
    const auto last = topic.find_last_not_of(" /");
    return topic.substr(first, last - first + 1);
}

} // namespace vel
