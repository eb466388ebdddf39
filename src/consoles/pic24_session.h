#pragma once
// One PIC24 upgrade of one inverter without a window: the PAN server reads
// and frames the USB radio's port, the upgrade engine runs the transfer, and
// the stages the console leaves to the user (waiting for the bootloader and
// for the erase) get time-outs of their own. For the command line.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "consoles/pan_command_sender.h"
#include "firmware/pic24_upgrade.h"
#include "pan/pan_links.h"

namespace vel {

class RadioPort;
class ZPanServer;

class Pic24Session : private InverterConsoleLink, private Pic24View {
  public:
    static constexpr uint64_t kStartTimeoutMs = 5000;
    static constexpr uint64_t kEraseTimeoutMs = 15000;
    static constexpr int kStartTries = 3;
    static constexpr uint64_t kSecondMs = 1000;

    struct Events {
        std::function<void(std::string_view)> line; // story and memo lines
        std::function<void(uint32_t block, uint32_t total)> progress;
    };

    Pic24Session(RadioPort& port, uint64_t target, const Pic24Settings& settings,
                 std::string hexPath, Events events);
    ~Pic24Session() override;

    // Starts the bootloader (erase and transfer follow on their own).
    void start(uint64_t nowMs);
    // Reads the port, runs the time-outs and the once-a-second work.
    void poll(uint64_t nowMs);

    bool finished() const { return upgrade_.outcome() != Pic24Upgrade::Outcome::None; }
    bool succeeded() const { return upgrade_.outcome() == Pic24Upgrade::Outcome::Succeeded; }
    const std::string& failure() const { return upgrade_.failure(); }
    const Pic24Upgrade& upgrade() const { return upgrade_; }

  private:
    // InverterConsoleLink
    void znetPacket(const uint8_t* payload, int length) override;
    // Pic24View
    void memosLine(std::string_view text) override { say(text); }
    void pic24Line(std::string_view text) override { say(text); }
    void activeLine(std::string_view text) override { say(text); }
    void progress(bool visible, int percent, std::string_view status) override;
    void say(std::string_view text);
    void failWith(std::string text, uint64_t nowMs) { upgrade_.abort(std::move(text), nowMs); }

    std::unique_ptr<ZPanServer> server_;
    PanCommandSender sender_;
    Pic24Upgrade upgrade_;
    Events events_;
    uint64_t stageSince_ = 0;
    Pic24Upgrade::Stage lastStage_ = Pic24Upgrade::Stage::Idle;
    int startTries_ = 0;
    uint64_t nextSecond_ = 0;
    uint64_t lastPollMs_ = 0;
};

} // namespace vel
