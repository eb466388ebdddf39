#pragma once
// Over-the-air replacement of an inverter's PIC24 application firmware.
// The engine talks to the inverter's resident bootloader with ZNet commands
// through an injected sender and is driven by the packets that come back and
// by time (every call takes the current time in milliseconds), so the
// console, the command-line tool and the tests all run the same code.
//
// Flow (Stage):
//   Idle --start()--> Starting --running confirmation--> (auto erase)
//   Erasing --erase confirmation--> (auto transfer) Transferring
//   Transferring --last block acknowledged / finish()--> Verifying
//   Verifying --verify confirmation--> Booting --first boot report--> Idle (succeeded)
//   Verifying --first boot report--> Idle (succeeded, verify unconfirmed;
//                                         failed with bootNeedsVerify)
// A boot report in any other stage is not this transfer's: after the verify
// it is answered and changes nothing (a failure stays a failure), before the
// verify of the current upgrade it is ignored.
// Buttons may be pressed in any order (each sends its command); a
// confirmation is acted on only in the stage that waits for it.
//
// Time-outs (checkTimeouts, run from the poll loop whenever a transfer or
// verify is on): a block not acknowledged within kAckTimeoutMs
// (kUnicastAckTimeoutMs with unicast) is sent again, up to kRetryLimit
// (kUnicastRetryLimit) times, then the transfer stops; the verify is sent
// again after kVerifyTimeoutMs, up to kVerifyRetries times; the boot report
// must come within kBootTimeoutMs of the verify confirmation.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/pic24_blocks.h"
#include "firmware/pic24_hex.h"
#include "firmware/znet_packet.h"

namespace vel {

// Where the engine's texts and indicators go.
class Pic24View {
  public:
    virtual ~Pic24View() = default;
    // The bootloader page's memo, and the console page's memo when that
    // page is the one shown ("the memos").
    virtual void memosLine(std::string_view text) = 0;
    // The bootloader page's memo only.
    virtual void pic24Line(std::string_view text) = 0;
    // The memo of the page shown.
    virtual void activeLine(std::string_view text) = 0;
    // The console page's memo only.
    virtual void consoleLine(std::string_view text) { pic24Line(text); }
    virtual void progress(bool /*visible*/, int /*percent*/, std::string_view /*status*/) {}
    virtual void telemText(std::string_view /*text*/) {}
    virtual void signalStrength(uint8_t /*status*/) {}
    virtual void playClick() {}
    // The sequential flash read moved on to this block number.
    virtual void flashBlockShown(uint32_t /*bid*/) {}
};

// The page's switches (check boxes and their configuration values).
struct Pic24Settings {
    bool autoErase = true;
    bool autoTransfer = true;
    bool turbo1 = false;
    bool unicast = false;
    bool logHex = false;
    bool stopAt99 = false;
    bool logDetails = false;
    bool continuous = false;
    int continuousDelay = 10;
    bool consoleDebug = false;
    // A boot report while the verify is still unconfirmed ends the upgrade
    // as failed instead of with the success banner (for drivers that promise
    // a verified image; the console takes the report as success).
    bool bootNeedsVerify = false;
};

class Pic24Upgrade {
  public:
    enum class Stage { Idle, Starting, Erasing, Transferring, Verifying, Booting };
    enum class Outcome { None, Succeeded, Failed };

    static constexpr uint32_t kAckTimeoutMs = 200;
    static constexpr uint32_t kUnicastAckTimeoutMs = 2000;
    static constexpr uint32_t kRetryLimit = 100;
    static constexpr uint32_t kUnicastRetryLimit = 3600;
    static constexpr uint32_t kVerifyTimeoutMs = 5000;
    static constexpr uint32_t kVerifyRetries = 3;
    static constexpr uint32_t kBootTimeoutMs = 30000;
    static constexpr int kLogIdleSeconds = 6;
    static constexpr uint32_t kTurboReserve = 16; // last blocks sent on write acks only
    static constexpr uint32_t kSumCacheSize = 4096;

    Pic24Upgrade(ZNetSender& sender, Pic24View& view);
    ~Pic24Upgrade();
    Pic24Upgrade(const Pic24Upgrade&) = delete;
    Pic24Upgrade& operator=(const Pic24Upgrade&) = delete;

    Pic24Settings settings;

    // ---- Target and firmware -----------------------------------------------
    void setTarget(uint64_t eui) { target_ = eui; }
    uint64_t target() const { return target_; }
    void setFirmwarePath(std::string path) { firmwarePath_ = std::move(path); }
    const std::string& firmwarePath() const { return firmwarePath_; }
    TPic24HexFile& hexFile() { return hex_; }

    // ---- Buttons ---------------------------------------------------------
    void startBootloader(uint64_t nowMs);
    void stopBootloader(uint64_t nowMs); // "Stop PIC24 Bootload"
    void erase(uint64_t nowMs);
    // Compiles the firmware and sends the first block; false when the image
    // cannot be used (nothing is sent then).
    bool startTransfer(uint64_t nowMs);
    void stopTransfer(uint64_t nowMs); // "Stop OTA Transfer"
    void finish(uint64_t nowMs);       // "Finish/Verify"
    // Ends whatever is under way as failed, with the reason in the story
    // (for drivers that give the waits for start and erase a time-out).
    void abort(std::string reason, uint64_t nowMs) { fail(std::move(reason), nowMs); }
    // Debug stepping: +1, 0 or -4.
    void debugStep(int step, uint64_t nowMs);

    // Flash read-back (remote call 71, never unicast).
    void readBlock(uint32_t bid);
    void readMemory(uint32_t pcAddress);
    void flashInfo(bool scan);
    void readAllBlocks(uint32_t bid, uint64_t nowMs);

    // ---- Inputs ----------------------------------------------------------
    // A packet already known to come from the target, or a unicast report
    // (any sender). Returns false when it is not one of the upgrade's.
    bool handlePacket(const ZNetPacket& p, uint64_t nowMs);
    // Remote call replies 2 to 4 (flash read-back); false for other calls.
    bool handleRemoteReply(const ZNetPacket& p, uint64_t nowMs);
    // Run from the poll loop; cheap when nothing is due.
    void checkTimeouts(uint64_t nowMs);
    // The console's one-second tick: log flush and close, continuous test.
    void secondTick(uint64_t nowMs);

    // ---- State -----------------------------------------------------------
    Stage stage() const { return stage_; }
    bool transferring() const { return stage_ == Stage::Transferring; }
    // A transfer, verify or boot wait is on: the target must not change.
    bool busy() const {
        return stage_ == Stage::Transferring || stage_ == Stage::Verifying ||
               stage_ == Stage::Booting;
    }
    Outcome outcome() const { return outcome_; }
    // The bootloader confirmed the verify of the last transfer.
    bool verifyConfirmed() const { return verifyConfirmed_; }
    const std::string& failure() const { return failure_; }
    bool stepMode() const { return stepMode_; }
    uint32_t currentBlock() const { return b_; }
    uint32_t acknowledgedBlock() const { return acked_; }
    uint32_t totalBlocks() const { return t_; }
    uint32_t imageChecksum() const { return checksum_; }
    uint32_t runningSum() const { return runningSum_; }
    uint32_t retries() const { return r_; }
    uint32_t blocksSent() const { return blocksSent_; }
    uint32_t bootOkCount() const { return bootOk_; }
    uint32_t cycle() const { return cycle_; }
    int percent() const;
    std::string elapsedText(uint64_t nowMs) const;

  private:
    class StoryLog;
    void story(std::string_view text);
    void memos(std::string_view text);
    void logOnly(std::string_view text); // "Bootload.log" alone
    void closeStory();
    void send(uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2, const uint8_t* data = nullptr,
              int length = 0);
    void sendUnicast(uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2);
    void sendRemoteCall(uint8_t call, uint16_t par1, uint16_t par2);
    void sendNextBlock(uint64_t nowMs);
    bool stopCondition() const;
    void updateProgress(uint64_t nowMs);
    void finishTransfer(uint64_t nowMs);
    void fail(std::string text, uint64_t nowMs);
    void stopOta(uint64_t nowMs);
    std::string testText() const;
    bool sentBlock(uint32_t bid) const { return bid >= 1 && bid <= highestSent_; }

    void onStartReply(const ZNetPacket& p, uint64_t nowMs);
    void onEraseReply(uint64_t nowMs);
    void onWriteAck(uint32_t bid, uint64_t nowMs);
    void onSpeedAck(uint32_t bid, uint64_t nowMs);
    void onUsbDataAck(uint32_t bid, uint64_t nowMs);
    void onUnicastReport(const ZNetPacket& p, uint64_t nowMs);
    void onVerifyReply(uint64_t nowMs);
    void onBootOk(uint64_t nowMs);
    void onIdle(const ZNetPacket& p);
    void onBlockRead(const ZNetPacket& p, uint64_t nowMs);
    void logBid(std::string_view text);

    ZNetSender& sender_;
    Pic24View& view_;
    TPic24HexFile hex_;
    std::unique_ptr<StoryLog> log_;
    uint64_t target_ = 0;
    std::string firmwarePath_;

    Stage stage_ = Stage::Idle;
    Outcome outcome_ = Outcome::None;
    std::string failure_;
    bool stepMode_ = false;
    bool eraseConfirmedOnce_ = false;
    uint32_t b_ = 0;     // current block
    uint32_t a_ = 0;     // PC of the next block to build
    uint32_t h_ = 0;     // start of the highest block acknowledged
    uint32_t l_ = 0;     // last block sent, 0 once an ack released the next
    uint32_t u_ = 0;     // last block reported delivered (turbo)
    uint32_t r_ = 0;     // retries since the last accepted ack
    uint32_t acked_ = 0; // highest block acknowledged
    uint32_t highestSent_ = 0;
    uint32_t t_ = 0; // total blocks
    uint32_t e_ = 0; // rounded end
    uint32_t stopCount_ = 0;
    uint32_t checksum_ = 0;
    uint32_t runningSum_ = 0;
    uint32_t blocksSent_ = 0;
    uint32_t highestStored_ = 0;
    uint32_t lastSub_ = 0;
    uint64_t startMs_ = 0;
    uint64_t lastSendMs_ = 0;
    uint64_t stageMs_ = 0; // when the verify (or boot wait) began
    uint32_t verifySent_ = 0;
    uint32_t verifyTries_ = 0;
    uint32_t bootOk_ = 0;
    bool verifyConfirmed_ = false;
    // From the verify of a transfer until the next start: boot reports
    // belong to this upgrade (answered; success only while verifying or booting).
    bool bootRound_ = false;
    bool progressShown_ = false;

    // Block sums by block number, computed once per transfer.
    std::vector<uint16_t> sumCache_ = std::vector<uint16_t>(kSumCacheSize, 0);
    std::vector<bool> sumKnown_ = std::vector<bool>(kSumCacheSize, false);
    // Each block as sent, for the read-back comparison (room for the largest image).
    std::vector<std::array<uint8_t, Pic24Blocks::kBlockBytes>> copies_ =
        std::vector<std::array<uint8_t, Pic24Blocks::kBlockBytes>>(Pic24Blocks::kMaxBlocks + 1);

    // Continuous test and sequential read-back.
    int countdown_ = 0;
    uint32_t cycle_ = 0;
    bool sequential_ = false;
    uint64_t sequentialStartMs_ = 0;
};

} // namespace vel
