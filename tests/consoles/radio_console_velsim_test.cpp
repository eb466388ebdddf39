// The radio console's logic against the simulator's USB radio on a
// pseudo-terminal: its settings acknowledgements and clock, a reset with the
// boot line and the joins that follow, and the way into the radio's
// bootloader and out again.
#include <gtest/gtest.h>

#include "base/options.h"
#include "consoles/radio_command_sender.h"
#include "consoles/znet_console.h"
#include "consoles/znet_fixture.h"
#include "pan/zpanserver.h"
#include "support/files.h"
#include "support/scratch_logs.h"
#include "support/velsim_process.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using test::DevicePort;
using test::Simulator;
using test::velsimPath;

// The simulator's terminal as a port whose speed can be set.
class DeviceManagedPort : public ManagedRadioPort {
  public:
    explicit DeviceManagedPort(platform::SerialDevice& d) : d_(d), port_(d) {}
    bool isOpen() const override { return port_.isOpen(); }
    int read(uint8_t* buf, int max) override { return port_.read(buf, max); }
    int write(const uint8_t* buf, int count) override { return port_.write(buf, count); }
    void applyOptions(const Options&) override {}
    int baud() const override { return baud_; }
    int setBaud(int b) override {
        d_.drainOutput();
        if (!d_.configure(b))
            return 3;
        baud_ = b;
        return 0;
    }
    int open_auto() override { return 0; }
    void close() override {}

  private:
    platform::SerialDevice& d_;
    DevicePort port_;
    int baud_ = 115200;
};

uint64_t ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

TEST(RadioConsoleVelsim, SettingsResetAndBootloaderRoundTrip) {
    if (!std::filesystem::exists(velsimPath()))
        GTEST_SKIP() << "velsim not built";
    const Options saved = options();
    test::ScratchLogs logs(options(), "radiosim_");
    Simulator sim({velsimPath(), "--seed", "1", "--inverters", "3", "--znet", "0", "--interval",
                   "60", "--heartbeat", "60", "--duration", "300", "--usb-radio-reports", "1"});
    const std::string pty = sim.firstLine();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;
    platform::SerialDevice device;
    ASSERT_EQ(device.open(pty), 0) << pty;
    ASSERT_TRUE(device.configure(115200));
    DeviceManagedPort port(device);
    ZPanServer server(static_cast<RadioPort&>(port));
    PanRadioSender sender(server, port);
    test::RecordingRadioView view;
    test::RecordingHost host;
    ZNetConsole console(sender, view, &ms);
    console.setHost(&host);
    console.setNetworkKeys({"QWIMBO-TRELKA-XZ", "MIRABEL-DUNOK-37"});
    server.links().radioConsole = &console;
    console.created();
    console.open();
    console.setTarget(0x34C69A00068FA3BEull);

    uint64_t nextSecond = ms() + 1000;
    const auto until = [&](const std::function<bool()>& done, uint64_t limitMs = 20000) {
        const uint64_t end = ms() + limitMs;
        while (!done() && ms() < end) {
            server.pollSerial();
            console.poll();
            if (ms() >= nextSecond) {
                nextSecond += 1000;
                console.secondTick();
            }
            std::this_thread::sleep_for(2ms);
        }
        return done();
    };
    const auto said = [&](RadioMemo m, const char* text) {
        return [&view, m, text] { return view.has(m, text); };
    };

    // The radio's clock, and its answers to the settings frames.
    ASSERT_TRUE(until([&] { return !view.texts["usb_pan_clock2"].empty(); }));
    EXPECT_NE(view.texts["usb_pan_clock2"].find("CN:15"), std::string::npos);
    console.channelLock(9); // "Chan 19"
    EXPECT_TRUE(until(said(RadioMemo::UsbBoot, "Ack:  Radio chan set=19")));
    EXPECT_EQ(view.combos["ComboBox_chan_lock"], 9);
    ASSERT_TRUE(console.keyWrite(1));
    EXPECT_TRUE(until(said(RadioMemo::UsbBoot, "ACK: USB ZIGBEE KEY [MIRABEL-DUNOK-37] ID=1")));
    sender.atCommand("GET RADIO CHAN=");
    EXPECT_TRUE(until(said(RadioMemo::OtaBoot, "Reply: GET RADIO CHAN=19")));

    // A reset: the boot line and the site's radios joining again.
    console.usbReset();
    EXPECT_TRUE(until(said(RadioMemo::UsbBoot, "EMxxx USB Gateway firmware ver 1.15 is started")));
    const auto joinLog = logs.folder() / "logs" / "Log" / "ZNet" / "Join.log";
    EXPECT_TRUE(
        until([&] { return test::readFile(joinLog).find("JOIN ID:3") != std::string::npos; }));

    // Into the radio's bootloader: the watch finds its menu and starts the
    // upload; "run" brings the application back and ends the watch.
    options().usbXmodemAutoStart = 1;
    console.setP24Mode(true);
    console.startUsbBootloader();
    EXPECT_TRUE(console.holdsPortSpeed());
    EXPECT_TRUE(until(said(RadioMemo::UsbBoot, "EMxxx bootloader menu has been detected.")));
    EXPECT_EQ(host.started.size(), 1u) << [&] {
        std::string all;
        for (const auto& l : view.memos[RadioMemo::UsbBoot])
            all += l + "\n";
        return all;
    }();
    console.resetTarget2();
    EXPECT_TRUE(
        until([&] { return view.count(RadioMemo::UsbBoot, "is started, up running OK.") == 2; }));
    EXPECT_FALSE(console.holdsPortSpeed());
    device.close();
    options() = saved;
}

} // namespace
} // namespace vel
