/*
 * Builds the topic names, payload texts and discovery documents that the planner puts into
 * messages. Two sensor tables supply the keys, and a value is tied to its sensor by position
 * alone, so the tables and the code that produces the values must keep the same order. The
 * discovery documents repeat the topics made by the same functions that name the published values,
 * which keeps the two in step. Text placed in a document passes through jsonString().
 */
#include "net/mqtt_topics.h"

#include <cctype>

#include "base/text.h"

namespace vel {

// Row order must match SensorIndex below. The planner treats the last row as the report time and
// compares it in its own way, so a new sensor goes before it. An empty string leaves that field
// out of the discovery document.
const std::array<MqttSensor, kInverterSensorCount> kInverterSensors = {{
    {"ac_power", "AC power", "power", "measurement", "W"},
    {"ac_voltage", "AC voltage", "voltage", "measurement", "V"},
    {"frequency", "Frequency", "frequency", "measurement", "Hz"},
    {"temperature", "Temperature", "temperature", "measurement", "\u00b0C"},
    {"day_energy", "Day energy", "energy", "total_increasing", "Wh"},
    {"lifetime_energy", "Lifetime energy", "energy", "total_increasing", "kWh"},
    {"status", "Status", "", "", ""},
    {"alarm_codes", "Alarm codes", "", "", ""},
    {"link_quality", "Link quality", "", "measurement", ""},
    {"last_report", "Last report", "timestamp", "", ""},
}};

// Same order as the values siteValues() returns.
const std::array<MqttSensor, kSiteSensorCount> kSiteSensors = {{
    {"inverter_count", "Inverters reporting", "", "measurement", ""},
    {"ac_power", "Site AC power", "power", "measurement", "W"},
    {"day_energy", "Site day energy", "energy", "total_increasing", "kWh"},
}};

namespace {

// The prefix as a name part of identifiers: letters, digits and "_".
std::string idOf(const std::string& prefix) {
    // "home/vel" becomes "home_vel". The cast matters because isalnum() is undefined for negative
    // values, which a plain char can hold.
    std::string out;
    for (char c : prefix)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// The fields every sensor document shares.
std::string sensorFields(const MqttSensor& s, const std::string& uniqueId,
                         const std::string& stateTopic) {
    // Returns the fields without the surrounding braces, so the callers can add availability and
    // device before closing the document.
    std::string out = "\"name\":" + jsonString(s.name) + ",\"unique_id\":" + jsonString(uniqueId) +
                      ",\"object_id\":" + jsonString(uniqueId) +
                      ",\"state_topic\":" + jsonString(stateTopic);
    if (*s.deviceClass)
        out += ",\"device_class\":" + jsonString(s.deviceClass);
    if (*s.stateClass)
        out += ",\"state_class\":" + jsonString(s.stateClass);
    if (*s.unit)
        out += ",\"unit_of_measurement\":" + jsonString(s.unit);
    return out;
}

} // namespace

// The client's last will, its "online" message and the discovery documents all use this topic, so
// they must agree on it.
std::string statusTopic(const std::string& prefix) {
    return prefix + "/status";
}

std::string inverterTopic(const std::string& prefix, uint32_t serial, const char* key) {
    // Prefix "vel", serial 1234 and key "ac_power" give "vel/1234/ac_power".
    return prefix + "/" + std::to_string(serial) + "/" + key;
}

std::string availabilityTopic(const std::string& prefix, uint32_t serial) {
    return inverterTopic(prefix, serial, "availability");
}

std::string siteTopic(const std::string& prefix, const char* key) {
    return prefix + "/site/" + key;
}

std::string inverterDiscoveryTopic(uint32_t serial, const char* key) {
    // The prefix plays no part here, unlike in the site's topic: an inverter keeps its discovery
    // topic when the prefix changes.
    return std::string(kDiscoveryPrefix) + "/sensor/vel_" + std::to_string(serial) + "/" + key +
           "/config";
}

std::string siteDiscoveryTopic(const std::string& prefix, const char* key) {
    return std::string(kDiscoveryPrefix) + "/sensor/vel_site_" + idOf(prefix) + "/" + key +
           "/config";
}

namespace {

// Positions in kInverterSensors, used by both inverterValue() and sameValue(); a row added there
// needs an entry here and a case in both.
enum SensorIndex : std::size_t {
    kAcPower,
    kAcVoltage,
    kFrequency,
    kTemperature,
    kDayEnergy,
    kLifetimeEnergy,
    kStatus,
    kAlarmCodes,
    kLinkQuality,
    kLastReport,
};

// Whole watt-hours, as Inverters.ini keeps them: a value in hundredths
// would change every second for every inverter that produces.
int64_t wholeWh(double wh) {
    // 1234.9 gives 1234. Negative values and NaN both fail the comparison and give 0.
    return wh > 0 ? static_cast<int64_t>(wh) : 0;
}

} // namespace

std::string inverterValue(const InverterSnapshot& i, int64_t lastReportUnix, std::size_t k) {
    switch (k) {
    case kAcPower:
        return std::to_string(i.acPowerW);
    case kAcVoltage:
        return std::to_string(i.acVoltageV);
    case kFrequency:
        return std::to_string(i.frequencyHz);
    case kTemperature:
        return std::to_string(i.temperatureC);
    case kDayEnergy:
        return std::to_string(wholeWh(i.dayEnergyWh));
    case kLifetimeEnergy:
        return strf("%.3f", i.lifetimeKwh);
    // An empty retained payload would delete the topic: texts are never empty.
    case kStatus:
        return i.statusText.empty() ? std::string("unknown") : i.statusText;
    case kAlarmCodes:
        return i.alarmCodes.empty() ? std::string("none") : i.alarmCodes;
    case kLinkQuality:
        return std::to_string(i.linkQuality);
    case kLastReport:
        return isoUtc(lastReportUnix);
    default:
        return {};
    }
}

// Tells the planner whether a value needs sending before its interval is up, without building the
// texts.
bool sameValue(const InverterSnapshot& a, const InverterSnapshot& b, std::size_t k) {
    switch (k) {
    case kAcPower:
        return a.acPowerW == b.acPowerW;
    case kAcVoltage:
        return a.acVoltageV == b.acVoltageV;
    case kFrequency:
        return a.frequencyHz == b.frequencyHz;
    case kTemperature:
        return a.temperatureC == b.temperatureC;
    case kDayEnergy:
        // Compared as published: 1234.2 and 1234.9 both go out as 1234, so the step between them
        // sends nothing.
        return wholeWh(a.dayEnergyWh) == wholeWh(b.dayEnergyWh);
    case kLifetimeEnergy:
        return a.lifetimeKwh == b.lifetimeKwh;
    case kStatus:
        return a.statusText == b.statusText;
    case kAlarmCodes:
        return a.alarmCodes == b.alarmCodes;
    case kLinkQuality:
        return a.linkQuality == b.linkQuality;
    default:
        return false; // the report time is the caller's to compare
    }
}

InverterValues inverterValues(const InverterSnapshot& i, int64_t lastReportUnix) {
    InverterValues out;
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = inverterValue(i, lastReportUnix, k);
    return out;
}

SiteValues siteValues(const SiteSnapshot& site) {
    // The order is that of kSiteSensors, as the planner pairs the two by index.
    return {
        std::to_string(site.inverterCount),
        std::to_string(site.siteAcPowerW),
        strf("%.3f", site.siteDayEnergyKwh),
    };
}

std::string inverterDiscovery(const std::string& prefix, const InverterSnapshot& inv,
                              const MqttSensor& sensor) {
    const std::string serial = std::to_string(inv.serial);
    // The same identifier in each sensor's document is what groups them under one device; with the
    // key added it becomes the sensor's own id, such as "vel_1234_ac_power".
    const std::string device = "vel_" + serial;
    std::string out = "{" + sensorFields(sensor, device + "_" + sensor.key,
                                         inverterTopic(prefix, inv.serial, sensor.key));
    // With mode "all" a sensor counts as available only while both topics say "online": the
    // program's own status and this inverter's.
    out += ",\"availability\":[{\"topic\":" + jsonString(statusTopic(prefix)) +
           "},{\"topic\":" + jsonString(availabilityTopic(prefix, inv.serial)) +
           "}],\"availability_mode\":\"all\"";
    out += ",\"device\":{\"identifiers\":[" + jsonString(device) +
           "],\"name\":" + jsonString(inv.name.empty() ? "Inverter " + serial : inv.name) +
           ",\"serial_number\":" + jsonString(serial);
    // Unknown model or firmware is left out rather than sent as an empty text. Both belong to the
    // device object, which is still open here.
    if (!inv.modelText.empty())
        out += ",\"model\":" + jsonString(inv.modelText);
    if (!inv.firmwareText.empty())
        out += ",\"sw_version\":" + jsonString(inv.firmwareText);
    // Closes the device object, then the document.
    out += "}}";
    return out;
}

std::string siteDiscovery(const std::string& prefix, const MqttSensor& sensor) {
    const std::string device = "vel_site_" + idOf(prefix);
    std::string out =
        "{" + sensorFields(sensor, device + "_" + sensor.key, siteTopic(prefix, sensor.key));
    // A single topic suffices, since the site's sensors depend only on the program being
    // connected.
    out += ",\"availability_topic\":" + jsonString(statusTopic(prefix));
    out += ",\"device\":{\"identifiers\":[" + jsonString(device) +
           "],\"name\":" + jsonString("Site " + prefix) + "}}";
    return out;
}

namespace {

// Length of the UTF-8 sequence starting at text[i], 0 when it is not one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (lead < 0x80)
        return 1;
    // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and
    // leads above 0xF4 lie beyond Unicode's range; none of them can start a character.
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4;
    else
        return 0;
    // Checked before the following bytes are read: a text ending in a lone 0xC3 needs two bytes,
    // has one, and gives 0.
    if (i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Names come from a settings file in whatever encoding it was
        // written: a byte that is no UTF-8 would make the document invalid.
        const std::size_t n = utf8Length(text, i);
        // Only this one byte is replaced and the scan resumes at the next, so the valid text after
        // it survives: a Latin-1 0xE9 followed by "t" becomes "?t".
        if (n == 0) {
            out += '?';
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
            // The loop's own increment adds the last step.
            i += n - 1;
            continue;
        }
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20)
                out += strf("\\u%04x", unsigned(u));
            else
                out += c;
        }
    }
    out += "\"";
    return out;
}

} // namespace vel
