// What the MQTT publisher sends for a sequence of site snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/mqtt_planner.h"
#include "net/mqtt_settings.h"
#include "net/mqtt_topics.h"

namespace {

using vel::InverterSnapshot;
using vel::MqttMessage;
using vel::SiteSnapshot;

// Noon UTC exactly, so a report one second earlier formats as the 11:59:59Z that the first test
// expects.
constexpr int64_t kNow = 1'710'072'000;

// A healthy inverter whose readings are identical on each call, so two snapshots built from it
// differ only in what a test changes on purpose. Serial and power are parameters because the tests
// tell inverters apart by serial and use power as the value that moves.
InverterSnapshot inverter(uint32_t serial, int watts = 200) {
    InverterSnapshot i;
    i.serial = serial;
    i.acPowerW = watts;
    i.acVoltageV = 240;
    i.frequencyHz = 60;
    i.temperatureC = 25;
    // Both energies carry a fraction so the tests can pin the formatting: 12.5 goes out as "12"
    // and 1234.25 as "1234.250".
    i.dayEnergyWh = 12.5;
    i.lifetimeKwh = 1234.25;
    i.statusText = "RUN-OK";
    i.linkQuality = 40;
    // Has to agree with lastReportUnix below: one second of silence at kNow means the last packet
    // came at kNow - 1.
    i.silentSecs = 1;
    i.lastReportUnix = kNow - 1;
    i.modelText = "ZIZ480_72";
    i.firmwareText = "HV2.05";
    return i;
}

SiteSnapshot site(std::vector<InverterSnapshot> inverters) {
    SiteSnapshot s;
    s.takenUnix = kNow;
    s.inverters = std::move(inverters);
    s.inverterCount = int32_t(s.inverters.size());
    // The site total is summed from the inverters, so changing one inverter's power also changes
    // the site's topic: 200 + 200 becomes 250 + 200, and two topics are due instead of one.
    for (const auto& i : s.inverters)
        s.siteAcPowerW += i.acPowerW;
    // Fixed, not summed: it stays 0.025 however many inverters are passed, so adding or dropping
    // one never makes this value change.
    s.siteDayEnergyKwh = 0.025;
    return s;
}

// The messages by topic (the last one wins).
std::map<std::string, MqttMessage> byTopic(const std::vector<MqttMessage>& ms) {
    std::map<std::string, MqttMessage> out;
    for (const auto& m : ms)
        out[m.topic] = m;
    return out;
}

// The planner remembers what it sent, so a test is a sequence of plan() calls whose order matters.
// GoogleTest builds a new fixture for each test, so each starts with a planner that has sent
// nothing.
struct Planner : ::testing::Test {
    vel::MqttPlanner planner{"vel", true, 10};
    // The planner's clock, separate from the snapshot's takenUnix: each plan() call uses the
    // current value and then advances it by one, so consecutive calls are one second apart.
    int64_t second = 100;
    std::vector<MqttMessage> plan(const SiteSnapshot& s) {
        std::vector<MqttMessage> out;
        planner.plan(s, second++, out);
        return out;
    }
};

TEST_F(Planner, FirstPlanDiscoversAndSendsEverythingRetained) {
    const auto m = byTopic(plan(site({inverter(110000001)})));
    for (const char* key :
         {"ac_power", "ac_voltage", "frequency", "temperature", "day_energy", "lifetime_energy",
          "status", "alarm_codes", "link_quality", "last_report"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(m.count(std::string("vel/110000001/") + key), 1u);
        ASSERT_EQ(m.count(std::string("homeassistant/sensor/vel_110000001/") + key + "/config"),
                  1u);
    }
    EXPECT_EQ(m.at("vel/110000001/ac_power").payload, "200");
    EXPECT_EQ(m.at("vel/110000001/lifetime_energy").payload, "1234.250");
    EXPECT_EQ(m.at("vel/110000001/day_energy").payload, "12"); // whole Wh
    EXPECT_EQ(m.at("vel/110000001/alarm_codes").payload, "none");
    EXPECT_EQ(m.at("vel/110000001/last_report").payload, "2024-03-10T11:59:59Z");
    EXPECT_EQ(m.at("vel/110000001/availability").payload, "online");
    EXPECT_EQ(m.at("vel/site/inverter_count").payload, "1");
    EXPECT_EQ(m.at("vel/site/ac_power").payload, "200");
    EXPECT_EQ(m.at("vel/site/day_energy").payload, "0.025");
    EXPECT_EQ(m.count("homeassistant/sensor/vel_site_vel/ac_power/config"), 1u);
    // An empty retained payload tells an MQTT broker to delete the stored message, so a first pass
    // must not contain one.
    for (const auto& [topic, msg] : m) {
        EXPECT_TRUE(msg.retain) << topic;
        EXPECT_FALSE(msg.payload.empty()) << topic;
    }
}

// Two inverters are needed here: an id built without the serial would then occur twice and make
// the set smaller than the document count.
TEST_F(Planner, DiscoveryDocumentsCarryClassesUnitsAndUniqueIds) {
    const auto m = byTopic(plan(site({inverter(110000001), inverter(110000002)})));
    std::set<std::string> ids;
    int documents = 0;
    for (const auto& [topic, msg] : m) {
        if (topic.rfind("homeassistant/", 0) != 0)
            continue;
        ++documents;
        const auto at = msg.payload.find("\"unique_id\":\"");
        ASSERT_NE(at, std::string::npos) << msg.payload;
        // 13 is the length of the searched text, "unique_id":" with its three quotes and the
        // colon, so the id starts right after it and runs to the next quote.
        const auto from = at + 13;
        ids.insert(msg.payload.substr(from, msg.payload.find('"', from) - from));
        EXPECT_EQ(msg.qos, 1) << topic;
    }
    EXPECT_EQ(ids.size(), size_t(documents));
    const std::string life =
        m.at("homeassistant/sensor/vel_110000002/lifetime_energy/config").payload;
    for (const char* part :
         {"\"device_class\":\"energy\"", "\"state_class\":\"total_increasing\"",
          "\"unit_of_measurement\":\"kWh\"", "\"state_topic\":\"vel/110000002/lifetime_energy\"",
          "\"identifiers\":[\"vel_110000002\"]", "\"serial_number\":\"110000002\"",
          "\"model\":\"ZIZ480_72\"", "\"sw_version\":\"HV2.05\"",
          "{\"topic\":\"vel/110000002/availability\"}"})
        EXPECT_NE(life.find(part), std::string::npos) << part << " in " << life;
    const std::string power = m.at("homeassistant/sensor/vel_110000001/ac_power/config").payload;
    EXPECT_NE(power.find("\"device_class\":\"power\""), std::string::npos);
    EXPECT_NE(power.find("\"unit_of_measurement\":\"W\""), std::string::npos);
    EXPECT_NE(power.find("\"state_class\":\"measurement\""), std::string::npos);
}

TEST_F(Planner, OnlyChangesUntilTheIntervalThenEverything) {
    plan(site({inverter(110000001), inverter(110000002)}));
    EXPECT_TRUE(plan(site({inverter(110000001), inverter(110000002)})).empty());

    // Only the first inverter's power differs, 250 after 200. The exact set comparison also fails
    // if an unchanged value is sent along.
    auto changed = site({inverter(110000001, 250), inverter(110000002)});
    const auto m = plan(changed);
    std::set<std::string> topics;
    for (const auto& msg : m)
        topics.insert(msg.topic);
    EXPECT_EQ(topics, (std::set<std::string>{"vel/110000001/ac_power", "vel/site/ac_power"}));

    // Over the next interval every value of every inverter goes once more,
    // each inverter at a second of its own; discovery does not.
    std::map<std::string, int> count;
    std::map<std::string, int64_t> when;
    // Ten passes one second apart cover the interval of 10 once. The snapshot no longer changes,
    // so whatever is sent here comes from the periodic resend.
    for (int n = 0; n < 10; ++n) {
        // Read before plan() advances it, so this is the second the planner is given.
        const int64_t now = second;
        for (const auto& msg : plan(changed)) {
            ++count[msg.topic];
            when[msg.topic] = now;
        }
    }
    for (const char* t :
         {"vel/110000001/temperature", "vel/110000002/temperature", "vel/site/inverter_count"})
        EXPECT_EQ(count[t], 1) << t;
    EXPECT_NE(when["vel/110000001/temperature"], when["vel/110000002/temperature"]);
    for (const auto& [topic, n] : count)
        EXPECT_EQ(topic.rfind("homeassistant/", 0), std::string::npos) << topic;
}

TEST_F(Planner, LastReportMovesOnlyWithANewPacket) {
    auto a = inverter(110000001);
    plan(site({a}));
    // Silent on: the snapshot's time minus the silence stays put; the clock
    // moving while the silence count lags must not move it either.
    a.silentSecs = 2;
    a.lastReportUnix = kNow - 1 + 1; // wall clock a second ahead of the pass
    for (const auto& msg : plan(site({a})))
        EXPECT_NE(msg.topic, "vel/110000001/last_report");
    // A new packet: the silence count went back.
    a.silentSecs = 1;
    // The silence drops from 2 back to 1, which a growing silence cannot do, so this time the new
    // report time has to be published.
    a.lastReportUnix = kNow + 5;
    const auto m = byTopic(plan(site({a})));
    ASSERT_EQ(m.count("vel/110000001/last_report"), 1u);
    EXPECT_EQ(m.at("vel/110000001/last_report").payload, vel::isoUtc(kNow + 5));
}

TEST_F(Planner, PurgedIsOfflineHiddenIsWithdrawnAndBothComeBack) {
    plan(site({inverter(110000001), inverter(110000002)}));
    // 110000001 purged for silence, 110000002 hidden by the user.
    auto hidden = inverter(110000002);
    hidden.hidden = true;
    const auto gone = byTopic(plan(site({hidden})));
    EXPECT_EQ(gone.at("vel/110000001/availability").payload, "offline");
    EXPECT_EQ(gone.count("homeassistant/sensor/vel_110000001/ac_power/config"), 0u);
    // Withdrawing means an empty retained message on each topic: the broker drops its stored copy,
    // and Home Assistant removes the entity whose config became empty.
    for (const char* t : {"homeassistant/sensor/vel_110000002/ac_power/config",
                          "vel/110000002/ac_power", "vel/110000002/availability"}) {
        ASSERT_EQ(gone.count(t), 1u) << t;
        EXPECT_EQ(gone.at(t).payload, "") << t;
        EXPECT_TRUE(gone.at(t).retain) << t;
    }
    // Said once.
    EXPECT_TRUE(plan(site({hidden})).empty());

    // Back: the purged one only comes online again; the unhidden one is
    // discovered again.
    const auto back = byTopic(plan(site({inverter(110000001), inverter(110000002)})));
    EXPECT_EQ(back.at("vel/110000001/availability").payload, "online");
    EXPECT_EQ(back.count("homeassistant/sensor/vel_110000001/ac_power/config"), 0u);
    EXPECT_EQ(back.count("homeassistant/sensor/vel_110000002/ac_power/config"), 1u);
    // The power is 200 as before, yet it must be sent again because hiding cleared the retained
    // value.
    EXPECT_EQ(back.count("vel/110000002/ac_power"), 1u);
}

// rediscover() repeats the discovery documents but not unchanged states; forgetPublished() makes
// both go out again.
TEST_F(Planner, RediscoverAndForgetResend) {
    plan(site({inverter(110000001)}));
    planner.rediscover();
    auto m = byTopic(plan(site({inverter(110000001)})));
    EXPECT_EQ(m.count("homeassistant/sensor/vel_110000001/status/config"), 1u);
    EXPECT_EQ(m.count("homeassistant/sensor/vel_site_vel/ac_power/config"), 1u);
    EXPECT_EQ(m.count("vel/110000001/status"), 0u);

    planner.forgetPublished();
    m = byTopic(plan(site({inverter(110000001)})));
    EXPECT_EQ(m.count("homeassistant/sensor/vel_110000001/status/config"), 1u);
    EXPECT_EQ(m.count("vel/110000001/status"), 1u);

    // A new firmware text changes the device: its documents go again.
    auto upgraded = inverter(110000001);
    upgraded.firmwareText = "HV2.06";
    m = byTopic(plan(site({upgraded})));
    ASSERT_EQ(m.count("homeassistant/sensor/vel_110000001/status/config"), 1u);
    EXPECT_NE(m.at("homeassistant/sensor/vel_110000001/status/config").payload.find("HV2.06"),
              std::string::npos);
}

TEST(MqttPlannerNoDiscovery, SendsStatesOnly) {
    vel::MqttPlanner planner("site/a", false, 10);
    std::vector<MqttMessage> out;
    planner.plan(site({inverter(110000001)}), 1, out);
    for (const auto& m : out)
        EXPECT_EQ(m.topic.rfind("homeassistant/", 0), std::string::npos) << m.topic;
    // Shows that states were sent at all, since the loop above would also pass on an empty list.
    // The slash in the prefix stays a topic level.
    EXPECT_EQ(byTopic(out).count("site/a/110000001/ac_power"), 1u);
}

TEST(MqttJson, StringsAreEscapedAndInvalidBytesReplaced) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nend\t", "\"line\\nend\\t\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"latin\xe9!", "\"latin?!\""},
        {"cut\xe2\x82", "\"cut??\""},
    };
    // In the last two cases each invalid byte becomes one question mark. The lone \xe9 is replaced
    // and the "!" after it survives; the cut sequence \xe2\x82 has two bytes, hence two marks.
    for (const auto& c : cases)
        EXPECT_EQ(vel::jsonString(c.in), c.out) << c.in;
}

TEST(MqttSettingsTest, ProblemsAndCleaning) {
    vel::ScopedOptions scoped;
    vel::Options& o = scoped.get();
    o.mqttEnable = 1;
    std::strcpy(o.mqttHost, " 127.0.0.1 ");
    std::strcpy(o.mqttTopic, "/site/north/");
    vel::MqttSettings s = vel::MqttSettings::fromOptions(o);
    // Cleaning strips the spaces around the host and the slashes at both ends of the topic, but
    // keeps the inner slash.
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.topic, "site/north");
    EXPECT_EQ(s.problem(), "");
    const struct {
        const char* host;
        const char* topic;
        const char* problem;
    } cases[] = {
        {"", "vel", "no broker host set"},
        {"h", "//", "the topic is empty"},
        {"h", "a/+/b", "the topic \"a/+/b\" holds + or #"},
        {"h", "a#", "the topic \"a#\" holds + or #"},
        {"h", "a//b", "the topic \"a//b\" has an empty level"},
    };
    // The problem is judged after cleaning: "//" is stripped to nothing and counts as empty, while
    // the inner slashes of "a//b" survive and leave an empty level. + and # are MQTT's
    // subscription wildcards, which a published topic may not contain.
    for (const auto& c : cases) {
        std::strcpy(o.mqttHost, c.host);
        std::strcpy(o.mqttTopic, c.topic);
        EXPECT_EQ(vel::MqttSettings::fromOptions(o).problem(), c.problem) << c.topic;
    }
}

} // namespace
