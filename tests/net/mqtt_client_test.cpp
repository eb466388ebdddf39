// The MQTT client worker against a real broker the test starts on a free
// loopback port: connection, retained batches, the status texts, and a
// broker that is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mosquitto.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/mqtt_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Generous: the machine runs other builds and tests.
constexpr auto kDeadline = 30s;

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool canConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

template <class F> bool waitFor(F done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// mosquitto with a configuration of its own, stopped with the test.
class Broker {
  public:
    explicit Broker(int port) : port_(port) {
        char tmpl[] = "/tmp/vel-mqtt-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        const std::string conf = dir_ + "/mosquitto.conf";
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                            << "persistence false\n";
        std::string exe = "/usr/sbin/mosquitto";
        std::vector<std::string> args = {exe, "-c", conf};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The broker's output goes to a file of its own (an inherited stdout
        // would keep ctest waiting after the test), and it dies with the
        // test even when the test dies first.
        const std::string out = dir_ + "/broker.out";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        started_ = pid_ > 0 && waitFor([&] { return canConnect(port_); });
    }
    ~Broker() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }
    bool started() const { return started_; }

  private:
    int port_;
    std::string dir_;
    pid_t pid_ = -1;
    bool started_ = false;
};

// A subscriber to everything, on the test's thread.
class Subscriber {
  public:
    explicit Subscriber(int port) {
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* s = static_cast<Subscriber*>(self);
                s->last[m->topic] = {
                    std::string(static_cast<const char*>(m->payload), std::size_t(m->payloadlen)),
                    m->retain};
            });
        connected_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                     mosquitto_subscribe(mosq_, nullptr, "#", 1) == MOSQ_ERR_SUCCESS;
    }
    ~Subscriber() {
        mosquitto_disconnect(mosq_);
        mosquitto_destroy(mosq_);
    }
    template <class F> bool until(F done) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            mosquitto_loop(mosq_, 50, 1);
            if (done())
                return true;
        }
        return false;
    }
    bool connected() const { return connected_; }
    std::map<std::string, std::pair<std::string, bool>> last;

  private:
    mosquitto* mosq_ = nullptr;
    bool connected_ = false;
};

vel::MqttSettings settingsFor(int port) {
    vel::MqttSettings s;
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = uint16_t(port);
    s.topic = "t";
    return s;
}

TEST(MqttClientBroker, ConnectsPublishesRetainedBatchesAndSaysItsState) {
    mosquitto_lib_init();
    const int port = freePort();
    Broker broker(port);
    ASSERT_TRUE(broker.started()) << "mosquitto did not start (scripts/deps.sh installs it)";

    vel::MqttClient client(settingsFor(port));
    ASSERT_TRUE(waitFor([&] { return client.status().state == vel::MqttState::Connected; }))
        << client.status().text;
    EXPECT_EQ(client.status().text, "MQTT connected to 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(client.status().generation, 1u);

    // A subscriber that is there before the batch: once it has seen the
    // last message, the broker holds every retained one ("sent" only means
    // handed to the library).
    Subscriber live(port);
    ASSERT_TRUE(live.connected());
    ASSERT_TRUE(live.until([&] { return live.last.count("t/status") != 0; }));

    // More than one chunk of the worker's, some retained, some not.
    std::vector<vel::MqttMessage> batch;
    for (int i = 0; i < 2000; ++i)
        batch.push_back({"t/" + std::to_string(i), std::to_string(i * 3), i % 2 == 0, 0});
    ASSERT_TRUE(client.offer(batch));
    EXPECT_TRUE(batch.empty());
    ASSERT_TRUE(waitFor([&] { return client.sentCount() >= 2000; }));
    ASSERT_TRUE(live.until([&] { return live.last.count("t/1999") != 0; }));

    // A subscriber arriving afterwards gets the retained ones only.
    Subscriber sub(port);
    ASSERT_TRUE(sub.connected());
    ASSERT_TRUE(sub.until([&] { return sub.last.count("t/1998") && sub.last.count("t/status"); }));
    EXPECT_EQ(sub.last["t/status"].first, "online");
    EXPECT_EQ(sub.last["t/1998"].first, "5994");
    EXPECT_TRUE(sub.last["t/1998"].second);
    EXPECT_EQ(sub.last.count("t/1"), 0u);
}

TEST(MqttClientBroker, ABrokerThatIsNotThereCostsAStatusText) {
    const int port = freePort(); // nothing listens there
    const auto start = std::chrono::steady_clock::now();
    {
        vel::MqttClient client(settingsFor(port));
        ASSERT_TRUE(waitFor([&] { return client.status().state == vel::MqttState::Waiting; }));
        const std::string text = client.status().text;
        EXPECT_NE(text.find("MQTT 127.0.0.1:" + std::to_string(port) + ": "), std::string::npos)
            << text;
        EXPECT_NE(text.find("retrying in"), std::string::npos) << text;
        std::vector<vel::MqttMessage> batch = {{"t/x", "1"}};
        EXPECT_FALSE(client.offer(batch));
        EXPECT_EQ(batch.size(), 1u);
    }
    // Stopping does not wait out the back-off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline);
}

TEST(MqttClientBroker, ReconnectsWhenTheBrokerComesBack) {
    const int port = freePort();
    vel::MqttClient client(settingsFor(port));
    ASSERT_TRUE(waitFor([&] { return client.status().state == vel::MqttState::Waiting; }));
    Broker broker(port);
    ASSERT_TRUE(broker.started());
    ASSERT_TRUE(waitFor([&] { return client.status().state == vel::MqttState::Connected; }))
        << client.status().text;
}

} // namespace
