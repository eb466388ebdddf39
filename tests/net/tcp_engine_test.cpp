// The TCP engine against real sockets on loopback: how received bytes become
// events, how connections come and go, what is sent, and that closing leaves
// no thread behind.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/options.h"
#include "base/text.h"
#include "loopback.h"
#include "net/tcp.h"
#include "support/scratch_logs.h"

namespace {

using namespace nettest;
using vel::TCP;
using vel::TcpEvent;

// Takes the size from length, not from a NUL, so bytes past the end of the received data never
// reach a comparison.
std::string text(const TcpEvent& e) {
    return std::string(reinterpret_cast<const char*>(e.data), e.length);
}

// Builds an event to hand to putEvent. The bytes are copied unmeasured, so they must fit in
// e.data; the longest packets made here have 128 bytes. The peer field is not set, because
// putEvent is given its destination by conId.
TcpEvent dataEvent(uint16_t conId, const std::string& bytes) {
    TcpEvent e;
    e.kind = vel::kTcpData;
    e.conId = conId;
    e.length = static_cast<uint16_t>(bytes.size());
    std::memcpy(e.data, bytes.data(), bytes.size());
    return e;
}

// Gives each test an engine already listening on loopback. The tests play the far ends with Peer
// objects and drain the engine's event queue through next() and until(), which wait for the
// engine's threads instead of assuming that a result is already there.
class Engine : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so tests do not collide over a fixed one; the
        // number actually given is read back into port. The 128 is the largest number of data
        // bytes an event may carry.
        ASSERT_EQ(tcp.openListen(0, 128, loopback(1)), vel::kTcpOk);
        port = tcp.port();
        ASSERT_NE(port, 0);
    }

    // The next event, waiting for it; kind 0xFFFF when none came.
    TcpEvent next() {
        // The kind is preset to a value that no real event has here, and a successful getEvent
        // overwrites it. That is why the result of waitFor can be ignored: after a timeout 0xFFFF
        // is still there for the caller to test.
        TcpEvent e;
        e.kind = 0xFFFF;
        waitFor([&] { return tcp.getEvent(e) == vel::kTcpOk; });
        return e;
    }
    // Events until one of `kind` for conId (included).
    std::vector<TcpEvent> until(uint16_t kind, uint16_t conId = 0) {
        // A timeout also ends the collection, and the result then lacks the wanted event, so a
        // caller that depends on it must look at the last element. A conId of 0 matches whichever
        // connection reports the kind.
        std::vector<TcpEvent> got;
        for (;;) {
            TcpEvent e = next();
            if (e.kind == 0xFFFF)
                return got;
            got.push_back(e);
            if (e.kind == kind && (conId == 0 || e.conId == conId))
                return got;
        }
    }

    // Declared before tcp, so the options exist before the engine is constructed and are destroyed
    // after it.
    vel::ScopedOptions opts;
    TCP tcp;
    uint16_t port = 0;
};

TEST_F(Engine, ASegmentIsCutIntoEventsOfAtMost128Bytes) {
    Peer client(port, loopback(7));
    const TcpEvent connected = next();
    ASSERT_EQ(connected.kind, vel::kTcpConnected);
    EXPECT_NE(connected.conId, 0);
    EXPECT_EQ(connected.peer, loopback(7));

    // The alphabet repeats every 26 bytes while an event holds 128, and 128 is not a multiple of
    // 26. Two chunks delivered in the wrong order would therefore change the joined text.
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>('A' + i % 26);
    ASSERT_TRUE(client.send(bytes));
    std::vector<int> sizes;
    std::string joined;
    // Counts bytes, not events, because the number of events is what the test is about: 300 bytes
    // must come as 128 + 128 + 44. If data stops arriving, next() returns kind 0xFFFF and the
    // assertion ends the loop.
    while (joined.size() < 300) {
        const TcpEvent e = next();
        ASSERT_EQ(e.kind, vel::kTcpData);
        EXPECT_EQ(e.conId, connected.conId);
        EXPECT_EQ(e.peer, 0x7F000007u);
        sizes.push_back(e.length);
        joined += text(e);
    }
    EXPECT_EQ(sizes, (std::vector<int>{128, 128, 44}));
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(tcp.inboundCount(), 1);
}

TEST_F(Engine, ASecondConnectionFromTheSameAddressReplacesTheFirst) {
    Peer first(port, loopback(2));
    // Taken before the second client connects. This gives the first connection's id and removes
    // its connect event, so the only event still expected under that id is its disconnect.
    const TcpEvent a = next();
    Peer second(port, loopback(2));
    EXPECT_TRUE(first.closedByFarEnd());
    // The first one's end, then the second one's start, in either order.
    std::map<uint16_t, std::vector<uint16_t>> kinds;
    // Looking up a.conId creates its entry even while it is empty, so a size of 2 means that an
    // event with a different id has arrived as well. The loop thus needs one event from both
    // connections and does not care which comes first.
    while (kinds[a.conId].empty() || kinds.size() < 2) {
        const TcpEvent e = next();
        ASSERT_NE(e.kind, 0xFFFF);
        kinds[e.conId].push_back(e.kind);
    }
    EXPECT_EQ(kinds[a.conId], std::vector<uint16_t>{vel::kTcpDisconnected});
    // The count is polled because the disconnect event may be readable before the engine has
    // finished removing the connection.
    EXPECT_TRUE(waitFor([&] { return tcp.inboundCount() == 1; }));
    EXPECT_FALSE(tcp.hasConnection(a.conId));

    std::ostringstream report;
    tcp.connReport(report);
    EXPECT_NE(report.str().find("TCP 127.000.000.002:" + std::to_string(port)), std::string::npos);
    EXPECT_NE(report.str().find("1 Inbound TCP listen connections"), std::string::npos)
        << report.str();
}

TEST_F(Engine, EachClientGetsWhatIsQueuedForIt) {
    Peer one(port, loopback(3));
    Peer two(port, loopback(4));
    // Keyed by peer address, so the test does not depend on which of the two connect events comes
    // out first.
    std::map<uint32_t, uint16_t> ids;
    while (ids.size() < 2) {
        const TcpEvent e = next();
        ASSERT_EQ(e.kind, vel::kTcpConnected);
        ids[e.peer] = e.conId;
    }
    // Queued in the opposite order to the connections. An engine that served clients in turn
    // instead of by conId would deliver the wrong text.
    EXPECT_EQ(tcp.putEvent(dataEvent(ids[loopback(4)], "to two")), vel::kTcpOk);
    EXPECT_EQ(tcp.putEvent(dataEvent(ids[loopback(3)], "to one")), vel::kTcpOk);
    EXPECT_EQ(two.receive(6), "to two");
    EXPECT_EQ(one.receive(6), "to one");

    // Refusals: an unknown id, and anything but data.
    EXPECT_EQ(tcp.putEvent(dataEvent(999, "x")), vel::kTcpInactive);
    // The id is a live one, which leaves the kind as the reason for the refusal.
    TcpEvent wrongKind = dataEvent(ids[loopback(3)], "x");
    wrongKind.kind = vel::kTcpConnected;
    EXPECT_EQ(tcp.putEvent(wrongKind), vel::kTcpNotData);
}

TEST_F(Engine, APeerThatClosesIsSeenAndItsIdRefused) {
    Peer client(port, loopback(5));
    const TcpEvent c = next();
    ASSERT_TRUE(client.send("last words\n"));
    client.close();
    const auto events = until(vel::kTcpDisconnected, c.conId);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(text(events[0]), "last words\n"); // data before the end
    EXPECT_EQ(events.back().kind, vel::kTcpDisconnected);
    // The disconnect event alone does not prove that the connection is gone from the engine's
    // table. Waiting for a count of 0 first keeps the refusal below from racing with the removal.
    EXPECT_TRUE(waitFor([&] { return tcp.inboundCount() == 0; }));
    EXPECT_EQ(tcp.putEvent(dataEvent(c.conId, "late")), vel::kTcpInactive);
}

TEST_F(Engine, AResetPeerNeitherKillsTheProgramNorStaysConnected) {
    // Sending to a peer that reset must not raise SIGPIPE (which would end
    // this test program) and must end the connection.
    Peer client(port, loopback(6));
    const TcpEvent c = next();
    client.reset();
    // The first sends after the reset may still be accepted, since putEvent merely queues and the
    // error shows up when the engine uses the socket. The loop stops at the first refusal, or
    // after 50 tries of 5 ms.
    for (int i = 0; i < 50 && tcp.putEvent(dataEvent(c.conId, "ping")) == vel::kTcpOk; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    until(vel::kTcpDisconnected, c.conId);
    EXPECT_TRUE(waitFor([&] { return !tcp.hasConnection(c.conId); }));
}

TEST_F(Engine, AFullReceiveQueueLosesNothing) {
    // Four times what the queue holds arrives while the main thread takes
    // nothing: the engine stops reading until there is room.
    Peer client(port, loopback(8));
    const TcpEvent c = next();
    std::string bytes;
    // Numbered lines of 8 bytes, 16 to a full event, so a lost, repeated or reordered piece
    // changes the text.
    for (std::size_t i = 0; bytes.size() < 4 * TCP::kRxQueueSlots * 128; ++i)
        bytes += vel::strf("%07zu\n", i);
    // Sent from a second thread because the send blocks once the engine stops reading and the
    // socket buffers are full. On the main thread it would wait for a reader that never gets its
    // turn.
    std::thread sender([&] { client.send(bytes); });
    ASSERT_TRUE(waitFor([&] { return tcp.queuedEvents() == TCP::kRxQueueSlots; }));
    std::string got;
    TcpEvent e;
    while (got.size() < bytes.size()) {
        // Leaves the loop on a timeout instead of asserting, so the sender is still joined and the
        // message below tells how much arrived.
        if (!waitFor([&] { return tcp.getEvent(e) == vel::kTcpOk; }))
            break;
        ASSERT_EQ(e.kind, vel::kTcpData);
        ASSERT_EQ(e.conId, c.conId);
        got += text(e);
    }
    sender.join();
    EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size();
    EXPECT_EQ(tcp.inboundCount(), 1);
}

TEST_F(Engine, APeerThatStopsReadingLosesItsOldestPacketsAndTheLogSaysSo) {
    vel::test::ScratchLogs env{opts.get(), "vel_tcp_"};
    // Switched on before the client connects, otherwise the Connect line looked for below would
    // not be in the log.
    opts.get().tcpLogConnection = 1;
    Peer client(port, loopback(9));
    const TcpEvent c = next();
    // Far more than the socket buffers and the 256-packet queue hold.
    const std::string packet(128, 'x');
    const TcpEvent e = dataEvent(c.conId, packet);
    // putEvent goes on answering kTcpOk while old packets are thrown away, so the drop counter is
    // what ends the loop. The bound of 200000 packets, 25.6 MB, keeps a broken counter from
    // hanging the test.
    for (int i = 0; i < 200000 && tcp.counters().txDropped == 0; ++i)
        ASSERT_EQ(tcp.putEvent(e), vel::kTcpOk);
    EXPECT_GT(tcp.counters().txDropped, 0u);
    tcp.secProc();
    tcp.secProc();
    const std::string log = env.readFile(env.folder() / "logs" / "Log" / "TCP" / "TCP-CONNECT.log");
    EXPECT_NE(log.find("127.000.000.009:" + std::to_string(port) + " LIS-IN Connect"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("LIS-IN Dropped "), std::string::npos) << log;
}

TEST_F(Engine, CloseLeavesNoThreadAndCanBeOpenedAgain) {
    // Taken while the engine is already listening, so the accept thread is part of this number.
    const int before = threadCount();
    {
        Peer a(port, loopback(10));
        Peer b(port, loopback(11));
        Peer silent(port, loopback(12));
        ASSERT_TRUE(waitFor([&] { return tcp.inboundCount() == 3; }));
        // One whose peer does not read has a transmit thread stuck in send.
        const TcpEvent first = next();
        const std::string packet(128, 'y');
        // The results are ignored: once the queue is full, more packets merely push out older
        // ones. 100000 packets are 12.8 MB, sent to a client that never reads, so close() has to
        // wake a blocked thread.
        for (int i = 0; i < 100000; ++i)
            tcp.putEvent(dataEvent(first.conId, packet));
        tcp.close();
        EXPECT_FALSE(tcp.active());
        EXPECT_TRUE(a.closedByFarEnd());
    }
    // The listening engine had an accept thread besides the connections' two each.
    EXPECT_LE(threadCount(), before - 1);
    TcpEvent e;
    EXPECT_EQ(tcp.getEvent(e), vel::kTcpInactive);
    EXPECT_EQ(tcp.putEvent(dataEvent(1, "x")), vel::kTcpInactive);

    // Port 0 may give a different port this time, so the new client asks tcp.port() instead of
    // using the fixture's port.
    ASSERT_EQ(tcp.openListen(0, 128, loopback(1)), vel::kTcpOk);
    Peer again(tcp.port(), loopback(10));
    EXPECT_EQ(next().kind, vel::kTcpConnected);
}

TEST_F(Engine, ABusyPortIsReported) {
    TCP second;
    // The fixture's engine already listens on this address and port, so the bind must fail, leave
    // a system error code behind and not leave the second engine half open.
    EXPECT_EQ(second.openListen(port, 128, loopback(1)), vel::kTcpBindFailed);
    EXPECT_NE(second.lastError(), 0);
    EXPECT_FALSE(second.active());
}

TEST(Outbound, AddressesThatAreNotDottedIPv4AreRefused) {
    // A host name, the broadcast address, three parts, an empty text and five parts. The broadcast
    // address is well formed, but no TCP connection can be made to it, so checking the syntax
    // alone would not be enough.
    for (const char* bad : {"gateway.example", "255.255.255.255", "10.1.2", "", "1.2.3.4.5"}) {
        TCP tcp;
        EXPECT_EQ(tcp.openEst(bad, 5041, 128), vel::kTcpInactive) << bad;
        EXPECT_FALSE(tcp.active()) << bad;
    }
}

TEST(Outbound, NobodyListeningMeansRetriesWithPausesNotABusyLoop) {
    TCP tcp;
    // openEst succeeds although nobody listens: it starts the connecting and does not wait for the
    // outcome. Until a connection stands, both queue calls answer kTcpNotConnected, which differs
    // from the kTcpInactive of an engine that is closed.
    ASSERT_EQ(tcp.openEst("127.0.0.1", unusedPort(), 128), vel::kTcpOk);
    TcpEvent e = dataEvent(1, "x");
    EXPECT_EQ(tcp.putEvent(e), vel::kTcpNotConnected);
    EXPECT_EQ(tcp.getEvent(e), vel::kTcpNotConnected);
    EXPECT_EQ(tcp.isConnected(), 0);
    // Waits for the first attempt, so the time measured below starts after the engine has begun
    // trying.
    ASSERT_TRUE(waitFor([&] { return tcp.counters().connectAttempts >= 1; }));
    // With a first pause of a second, 1.5 s hold at most two attempts; a
    // loop without pause would have made thousands.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(tcp.counters().connectAttempts, 2u);
    EXPECT_EQ(tcp.lastError(), ECONNREFUSED);
    tcp.close();
}

TEST(Outbound, ConnectsSendsAndComesBackAfterADrop) {
    Listener far;
    ASSERT_TRUE(far.ok());
    TCP tcp;
    // Set before openEst, so the times are in place when the connecting begins.
    tcp.setTiming({std::chrono::milliseconds(5000), std::chrono::milliseconds(20),
                   std::chrono::milliseconds(200)});
    ASSERT_EQ(tcp.openEst("127.0.0.1", far.port(), 128), vel::kTcpOk);
    int fd = far.accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(waitFor([&] { return tcp.isConnected() == 1; }));
    // Kept to tell this connection from the one made after the drop.
    const uint16_t id = tcp.currentConId();
    EXPECT_NE(id, 0);
    TcpEvent connected;
    ASSERT_TRUE(waitFor([&] { return tcp.getEvent(connected) == vel::kTcpOk; }));
    EXPECT_EQ(connected.kind, vel::kTcpConnected);
    EXPECT_EQ(tcp.putEvent(dataEvent(id, "line 1\r\n")), vel::kTcpOk);
    char buf[16] = {};
    // MSG_WAITALL waits for all 8 bytes even if they arrive in pieces. The zeroed buffer is longer
    // than that, so the text compared next is terminated.
    EXPECT_EQ(::recv(fd, buf, 8, MSG_WAITALL), 8);
    EXPECT_STREQ(buf, "line 1\r\n");
    EXPECT_NE(tcp.connText().find("127.000.000.001:" + std::to_string(far.port())),
              std::string::npos);

    ::close(fd); // the destination drops us: the engine connects again
    fd = far.accept();
    EXPECT_GE(fd, 0);
    // isConnected() alone could still be answering for the old connection; a changed id proves
    // that the engine has moved on to the new one.
    EXPECT_TRUE(waitFor([&] { return tcp.isConnected() == 1 && tcp.currentConId() != id; }));
    tcp.close();
    EXPECT_EQ(tcp.connText(), "<Empty>");
    ::close(fd);
}

} // namespace
