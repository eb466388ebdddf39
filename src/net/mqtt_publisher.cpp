/*
 * Ties the settings, the planner and the client together on the caller's thread. apply() builds a
 * planner and a client for usable settings, and secondPass() then turns each snapshot into a batch
 * for the client. A new connection or a refused batch makes the planner forget what it sent, so
 * the following plan is complete.
 */
#include "net/mqtt_publisher.h"

namespace vel {

void MqttPublisher::apply(const MqttSettings& settings) {
    // Unchanged settings return here, so repeated calls neither restart a running client nor
    // recheck a known problem.
    if (settings == settings_ && (client_ || !problem_.empty() || !settings.enabled))
        return;
    stop();
    settings_ = settings;
    problem_.clear();
    if (!settings_.enabled)
        return;
    problem_ = settings_.problem();
    if (!problem_.empty())
        return;
    planner_ =
        std::make_unique<MqttPlanner>(settings_.topic, settings_.discovery, settings_.intervalSecs);
    client_ = std::make_unique<MqttClient>(settings_);
}

void MqttPublisher::stop() {
    client_.reset();
    planner_.reset();
    // A new client's first connection has generation 1, which must differ from this.
    generation_ = 0;
}

bool MqttPublisher::connected() const {
    return client_ && client_->status().state == MqttState::Connected;
}

bool MqttPublisher::wantsSnapshot() const {
    return connected();
}

void MqttPublisher::secondPass(const SiteSnapshot& site, int64_t second) {
    if (!client_ || !planner_)
        return;
    const MqttStatus status = client_->status();
    if (status.state != MqttState::Connected)
        return;
    if (status.generation != generation_) {
        // A new connection: the broker may have lost what was not retained,
        // and a restarted broker lost everything; send it all again.
        generation_ = status.generation;
        planner_->forgetPublished();
    }
    if (client_->takeRediscover())
        planner_->rediscover();
    batch_.clear();
    planner_->plan(site, second, batch_);
    if (!client_->offer(batch_)) {
        // The planner has already noted these values as sent, so it must forget them.
        ++refused_;
        planner_->forgetPublished();
    }
}

std::string MqttPublisher::statusText() const {
    if (!settings_.enabled)
        return {};
    if (!problem_.empty())
        return "MQTT: " + problem_;
    return client_ ? client_->status().text : std::string();
}

} // namespace vel
