#pragma once
// The MQTT connection: one worker thread that owns the broker connection,
// takes batches of messages from a bounded queue filled by the main thread,
// reconnects with a growing pause after a failure, and reports its state as
// a text. The main thread never waits on the network: handing a batch over
// only takes the queue's lock, and a broker that is down only changes the
// status text.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/mqtt_settings.h"
#include "net/mqtt_topics.h"

struct mosquitto;
struct mosquitto_message;

namespace vel {

enum class MqttState {
    Connecting, // connection being set up (or its answer awaited)
    Connected,
    Waiting, // the last attempt failed or the connection was lost; retrying later
};

struct MqttStatus {
    MqttState state = MqttState::Connecting;
    std::string text;
    // Counts successful connections: a new value means the broker may have
    // lost everything not retained, so the publisher sends all of it again.
    uint64_t generation = 0;
};

class MqttClient {
  public:
    // Named time-outs and limits of the connection.
    static constexpr int kKeepAliveSecs = 30;
    static constexpr int kConnectTimeoutSecs = 10;
    static constexpr int kFirstRetrySecs = 1;
    static constexpr int kMaxRetrySecs = 60;
    // What the queue holds at most: a few full rounds of a large site.
    static constexpr std::size_t kQueueMessageLimit = 600'000;
    static constexpr std::size_t kQueueByteLimit = 128u << 20;

    // Starts the worker with these settings (which must have no problem()).
    explicit MqttClient(MqttSettings settings);
    // Stops the worker. A clean close does not fire the last will, so
    // "offline" is published before it.
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Hands a batch to the worker. False, with the batch left as it was,
    // when the queue cannot take it or no connection is up.
    bool offer(std::vector<MqttMessage>& batch);

    MqttStatus status() const;
    // True once after the home-automation server announced it came online.
    bool takeRediscover() { return rediscover_.exchange(false); }
    // Messages handed to the connection so far.
    uint64_t sentCount() const { return sent_.load(); }

  private:
    struct Batch {
        std::vector<MqttMessage> messages;
        std::size_t next = 0;
    };

    void run();
    bool setUp(std::string& error);
    // One connection from its start to its loss (or stop); "" when stopped.
    std::string runConnection();
    bool sendQueued(std::string& error);
    void cork(bool on);
    // The broker accepted the connection: "online", the subscription, the
    // status text.
    void announce();
    // Waits `secs` unless stopped; false when stopped.
    bool pause(int secs);
    void setStatus(MqttState state, std::string text);
    void dropQueue();
    void wake();
    std::string where() const;

    static void onConnect(mosquitto* m, void* self, int rc);
    static void onDisconnect(mosquitto* m, void* self, int rc);
    static void onMessage(mosquitto* m, void* self, const mosquitto_message* msg);

    const MqttSettings settings_;
    mosquitto* mosq_ = nullptr;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> rediscover_{false};
    std::atomic<uint64_t> sent_{0};

    mutable std::mutex statusLock_;
    MqttStatus status_;

    std::mutex queueLock_;
    std::deque<Batch> queue_;
    std::size_t queuedMessages_ = 0;
    std::size_t queuedBytes_ = 0;

    // Worker-only state.
    bool connackSeen_ = false;
    int connackCode_ = 0;
    bool lost_ = false;
    bool corked_ = false;
    Batch current_;

    std::thread worker_;
};

} // namespace vel
