#pragma once
// Over-the-air update of an inverter radio's firmware from an EBL image,
// by hand or by the automatic updater. The engine sends ZNet commands
// through an injected sender and is driven by the packets the radios send
// back and by time (every call takes the current time in milliseconds), so
// the radio console, the command-line tool and the tests run the same code.
//
// A transfer: start (16) -> the target's bootloader announces itself with a
// query answer (15) -> block 1 (17) -> each block acknowledgement (17) sends
// the next block -> after the last block the target reports the end of the
// transfer (20). There is no retransmission timer: a stall is the
// automatic updater's business (cancel and restart) or the engineer's.
//
// Acknowledgements are believed only from the target (or its router while
// one relays) and only for the block that was sent; the end of the transfer
// only with the full block count and once every block has been
// acknowledged. A stray or repeated acknowledgement, or an end reported too
// soon, is said and otherwise ignored.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/ebl_file.h"
#include "firmware/znet_packet.h"

namespace vel {

class ZigbeeNodeList;

namespace ebl {
enum Code : uint8_t {
    kDebug = 14,
    kQuery = 15,
    kStart = 16,
    kBlock = 17,
    kNak = 18,
    kCancel = 19,
    kEot = 20,
    kTurboAck = 49,
};
// Start flags (par1 of the start command).
constexpr uint16_t kFlagTurbo = 0x04;
constexpr uint16_t kFlagAckDebug = 0x08;
constexpr uint16_t kFlagRouter = 0x10;
constexpr uint64_t kBroadcastEui = ~uint64_t(0);
// Two EUIs of one radio: the serial numbers (low 32 bits) are the same.
inline bool sameRadio(uint64_t a, uint64_t b) {
    return static_cast<uint32_t>(a) == static_cast<uint32_t>(b);
}
} // namespace ebl

// The automatic updater's state.
struct Auto_EBL_Control {
    enum class State {
        Idle = 0,
        Started = 1,
        Acknowledged = 2,
        NakReceived = 3,
        CancelDue = 4,
        WaitingAfterCancel = 5,
        Done = 6,
    };
    static constexpr int kStallSeconds = 10;
    static constexpr int kCancelWaitSeconds = 3;
    static constexpr int kDoneWaitSeconds = 2;
    static constexpr int kMaxTries = 10;

    uint64_t eui = 0;
    State state = State::Idle;
    int count = 0;
    int tries = 0;
    int doneCount = 0;

    // Keeps the done count.
    void clear() {
        eui = 0;
        state = State::Idle;
        count = 0;
        tries = 0;
    }
};

// Where the engine's texts and indicators go.
class EblView {
  public:
    virtual ~EblView() = default;
    // The bootloader page's memo.
    virtual void pageLine(std::string_view text) = 0;
    // The automatic updater's small memo.
    virtual void runLine(std::string_view /*text*/) {}
    // Percent 0 hides the bar and its texts.
    virtual void progress(int /*percent*/, std::string_view /*percentText*/,
                          std::string_view /*elapsedText*/) {}
    // The signal label: shown with a value, or hidden.
    virtual void signal(bool /*visible*/, int /*value*/) {}
    virtual void doneCount(int /*count*/) {}
    // The updater chose a new target (the MAC edit and serial label follow).
    virtual void targetChanged(uint64_t /*eui*/) {}
    virtual void autoLabels(std::string_view /*rss*/, std::string_view /*version*/) {}
    virtual void playClick() {}
};

// The page's switches.
struct EblSettings {
    bool autoRun = true; // send the next block on each acknowledgement
    bool turbo = true;
    bool verbose = true; // copy the page's text to the verbose log
    bool ackDebug = false;
    bool routerOn = false;
    uint8_t startMode = 0;
};

class EblUpdate {
  public:
    static constexpr int kSignalTicks = 6;
    // A query answer from the target sends the current block only this early.
    static constexpr uint32_t kAutoStartBelowBlock = 3;

    EblUpdate(ZNetSender& sender, EblView& view, ZigbeeNodeList* nodes = nullptr);

    EblSettings settings;

    void setTarget(uint64_t eui) { target_ = eui; }
    uint64_t target() const { return target_; }
    void setRouter(uint64_t eui) { router_ = eui; }
    uint64_t router() const { return router_; }
    void setFirmwarePath(std::string path) { path_ = std::move(path); }
    const std::string& firmwarePath() const { return path_; }

    // ---- Buttons ---------------------------------------------------------
    // Loads the file (the console does so when it opens with a stored path).
    int loadFile(uint64_t nowMs);
    // Starts a transfer to the target; false when nothing could be sent.
    bool start(uint64_t nowMs);
    void cancel();          // unicast to the target
    void broadcastCancel(); // to every radio
    void queryTarget();
    void queryBroadcast();
    void sendEot();
    // Toolbox: block seek and step.
    void stepUp();
    void stepDown();
    void seekEnd();
    void roundDown();
    bool sendCurrentBlock();
    // Debug switches of the remote bootloader: which 1 basic, 2 hex dump, 3 seconds.
    void debugSwitch(int which, bool on);
    // The "Run" box of the automatic updater.
    void setRun(bool on);
    bool run() const { return run_; }
    // The candidates and the next target, as lines.
    std::vector<std::string> report();

    // ---- Inputs ----------------------------------------------------------
    // Codes 15 to 20 and 49; false for any other packet.
    bool handlePacket(const ZNetPacket& p, uint64_t nowMs);
    // The console's one-second tick.
    void secondTick(uint64_t nowMs);

    // ---- State -----------------------------------------------------------
    bool running() const { return running_; }
    // The target reported the end of the transfer since the last start.
    bool succeeded() const { return succeeded_; }
    const EBL_FileBlock& file() const { return file_; }
    const Auto_EBL_Control& autoControl() const { return auto_; }
    bool failedRadio(uint64_t eui) const { return failed_.count(eui) != 0; }
    // Blocks of the current image the target has acknowledged (each once).
    uint32_t acknowledgedBlocks() const { return ackedCount_; }

  private:
    void say(std::string_view text);
    void eblLog(std::string_view text);
    void send(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
              const uint8_t* data, int length, bool unicast);
    bool fromTarget(const ZNetPacket& p) const;
    std::string serialText(uint64_t eui) const;
    void showProgress(uint64_t nowMs);
    void showSignal(uint8_t status);
    void clearImage();

    void onQueryAnswer(const ZNetPacket& p);
    void onBlockAck(const ZNetPacket& p, uint64_t nowMs);
    void onNak(const ZNetPacket& p);
    void onEotAck(const ZNetPacket& p, uint64_t nowMs);

    void autoTick(uint64_t nowMs);
    bool autoActive() const;
    // The strongest candidate that has not failed since "Run" was clicked.
    uint64_t nextCandidate();
    void autoStart(uint64_t eui, const char* label, uint64_t nowMs);

    ZNetSender& sender_;
    EblView& view_;
    ZigbeeNodeList* nodes_;
    EBL_FileBlock file_;
    Auto_EBL_Control auto_;
    std::string path_;
    uint64_t target_ = 0;
    uint64_t router_ = 0;
    bool running_ = false;
    bool succeeded_ = false;
    bool run_ = false;
    // The block sent and not yet acknowledged (0: none).
    uint32_t awaiting_ = 0;
    // Which blocks of the image the target has acknowledged, by number.
    std::vector<bool> acked_;
    uint32_t ackedCount_ = 0;
    int signalTicks_ = 0;
    // Radios whose automatic update was given up since "Run" was clicked.
    std::set<uint64_t> failed_;
};

} // namespace vel
