#pragma once
// The main thread's side of MQTT: once a second it follows the [MQTT]
// options (starting, restarting or stopping the client), plans the messages
// for the site's snapshot and hands them to the client's queue. It never
// waits on the network; a broker that is down costs one status text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inverter/site_snapshot.h"
#include "net/mqtt_client.h"
#include "net/mqtt_planner.h"
#include "net/mqtt_settings.h"

namespace vel {

class MqttPublisher {
  public:
    MqttPublisher() = default;
    ~MqttPublisher() = default;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Applies these settings: a change restarts the client, disabled ones
    // stop it.
    void apply(const MqttSettings& settings);
    // The once-a-second work on the snapshot the pass just took.
    void secondPass(const SiteSnapshot& site, int64_t second);
    // Stops the client (the broker is told "offline").
    void stop();

    // Whether a snapshot is wanted this second (enabled and connected).
    bool wantsSnapshot() const;
    bool enabled() const { return settings_.enabled; }
    bool connected() const;
    // "" while MQTT is off; else the connection's state or why it is down.
    std::string statusText() const;
    uint64_t sentCount() const { return client_ ? client_->sentCount() : 0; }
    // Batches the queue refused (each makes the next second send all again).
    uint64_t refusedBatches() const { return refused_; }

  private:
    MqttSettings settings_;
    std::string problem_;
    std::unique_ptr<MqttClient> client_;
    std::unique_ptr<MqttPlanner> planner_;
    uint64_t generation_ = 0;
    uint64_t refused_ = 0;
    std::vector<MqttMessage> batch_;
};

} // namespace vel
