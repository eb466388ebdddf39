/*
 * Drives one broker connection from a worker thread. A batch goes from offer() into queue_,
 * sendQueued() moves it into current_ and passes it to the library in chunks, and an eventfd cuts
 * the worker's poll short when there is work or a stop. The library's callbacks run on the worker
 * inside library calls and only set flags, which later steps act on. When a connection ends, run()
 * discards what is unsent, waits and connects again; the raised generation in the status tells the
 * caller to send everything anew.
 */
#include "net/mqtt_client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/text.h"

namespace vel {
namespace {

// Messages published between two checks of the socket: enough to keep the
// broker busy, few enough that a full socket is noticed before much piles up
// inside the library.
constexpr std::size_t kPublishChunk = 256;
// The longest sleep of the connection loop: keep-alive work and the time-out check still run about
// once a second on a silent connection.
constexpr int kPollMs = 1000;
constexpr int kQosSure = 1;
constexpr const char* kSystemCaPath = "/etc/ssl/certs";

std::once_flag libraryOnce;

// MOSQ_ERR_ERRNO only says that the reason is in errno, so call this before anything else can
// overwrite it.
std::string mosqError(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(rc);
}

// Steady rather than wall-clock time, so setting the system clock neither stretches nor cuts a
// wait.
int64_t steadySecs() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

MqttClient::MqttClient(MqttSettings settings) : settings_(std::move(settings)) {
    std::call_once(libraryOnce, [] { mosquitto_lib_init(); });
    // Non-blocking because pause() reads it even after a plain time-out, when there is nothing to
    // read.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    status_.text = "MQTT connecting to " + where();
    // Started last: run() uses the eventfd and the status from its first steps.
    worker_ = std::thread([this] { run(); });
}

// stop_ is set before the wake so that the woken worker sees it. The descriptor is closed only
// after the join, as the worker may poll it until then.
MqttClient::~MqttClient() {
    stop_ = true;
    wake();
    if (worker_.joinable())
        worker_.join();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

std::string MqttClient::where() const {
    // A host with a colon is taken for an IPv6 address and bracketed to keep it apart from the
    // port: "::1" with 1883 gives "[::1]:1883".
    const bool v6 = settings_.host.find(':') != std::string::npos;
    return (v6 ? "[" + settings_.host + "]" : settings_.host) + ":" +
           std::to_string(settings_.port);
}

void MqttClient::wake() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        // The result can be ignored: an eventfd refuses a write only when its counter is full, and
        // then it is readable anyway.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

bool MqttClient::offer(std::vector<MqttMessage>& batch) {
    if (batch.empty())
        return true;
    if (!connected_)
        return false;
    // Summed before the lock is taken, so the worker is not held up while a large batch is
    // counted.
    std::size_t bytes = 0;
    for (const MqttMessage& m : batch)
        bytes += m.topic.size() + m.payload.size();
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // A batch is taken whole or not at all, and exactly reaching a limit is allowed: with
        // 599,900 messages queued, 100 more fit and 101 are refused. The batch the worker has
        // already moved to current_ no longer counts.
        if (queuedMessages_ + batch.size() > kQueueMessageLimit ||
            queuedBytes_ + bytes > kQueueByteLimit)
            return false;
        queuedMessages_ += batch.size();
        queuedBytes_ += bytes;
        queue_.push_back(Batch{std::move(batch), 0});
    }
    batch.clear();
    wake();
    return true;
}

MqttStatus MqttClient::status() const {
    std::lock_guard<std::mutex> lock(statusLock_);
    return status_;
}

void MqttClient::setStatus(MqttState state, std::string text) {
    std::lock_guard<std::mutex> lock(statusLock_);
    // Only the step into Connected counts, so setting that state again would not cause another
    // full resend.
    if (state == MqttState::Connected && status_.state != MqttState::Connected)
        ++status_.generation;
    status_.state = state;
    status_.text = std::move(text);
}

void MqttClient::dropQueue() {
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.clear();
    queuedMessages_ = 0;
    queuedBytes_ = 0;
}

// A wake that is not a stop just leads to another round for the time that is left, measured
// against the fixed end.
bool MqttClient::pause(int secs) {
    const int64_t until = steadySecs() + secs;
    while (!stop_) {
        const int64_t left = until - steadySecs();
        if (left <= 0)
            return true;
        pollfd p{wakeFd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left * 1000, 60'000)));
        // Reading resets the counter; left unread, it would make each further poll return at once.
        uint64_t drained = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
    }
    return false;
}

// Prepares everything that must be in place before connecting; the last will, for one, travels in
// the connect request itself. On failure mosq_ may already exist, and run() frees it.
bool MqttClient::setUp(std::string& error) {
    const std::string id = strf("vel-%ld", static_cast<long>(::getpid()));
    mosq_ = mosquitto_new(id.c_str(), true, this);
    if (!mosq_) {
        error = std::strerror(errno);
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    const std::string status = statusTopic(settings_.topic);
    int rc = mosquitto_will_set(mosq_, status.c_str(), int(std::strlen(kOffline)), kOffline,
                                kQosSure, true);
    // Each step runs only if the one before succeeded, so rc holds the first failure when it is
    // checked below. An empty password is passed as null, meaning none is sent.
    if (rc == MOSQ_ERR_SUCCESS && !settings_.user.empty())
        rc = mosquitto_username_pw_set(mosq_, settings_.user.c_str(),
                                       settings_.password.empty() ? nullptr
                                                                  : settings_.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && settings_.tls) {
        const bool ownCa = !settings_.caFile.empty();
        rc = mosquitto_tls_set(mosq_, ownCa ? settings_.caFile.c_str() : nullptr,
                               ownCa ? nullptr : kSystemCaPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = ownCa ? "CA file " + settings_.caFile + ": " + mosqError(rc)
                          : "TLS: " + mosqError(rc);
            return false;
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosqError(rc);
        return false;
    }
    return true;
}

void MqttClient::run() {
    std::string error;
    if (!setUp(error)) {
        // Nothing a retry would change: said until the settings change.
        setStatus(MqttState::Waiting, "MQTT " + where() + ": " + error);
        // About 24 days, in practice until the destructor wakes it; MqttPublisher creates a new
        // client when the settings change.
        pause(INT32_MAX / 1000);
        if (mosq_)
            mosquitto_destroy(mosq_);
        return;
    }
    int retry = kFirstRetrySecs;
    while (!stop_) {
        setStatus(MqttState::Connecting, "MQTT connecting to " + where());
        const std::string lost = runConnection();
        // Cleared before the queue is emptied, so offers that begin from here on are refused. The
        // half-sent batch goes too: the next connection brings a full resend.
        connected_ = false;
        dropQueue();
        current_ = Batch{};
        if (stop_)
            break;
        if (connackCode_ == 0 && connackSeen_)
            retry = kFirstRetrySecs; // it worked for a while: start over
        setStatus(MqttState::Waiting,
                  strf("MQTT %s: %s; retrying in %d s", where().c_str(), lost.c_str(), retry));
        if (!pause(retry))
            break;
        // Successive failures wait 1, 2, 4, 8, 16, 32 and then 60 seconds.
        retry = std::min(retry * 2, kMaxRetrySecs);
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

std::string MqttClient::runConnection() {
    // These flags describe a single connection and would otherwise carry over from the last one. A
    // new socket also starts uncorked.
    connackSeen_ = false;
    connackCode_ = 0;
    lost_ = false;
    corked_ = false;
    int rc = mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port, kKeepAliveSecs);
    if (rc != MOSQ_ERR_SUCCESS)
        return mosqError(rc);
    const int64_t deadline = steadySecs() + kConnectTimeoutSecs;
    std::string error;
    while (!stop_) {
        const int fd = mosquitto_socket(mosq_);
        if (fd < 0)
            return "connection lost";
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Asked for only while the library holds unsent bytes: an idle socket is nearly always
        // writable, and the loop would spin.
        if (mosquitto_want_write(mosq_))
            fds[0].events |= POLLOUT;
        ::poll(fds, 2, kPollMs);
        if (fds[1].revents & POLLIN) {
            // Drained before the queue is looked at, so a batch offered later raises the eventfd
            // again and is not left waiting.
            uint64_t drained = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
        }
        // Errors and hang-ups also go through the read call, which lets the library find the
        // failure and report it.
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            rc = mosquitto_loop_read(mosq_, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                error = rc == MOSQ_ERR_CONN_LOST ? "connection lost" : mosqError(rc);
        }
        if (error.empty() && (fds[0].revents & POLLOUT)) {
            rc = mosquitto_loop_write(mosq_, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                error = mosqError(rc);
        }
        if (error.empty())
            mosquitto_loop_misc(mosq_);
        // A refusal replaces a read error from the same pass, because the broker's own reason says
        // more. announce() sets connected_, so it runs once per connection.
        if (connackSeen_ && connackCode_ != 0)
            error = mosquitto_connack_string(connackCode_);
        else if (connackSeen_ && !connected_ && !lost_)
            announce();
        else if (lost_)
            error = "connection lost";
        if (!error.empty())
            break;
        // Covers both the TCP connection and the broker's reply to the connect request.
        if (!connackSeen_ && steadySecs() > deadline) {
            error = "no answer from the broker";
            break;
        }
        if (connected_ && !sendQueued(error))
            break;
    }
    if (stop_ && connected_) {
        // A clean goodbye fires no last will: say it ourselves, then flush.
        const std::string status = statusTopic(settings_.topic);
        mosquitto_publish(mosq_, nullptr, status.c_str(), int(std::strlen(kOffline)), kOffline,
                          kQosSure, true);
        mosquitto_disconnect(mosq_);
        // Bounded, so a broker that has stopped reading cannot hold up the destructor's join for
        // long.
        for (int i = 0; i < 10 && mosquitto_want_write(mosq_); ++i)
            if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS)
                break;
    } else {
        mosquitto_disconnect(mosq_);
    }
    return error;
}

void MqttClient::cork(bool on) {
    // The library writes every message by itself; held back while a batch
    // goes out, they leave in full segments instead of one each, which
    // costs the kernel (and on loopback the broker's side too) far less.
    if (on == corked_)
        return;
    const int fd = mosquitto_socket(mosq_);
    const int value = on ? 1 : 0;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    corked_ = on;
}

bool MqttClient::sendQueued(std::string& error) {
    // Uncorks on each way out, errors included; otherwise the kernel could hold back the last,
    // partly filled segment for a moment.
    struct Uncork {
        MqttClient& c;
        ~Uncork() { c.cork(false); }
    } uncork{*this};
    for (;;) {
        // current_ belongs to the worker and keeps its position, so a batch cut short by a full
        // socket resumes at the next call. The lock is needed only to fetch a new one.
        if (current_.next >= current_.messages.size()) {
            std::lock_guard<std::mutex> lock(queueLock_);
            if (queue_.empty())
                return true;
            current_ = std::move(queue_.front());
            queue_.pop_front();
            // Must count the same way as offer(), or queuedBytes_ would drift away from what the
            // queue holds.
            std::size_t bytes = 0;
            for (const MqttMessage& m : current_.messages)
                bytes += m.topic.size() + m.payload.size();
            queuedMessages_ -= current_.messages.size();
            queuedBytes_ -= bytes;
        }
        // Whatever the library still holds goes first: a broker slower than
        // the site must not make it buffer without end.
        if (mosquitto_want_write(mosq_)) {
            const int rc = mosquitto_loop_write(mosq_, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                error = mosqError(rc);
                return false;
            }
            if (mosquitto_want_write(mosq_))
                return true; // socket full: the poll waits until it drains
        }
        cork(true);
        // A batch of 600 goes out as 256, 256 and 88 messages, with the socket and stop_ checked
        // between them.
        const std::size_t end = std::min(current_.messages.size(), current_.next + kPublishChunk);
        for (; current_.next < end; ++current_.next) {
            const MqttMessage& m = current_.messages[current_.next];
            const int rc = mosquitto_publish(mosq_, nullptr, m.topic.c_str(), int(m.payload.size()),
                                             m.payload.data(), m.qos, m.retain);
            if (rc != MOSQ_ERR_SUCCESS) {
                error = mosqError(rc);
                return false;
            }
            // Counts messages the library accepted, not ones the broker confirmed.
            ++sent_;
        }
        if (stop_)
            return true;
    }
}

void MqttClient::onConnect(mosquitto*, void* self, int rc) {
    // Only noted here: publishing from inside the library's callback nests
    // its locks in the opposite order of a plain publish.
    auto* c = static_cast<MqttClient*>(self);
    c->connackSeen_ = true;
    c->connackCode_ = rc;
}

// Runs before any queued value is sent, since sendQueued() waits for connected_. "online" is
// retained, so it replaces an "offline" the last will may have left.
void MqttClient::announce() {
    const std::string status = statusTopic(settings_.topic);
    mosquitto_publish(mosq_, nullptr, status.c_str(), int(std::strlen(kOnline)), kOnline, kQosSure,
                      true);
    if (settings_.discovery)
        mosquitto_subscribe(mosq_, nullptr, kDiscoveryStatusTopic, kQosSure);
    // Set before the status, so a caller that reads the new Connected state does not have its
    // batch refused for lack of a connection.
    connected_ = true;
    setStatus(MqttState::Connected, "MQTT connected to " + where());
}

void MqttClient::onDisconnect(mosquitto*, void* self, int) {
    static_cast<MqttClient*>(self)->lost_ = true;
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* msg) {
    auto* c = static_cast<MqttClient*>(self);
    if (!msg->topic || std::strcmp(msg->topic, kDiscoveryStatusTopic) != 0)
        return;
    // The payload carries a length and no terminating zero, so it is copied by length before the
    // comparison.
    const std::string payload(static_cast<const char*>(msg->payload),
                              static_cast<std::size_t>(std::max(0, msg->payloadlen)));
    if (payload == kOnline)
        c->rediscover_ = true;
}

} // namespace vel
