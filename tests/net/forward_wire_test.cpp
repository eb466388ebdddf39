// Forwarding through real outbound TCP engines to receivers on loopback:
// the exact bytes each mode puts on the wire, a destination switched off and
// on, and a destination that is down holding up neither the others nor the
// caller.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "base/options.h"
#include "base/text.h"
#include "net/forwarder.h"
#include "net/tcp.h"
#include "net/tcp_forward_engine.h"
#include "support/http_page_server.h"

namespace vel {
namespace {

using namespace std::chrono_literals;

// Sends radio lines through a Forwarder and real TCP engines to two loopback receivers and
// compares the bytes that arrive. The helper until drives both ends: it runs the forwarder's
// secondPass, which opens and closes connections to follow the options, then pumps the receivers,
// and repeats this while its condition is false. Destinations are numbered from 1 in the
// Forwarder's calls but from 0 in the options, engines and receivers, so destination 1 is rx[0]. A
// test waits for the connection before sending, since lines for an unconnected destination are
// dropped.
const std::string kTelemetry = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA";
const std::string kHeartbeat = "WZ=AQIDBAUGBwgYGRobHB0eHyAhIiO-o48GAJrGNEgH";

// A listening socket on 127.0.0.1 that accepts one peer and collects its bytes.
class Receiver {
  public:
    // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
    // back. If a step fails, port_ stays 0.
    Receiver() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~Receiver() {
        if (peer_ >= 0)
            ::close(peer_);
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    // Reads what is there (accepting the peer first) for up to `wait`.
    void pump(std::chrono::milliseconds wait = 20ms) {
        if (peer_ < 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) > 0)
                peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A call that starts without a peer at most accepts one; its bytes are read from the
            // next call on.
            return;
        }
        pollfd p{peer_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return;
        char buf[4096];
        const ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
        if (n > 0)
            bytes.append(buf, static_cast<std::size_t>(n));
        else {
            ::close(peer_);
            // End of stream and a receive error are treated alike. Forgetting the peer lets the
            // next call accept a reconnection, while the bytes collected so far are kept.
            peer_ = -1;
            ++closes;
        }
    }
    bool accepted() const { return peer_ >= 0; }
    std::string bytes;
    int closes = 0;

  private:
    int fd_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

class ForwardWire : public ::testing::Test {
  protected:
    void SetUp() override {
        Options& o = opts.get();
        // The forwarder refuses loopback destinations at VEL's own listening port; 0 matches no
        // receiver's port.
        o.listenPort1 = 0;
        for (auto& f : o.fwd)
            f.active = 0;
        for (int d = 0; d < 2; ++d) {
            Options::Forward& f = o.fwd[d];
            copyText(f.ip, "127.0.0.1");
            f.port = rx[d].port();
            f.active = 1;
            // The index doubles as the mode: rx[0] receives mode 0 lines and rx[1] mode 1 lines.
            f.mode = static_cast<Number>(d);
        }
    }
    void TearDown() override {
        for (TCP& e : tcp)
            e.close();
    }
    template <class Pred> bool until(Pred pred) {
        return test::waitFor([&] {
            // The pass comes before the pumping, so a change to the options takes effect before
            // the condition is tested.
            fwd.secondPass();
            for (Receiver& r : rx)
                r.pump(5ms);
            return pred();
        });
    }

    ScopedOptions opts;
    std::array<Receiver, 2> rx;
    std::array<TCP, 4> tcp;
    // The declaration order counts: the links are built on the sockets and the forwarder on the
    // links, and destruction runs the other way round.
    std::array<TcpForwardEngine, 4> links{TcpForwardEngine(tcp[0]), TcpForwardEngine(tcp[1]),
                                          TcpForwardEngine(tcp[2]), TcpForwardEngine(tcp[3])};
    Forwarder fwd{{&links[0], &links[1], &links[2], &links[3]}};
};

TEST_F(ForwardWire, ExactBytesOnTheWireInBothModes) {
    ASSERT_TRUE(until([&] { return fwd.connected(1) && fwd.connected(2); }));
    fwd.forwardPacket(kTelemetry);
    fwd.forwardPacket(kHeartbeat);
    // Both records are padded with zero bytes to 42, which gives 56 base64 characters; with the
    // three-character prefix and the closing CR a line is 60 bytes, so each receiver gets 120.
    const std::string mode0 = "WS=vqOPBgCaxjQAAABCAAEAAAACFDADiAAANwAxA3o7APAYApoADgAAAAAA\r"
                              "WZ=AQIDBAUGBwgYGRobHB0eHyAhIiO-o48GAJrGNEgHAAAAAAAAAAAAAAAA\r";
    const std::string mode1 = "WS=vqOPBgCaxjQAAABCAAEAAAACFDADiIAANwAxA3o7APAYApoADgAAAAAA\r"
                              "WZ=AQIDBAUGBwgAAAAbAB0eHyAhIiO-o48GAJrGNEgHAAAAAAAAAAAAAAAA\r";
    // TCP may deliver the two lines in pieces, so wait for the full length first. The exact
    // comparison afterwards also catches surplus bytes.
    ASSERT_TRUE(until(
        [&] { return rx[0].bytes.size() >= mode0.size() && rx[1].bytes.size() >= mode1.size(); }));
    EXPECT_EQ(rx[0].bytes, mode0);
    EXPECT_EQ(rx[1].bytes, mode1);
}

TEST_F(ForwardWire, SwitchedOffClosesAndOnReconnects) {
    ASSERT_TRUE(until([&] { return fwd.connected(1); }));
    opts.get().fwd[0].active = 0;
    // The count rises when the receiver reads the end of the stream, so the close has really
    // reached the other side.
    ASSERT_TRUE(until([&] { return rx[0].closes == 1; }));
    EXPECT_FALSE(tcp[0].active());
    opts.get().fwd[0].active = 1;
    ASSERT_TRUE(until([&] { return fwd.connected(1); }));
    fwd.forwardPacket(kTelemetry);
    EXPECT_TRUE(until([&] { return rx[0].bytes.size() == 60; }));
}

TEST_F(ForwardWire, ADestinationThatIsDownHoldsNothingUp) {
    // Destination 2 points at a port nobody listens on.
    opts.get().fwd[1].port = 1;
    // The receivers are not pumped here, so neither the passes nor the sends may depend on the
    // other side reading.
    for (int i = 0; i < 20; ++i) {
        fwd.secondPass();
        fwd.forwardPacket(kTelemetry);
    }
    ASSERT_TRUE(until([&] { return fwd.connected(1); }));
    fwd.forwardPacket(kTelemetry);
    // At least 60 and not exactly 60, because a line from the loop above may have got through if
    // the connection was already up.
    EXPECT_TRUE(until([&] { return rx[0].bytes.size() >= 60; }));
    EXPECT_FALSE(fwd.connected(2));
}

} // namespace
} // namespace vel
