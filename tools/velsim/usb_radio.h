#pragma once
// The USB radio itself in its application mode: it answers the settings
// frames VEL addresses to it (channel, advertise, power, keys, debug
// switches, unicast mode, master switch, reset), answers "AT=" commands
// ("GET RADIO CHAN=", "BAUD=..."), reports its clock, diagnostic "WD="
// lines and the joins of the site's radios, announces each start with an
// "AT=...BOOT=" line, and on the bootloader commands ("AT+BLOAD", "BB", or
// radio command 20 to its own address) drops into its standalone bootloader,
// whose "run" entry brings the application back.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host_stream.h"
#include "usb_bootloader.h"
#include "wire.h"

namespace velsim {

class ByteSink;

struct UsbRadioFaults {
    bool shortReplies = false; // key, clock and join replies cut short
    bool noMenu = false;       // the bootloader never prints its menu
    bool noBoot = false;       // no "BOOT=" line after a reset
};

struct UsbRadioOptions {
    uint64_t eui = 0;
    std::vector<uint32_t> joiners; // serials reported as joining after each start
    // Unsolicited reports, off unless asked for so that a site's stream stays
    // as it was: clock reports and "WD=PAN" lines (seconds apart, 0 none),
    // and the boot line and joins when the run starts (a reset always
    // gives them).
    double clockEvery = 0;
    double diagnosticEvery = 0;
    bool announceStart = false;
    std::string version = "1.15";
    UsbRadioFaults faults;
    // Parses "--usb-radio-fault NAME"; false for an unknown name.
    bool addFault(const std::string& name);
};

class UsbRadio {
  public:
    explicit UsbRadio(UsbRadioOptions o);
    ~UsbRadio();

    // Bytes VEL wrote to the radio; true when the application took them
    // (false while the bootloader has the line: nothing else may see them).
    bool feed(const uint8_t* bytes, size_t n, double now);
    // Puts everything due by now on the line.
    void advance(double now, ByteSink& out);
    double nextTime() const;

    bool inBootloader() const { return boot_ != nullptr; }
    int channel() const { return channel_; }
    const std::string& key() const { return key_; }
    // "AT=" command texts received (after the prefix), in order.
    const std::vector<std::string>& atCommands() const { return at_; }
    int bootloaderEntries() const { return bootEntries_; }

  private:
    struct Due {
        double t;
        Bytes bytes;
    };
    void onByte(uint8_t b, double now);
    void onFrame(const Bytes& payload, double now);
    void onLine(const std::string& line, double now);
    void reply(uint8_t cm1, uint8_t cm2, uint16_t par1, const Bytes& data, double now);
    void say(const std::string& text, double now, double delay = 0.002);
    // A (re)start: the clock begins again; with announce the boot line (when
    // the bootloader has not just printed one) and the joins follow.
    void start(double now, bool announce, bool bootLine = true);
    void enterBootloader(double now);
    void bootBytes(const BootBytes& b, double now);
    Bytes clockData(double now) const;

    UsbRadioOptions o_;
    std::deque<Due> due_;
    std::unique_ptr<UsbBootloader> boot_;
    int bootEntries_ = 0;
    double startedAt_ = 0;
    double nextClock_ = 0;
    double nextDiagnostic_ = 0;
    int channel_ = 15;
    bool channelLocked_ = false;
    bool advertise_ = true;
    int txPower_ = 0;
    bool master_ = true;
    int unicast_ = 0;
    std::string key_ = "QWIMBO-TRELKA-XZ";
    std::vector<std::string> at_;

    HostStream host_;
};

} // namespace velsim
