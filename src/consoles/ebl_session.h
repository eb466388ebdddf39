#pragma once
// One radio firmware update of one inverter radio without a window: the PAN
// server reads and frames the USB radio's port and the update engine runs
// the transfer. Nobody is watching to press "STEP", so a block left
// unacknowledged is sent again a few times before the update fails, and the
// end of the transfer is asked for when the radio does not report it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "consoles/pan_command_sender.h"
#include "firmware/ebl_update.h"
#include "pan/pan_links.h"

namespace vel {

class RadioPort;
class ZPanServer;

class EblSession : private InverterConsoleLink, private EblView {
  public:
    static constexpr uint64_t kStallMs = 5000;
    static constexpr int kStallTries = 3;
    static constexpr uint64_t kEotWaitMs = 5000;
    static constexpr uint64_t kSecondMs = 1000;

    struct Events {
        std::function<void(std::string_view)> line; // the page's texts
        std::function<void(uint32_t block, uint32_t total)> progress;
    };

    EblSession(RadioPort& port, uint64_t target, uint64_t router, std::string eblPath,
               Events events);
    ~EblSession() override;

    // Sends the start; false (and finished) when the file cannot be sent.
    bool start(uint64_t nowMs);
    // Reads the port, runs the stall and end-of-transfer waits and the
    // once-a-second work.
    void poll(uint64_t nowMs);

    bool finished() const { return finished_; }
    bool succeeded() const { return update_.succeeded(); }
    const std::string& failure() const { return failure_; }
    const EblUpdate& update() const { return update_; }

  private:
    // InverterConsoleLink
    void znetPacket(const uint8_t* payload, int length) override;
    // EblView
    void pageLine(std::string_view text) override;
    void fail(std::string text);

    std::unique_ptr<ZPanServer> server_;
    PanCommandSender sender_;
    EblUpdate update_;
    Events events_;
    bool finished_ = false;
    std::string failure_;
    uint32_t lastAcked_ = 0;
    uint64_t progressMs_ = 0;
    int stallTries_ = 0;
    bool eotAsked_ = false;
    uint64_t nextSecond_ = 0;
    uint64_t lastPollMs_ = 0;
};

} // namespace vel
