// The core with IP site gateways on loopback: their lines reach the PAN
// server, commands go back to the gateway that spoke last, a gateway that
// leaves takes the way back with it, and only a new connection purges.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/vel_core.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "net/loopback.h"
#include "platform/sound.h"

namespace fs = std::filesystem;

namespace {

using namespace nettest;

// Inverter 110076862 as a gateway sends it: no CRC after the base64 text.
const std::string kGatewayLine = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA\r";
const vel::InverterMac kMac{110076862, 0x34C69A00};

uint8_t crc8(const std::string& text) {
    uint8_t crc = 0;
    for (unsigned char c : text) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The VID '6' read of inverter 110076862 as the gateway receives it.
std::string framedVidRead() {
    const std::string checked = "0000000001WS=vqOPBgCaxjRjAFYBNg==F3";
    return "\r23" + checked + vel::strf("%02X", crc8(checked)) + "\r";
}

class CoreGateways : public ::testing::Test {
  protected:
    void SetUp() override {
        previousWork_ = vel::workFolder();
        char tmpl[] = "/tmp/vel_gw_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // No version reads of their own: the test sends the commands.
        opts_.get().zigbeeAutoReadVersion = 0;
        opts_.get().pic24AutoReadVersion = 0;
        vel::VelCore::Setup s;
        s.workFolder = dir_.string();
        s.sound = std::make_unique<vel::platform::RecordingSound>();
        s.priority.setNice = [](int) { return 0; };
        s.priority.getNice = [](int* n) {
            *n = 0;
            return 0;
        };
        s.out = &out_;
        s.err = &err_;
        s.listenAddress = loopback(1);
        core_ = std::make_unique<vel::VelCore>(std::move(s));
        // VEL.INI of this folder gives the listening port.
        port_ = unusedPort();
        std::ofstream(dir_ / "VEL.INI") << "[TCP-Listen]\r\nPort-1 = " << port_ << "\r\n"
                                        << "[Zigbee]\r\nAutoReadVersion = 0\r\n"
                                        << "[Pic24]\r\nAutoReadVersion = 0\r\n";
        ASSERT_EQ(core_->initialise({}), 0);
        ASSERT_TRUE(core_->listenEngine().listening()) << err_.str();
    }
    void TearDown() override {
        core_->shutdown();
        core_.reset();
        vel::setWorkFolder(previousWork_);
        fs::remove_all(dir_);
    }
    bool pollUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            core_->pollStep();
            return done();
        });
    }
    int send() { return core_->server().putWifi_ReadFromVID(kMac, '6'); }

    vel::ScopedOptions opts_;
    fs::path dir_;
    std::string previousWork_;
    std::ostringstream out_, err_;
    std::unique_ptr<vel::VelCore> core_;
    uint16_t port_ = 0;
};

TEST_F(CoreGateways, RepliesGoToTheGatewayThatSpokeLast) {
    Peer a(port_, loopback(21));
    ASSERT_TRUE(a.send(kGatewayLine));
    ASSERT_TRUE(pollUntil([&] { return core_->server().table().findRecord(110076862); }));
    EXPECT_EQ(send(), vel::kTxSent);
    EXPECT_EQ(a.receive(framedVidRead().size()), framedVidRead());

    Peer b(port_, loopback(22));
    ASSERT_TRUE(b.send(kGatewayLine));
    ASSERT_TRUE(pollUntil([&] { return core_->server().rxCounters().ipLines == 2; }));
    EXPECT_EQ(send(), vel::kTxSent);
    EXPECT_EQ(b.receive(framedVidRead().size()), framedVidRead());
    EXPECT_EQ(a.receive(1, std::chrono::milliseconds(200)), "");

    // B leaves: nothing may be sent to its old id.
    const uint16_t bId = core_->currentInboundConId();
    b.close();
    ASSERT_TRUE(pollUntil([&] { return core_->currentInboundConId() != bId; }));
    EXPECT_EQ(core_->currentInboundConId(), 0);
    EXPECT_EQ(send(), vel::kTxNoRoute);

    // A speaks again and is the way back once more.
    ASSERT_TRUE(a.send(kGatewayLine));
    ASSERT_TRUE(pollUntil([&] { return core_->server().rxCounters().ipLines == 3; }));
    EXPECT_EQ(send(), vel::kTxSent);
    EXPECT_EQ(a.receive(framedVidRead().size()), framedVidRead());

    // The status label names the last gateway heard.
    core_->secondTick();
    core_->pollStep();
    std::string label;
    vel::ShellHooks hooks;
    hooks.showLabels = [&](const vel::StatusTexts& t) { label = t.listen; };
    core_->setHooks(hooks);
    core_->refreshLabels();
    EXPECT_EQ(label, "127.000.000.021:" + std::to_string(port_));
}

TEST_F(CoreGateways, OnlyANewConnectionPurges) {
    opts_.get().purgeTcpConnect = 1;
    Peer a(port_, loopback(23));
    ASSERT_TRUE(pollUntil([&] { return core_->server().purgePending(); }));
    core_->secondTick();
    core_->pollStep();
    ASSERT_FALSE(core_->server().purgePending());

    // Another gateway coming purges; its leaving, and data after it, do not.
    {
        Peer b(port_, loopback(24));
        ASSERT_TRUE(pollUntil([&] { return core_->server().purgePending(); }));
        core_->secondTick();
        core_->pollStep();
        ASSERT_FALSE(core_->server().purgePending());
    }
    ASSERT_TRUE(pollUntil([&] { return core_->listenEngine().inboundCount() == 1; }));
    ASSERT_TRUE(a.send(kGatewayLine));
    ASSERT_TRUE(pollUntil([&] { return core_->server().rxCounters().ipLines == 1; }));
    EXPECT_FALSE(core_->server().purgePending());
}

int openFiles() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST_F(CoreGateways, HostilePeersDoNotStopTheOthers) {
    const int filesBefore = openFiles();
    Peer good(port_, loopback(40));

    auto sendGood = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            ASSERT_TRUE(good.send(kGatewayLine));
    };
    {
        Peer silent(port_, loopback(41));
        Peer garbage(port_, loopback(42));
        Peer longLines(port_, loopback(43));
        ASSERT_TRUE(pollUntil([&] { return core_->listenEngine().inboundCount() == 4; }));
        sendGood(10);
        ASSERT_TRUE(pollUntil([&] { return core_->server().rxCounters().ipLines == 10; }));
        // A megabyte without a line end, and lines of 10,000 characters.
        std::thread g([&] { garbage.send(std::string(1 << 20, 'Z')); });
        std::thread l([&] {
            for (int i = 0; i < 20; ++i)
                longLines.send("WS=" + std::string(10000, 'A') + "\r");
        });
        const uint64_t before = core_->server().rxCounters().ipLines;
        ASSERT_TRUE(pollUntil([&] {
            return core_->listenEngine().counters().rxEvents > (1u << 20) / 128 + 20 * 10000 / 128;
        }));
        g.join();
        l.join();
        sendGood(10);
        // The good gateway's ten lines and the twenty long ones, each handled once.
        ASSERT_TRUE(
            pollUntil([&] { return core_->server().rxCounters().ipLines >= before + 10 + 20; }));
        EXPECT_EQ(core_->server().rxCounters().ipLines, before + 10 + 20);
    }
    // A thousand connections opened and dropped.
    for (int i = 0; i < 1000; ++i) {
        Peer p(port_, loopback(static_cast<uint8_t>(50 + i % 100), 1));
        core_->pollStep(); // as the loop does when the engine wakes it
    }
    // The engine may still be taking connects from its backlog: wait for all
    // of them (the four above and the thousand) to come and go.
    ASSERT_TRUE(pollUntil([&] {
        return core_->listenEngine().counters().accepted == 1004 &&
               core_->listenEngine().inboundCount() == 1;
    }));
    // Ended connections are tidied within a second or two.
    ASSERT_TRUE(pollUntil([&] {
        core_->secondTick();
        return openFiles() <= filesBefore + 2; // both ends of the good gateway
    })) << openFiles()
        << " open, " << filesBefore << " before";
    // The good gateway is still served, and is the way back.
    // Every event of the dropped connections is handled first.
    ASSERT_TRUE(pollUntil([&] { return core_->listenEngine().queuedEvents() == 0; }));
    const uint64_t linesBefore = core_->server().rxCounters().ipLines;
    sendGood(5);
    ASSERT_TRUE(pollUntil([&] { return core_->server().rxCounters().ipLines == linesBefore + 5; }));
    EXPECT_EQ(send(), vel::kTxSent);
    EXPECT_EQ(good.receive(framedVidRead().size()), framedVidRead());
}

TEST_F(CoreGateways, ShutdownClosesTheGatewaysConnections) {
    Peer a(port_, loopback(25));
    ASSERT_TRUE(pollUntil([&] { return core_->listenEngine().inboundCount() == 1; }));
    core_->shutdown();
    EXPECT_TRUE(a.closedByFarEnd());
    EXPECT_FALSE(core_->listenEngine().active());
}

} // namespace
