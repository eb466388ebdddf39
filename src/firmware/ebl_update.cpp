/*
 * Runs the update of one target radio as a set of reactions: buttons, incoming packets and the
 * one-second tick each do a small step and return. start() loads the image and announces it, an
 * early query answer releases the current block, and an accepted acknowledgement moves
 * file_.currentBlock on and sends again while autoRun is set. awaiting_ names the one block whose
 * acknowledgement counts, and ackedCount_ must reach the block count before onEotAck() declares
 * success. With the updater's run_ switch on, the same code also keeps auto_ up to date.
 */
#include "firmware/ebl_update.h"

#include <algorithm>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "pan/zigbee_nodes.h"

namespace vel {
namespace {

constexpr const char* kEblLog = "VEL EMX EBL.log";
constexpr const char* kVerboseLog = "VEL EMx Verbose.log";
constexpr int kSignalOffset = 154;
constexpr int kSignalMax = 99;

std::string stamp() {
    return dateTimeStamp(dayFirstDates());
}

// Status 200 reads 46; 255 would give 101 and is held at 99. A status below 154 comes out
// negative.
int signalValue(uint8_t status) {
    return std::min(int(status) - kSignalOffset, kSignalMax);
}

} // namespace

EblUpdate::EblUpdate(ZNetSender& sender, EblView& view, ZigbeeNodeList* nodes)
    : sender_(sender), view_(view), nodes_(nodes) {}

// ---- Output --------------------------------------------------------------

void EblUpdate::say(std::string_view text) {
    view_.pageLine(text);
    if (settings.verbose) {
        std::string line(text);
        line += kLogEol;
        appendLog({"Log", "EM250"}, kVerboseLog, line);
    }
}

void EblUpdate::eblLog(std::string_view text) {
    std::string line(text);
    line += kLogEol;
    appendLog({"Log", "EM250"}, kEblLog, line);
}

void EblUpdate::send(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                     const uint8_t* data, int length, bool unicast) {
    sender_.sendZNet(eui, cm1, cm2, par1, par2, data, length, unicast);
}

std::string EblUpdate::serialText(uint64_t eui) const {
    return strf("%u", unsigned(static_cast<uint32_t>(eui)));
}

bool EblUpdate::fromTarget(const ZNetPacket& p) const {
    // The whole EUI must match here, not just the serial number. Testing router_ against 0 below
    // keeps a packet with EUI 0 from passing while no router is set.
    if (p.eui == target_)
        return true;
    // While a router relays the transfer, the target's replies may come from it.
    return settings.routerOn && router_ != 0 && p.eui == router_;
}

void EblUpdate::showProgress(uint64_t nowMs) {
    file_.updateProgress(nowMs);
    view_.progress(file_.percent, file_.percentText, file_.elapsedText);
}

void EblUpdate::showSignal(uint8_t status) {
    // Status 0 hides the label at once. Any other value restarts the countdown that secondTick()
    // runs, so the label goes after six ticks without a new reading.
    if (status == 0) {
        signalTicks_ = 0;
        view_.signal(false, 0);
        return;
    }
    signalTicks_ = kSignalTicks;
    view_.signal(true, int(status) - kSignalOffset);
}

void EblUpdate::clearImage() {
    // With the image gone and awaiting_ at 0, late acknowledgements of the cancelled transfer are
    // ignored. succeeded_ and auto_ are left as they are.
    file_.clear();
    awaiting_ = 0;
    acked_.clear();
    ackedCount_ = 0;
    running_ = false;
    view_.progress(0, file_.percentText, file_.elapsedText);
}

// ---- Buttons ---------------------------------------------------------------

int EblUpdate::loadFile(uint64_t nowMs) {
    // A failed load leaves blockCount at 0, so acked_ shrinks to its unused slot 0. That extra
    // slot lets block numbers, which start at 1, index it directly.
    const int result = file_.load(
        path_, [this](std::string_view t) { say(t); }, nowMs);
    // A fresh image: none of its blocks has been acknowledged yet.
    acked_.assign(std::size_t(file_.blockCount) + 1, false);
    ackedCount_ = 0;
    return result;
}

bool EblUpdate::start(uint64_t nowMs) {
    say(stamp());
    // Reset before loading, so a failed start neither reports an earlier success nor accepts an
    // old acknowledgement. running_ turns true only once a block is sent.
    succeeded_ = false;
    awaiting_ = 0;
    running_ = false;
    if (loadFile(nowMs) != EBL_FileBlock::kLoaded) {
        // A start with no image would tell the radio's bootloader to expect
        // nothing and leave it waiting: send nothing instead.
        say("EBL start not sent: no firmware file loaded");
        return false;
    }
    file_.currentBlock = 1;
    file_.startMs = nowMs;

    // Each switch adds one bit: turbo and router together give 0x04 | 0x10 = 0x14.
    uint16_t flags = 0;
    std::string flagText;
    if (settings.turbo) {
        flags |= ebl::kFlagTurbo;
        flagText += "TURBO=ON ";
    }
    if (settings.ackDebug) {
        flags |= ebl::kFlagAckDebug;
        flagText += "DEBUG-ACK=ON ";
    }
    if (settings.routerOn) {
        flags |= ebl::kFlagRouter;
        flagText += "ROUTER=ON SN:" + serialText(router_);
    }
    if (!flagText.empty())
        say(flagText);

    // A target with the same serial number is kept even if the upper half of its EUI differs, and
    // the view is then not told.
    if (run_ && auto_.eui != 0 && !ebl::sameRadio(auto_.eui, target_)) {
        target_ = auto_.eui;
        view_.targetChanged(target_);
    }
    if (run_ && auto_.eui != 0) {
        say("Auto EBL SN: " + serialText(target_) + "  MAC: " + euiHexLower(target_));
        // Only a start from Idle opens a new series of tries; a restart from another state adds to
        // the count.
        if (auto_.state == Auto_EBL_Control::State::Idle)
            auto_.tries = 0;
        auto_.state = Auto_EBL_Control::State::Started;
        auto_.count = 0;
        ++auto_.tries;
    }

    // Low byte first: for router 0x0102030405060708 the first byte is 0x08 and the last 0x01. The
    // bytes go out with routerOn off too; the flag bit tells the two cases apart.
    uint8_t routerBytes[8];
    for (int i = 0; i < 8; ++i)
        routerBytes[i] = static_cast<uint8_t>(router_ >> (8 * i));
    send(target_, ebl::kStart, settings.startMode, flags, static_cast<uint16_t>(file_.blockCount),
         routerBytes, sizeof routerBytes, true);
    say(strf("EBL Start-mode:%u Blocks:%u", unsigned(settings.startMode),
             unsigned(file_.blockCount)));
    eblLog(stamp() + " SN: " + serialText(target_) + "  MAC: " + euiHexLower(target_) +
           "  START EM250 OTA BOOTLOAD ");
    return true;
}

void EblUpdate::cancel() {
    say("EBL CANCEL");
    send(target_, ebl::kCancel, 1, 1, 0, nullptr, 0, true);
    clearImage();
}

void EblUpdate::broadcastCancel() {
    say("Broadcast CANCEL");
    send(ebl::kBroadcastEui, ebl::kCancel, 1, 1, 0, nullptr, 0, false);
    clearImage();
}

void EblUpdate::queryTarget() {
    say("Query selected eui " + euiHexLower(target_));
    send(target_, ebl::kQuery, 0, 0, 0, nullptr, 0, true);
}

void EblUpdate::queryBroadcast() {
    say("Query broadcast ");
    send(ebl::kBroadcastEui, ebl::kQuery, 0, 0, 0, nullptr, 0, false);
}

void EblUpdate::sendEot() {
    say("<2022> EUI EBL EOT");
    send(target_, ebl::kEot, 0, 0, 0, nullptr, 0, false);
}

void EblUpdate::stepUp() {
    // No upper limit here: sendCurrentBlock() refuses a number past the last block. The step
    // itself sends nothing.
    ++file_.currentBlock;
    say(strf("UP blockPtr=%u lo:%u", unsigned(file_.currentBlock),
             unsigned(file_.currentBlock & 0xFF)));
}

void EblUpdate::stepDown() {
    if (file_.currentBlock > 0)
        --file_.currentBlock;
    say(strf("DN blockPtr=%u lo:%u", unsigned(file_.currentBlock),
             unsigned(file_.currentBlock & 0xFF)));
}

void EblUpdate::seekEnd() {
    file_.currentBlock = file_.blockCount;
    say(strf("Block seek END :%u", unsigned(file_.blockCount)));
}

void EblUpdate::roundDown() {
    const uint32_t old = file_.currentBlock;
    // Clears the low byte: 700 becomes 512, and anything under 256 becomes 0, which
    // sendCurrentBlock() refuses.
    file_.currentBlock = old & ~uint32_t(0xFF);
    say(strf("Old:%u New:%u", unsigned(old), unsigned(file_.currentBlock)));
}

bool EblUpdate::sendCurrentBlock() {
    const uint32_t n = file_.currentBlock;
    if (file_.loaded && n > file_.blockCount) {
        say(strf(" ota_ebl_block_next() OTA block:%u of %u", unsigned(n),
                 unsigned(file_.blockCount)));
        say("Too high " + filePrefix(__FILE__, __LINE__));
        return false;
    }
    const uint8_t* bytes = file_.block(n);
    if (!bytes) {
        // Block 0 is the 64 bytes before the image: never a block to send.
        say(strf("No OTA block %u to send: %s", unsigned(n),
                 file_.loaded ? "blocks start at 1" : "no firmware file loaded"));
        return false;
    }
    // The number travels twice: block 300 has 44, its low byte, in cm2 and the full 300 in par1.
    send(target_, ebl::kBlock, static_cast<uint8_t>(n), static_cast<uint16_t>(n),
         static_cast<uint16_t>(file_.blockCount), bytes, int(EBL_FileBlock::kBlockSize), true);
    // From here on only this block's acknowledgement counts; one still due for an earlier block
    // will be ignored.
    awaiting_ = n;
    say(strf("Sending OTA Block:%u of %u (%s)", unsigned(n), unsigned(file_.blockCount),
             file_.percentText.c_str()));
    running_ = true;
    return true;
}

void EblUpdate::debugSwitch(int which, bool on) {
    static constexpr const char* kNames[] = {"EBL Debug=", "EBL HEX=", "EBL SEC="};
    if (which < 1 || which > 3)
        return;
    say(strf("%s%d", kNames[which - 1], on ? 1 : 0));
    send(target_, ebl::kDebug, static_cast<uint8_t>(which), on ? 1 : 0, 0, nullptr, 0, true);
}

// ---- Inputs ----------------------------------------------------------------

bool EblUpdate::handlePacket(const ZNetPacket& p, uint64_t nowMs) {
    // Masking the unicast bit lets both forms of a code reach the same case. True means the code
    // belongs here, even when the handler ignores the packet.
    switch (p.cm1 & ~znet::kUnicastBit) {
    case ebl::kQuery:
        onQueryAnswer(p);
        return true;
    case ebl::kStart:
        if (fromTarget(p))
            say("ACK: EBL start: " + stamp());
        return true;
    case ebl::kBlock:
        onBlockAck(p, nowMs);
        return true;
    case ebl::kNak:
        onNak(p);
        return true;
    case ebl::kCancel:
        return true;
    case ebl::kEot:
        onEotAck(p, nowMs);
        return true;
    case ebl::kTurboAck:
        if (fromTarget(p))
            say(strf("Turbo ACK Block:%u of %u", unsigned(p.par1), unsigned(file_.blockCount)));
        return true;
    default:
        return false;
    }
}

void EblUpdate::onQueryAnswer(const ZNetPacket& p) {
    say(strf("VEL EBL Query ACK: Serial: %u RSS:%d", unsigned(p.serial()), signalValue(p.status)));
    // Other radios' answers only feed the node list. The router is not accepted in the target's
    // place here, unlike in fromTarget().
    if (p.eui != target_) {
        if (nodes_)
            TZigbeeETRX::ebl_query_ack(*nodes_, InverterMac::fromValue(p.eui), p.status);
        return;
    }
    showSignal(p.status);
    if (!settings.autoRun) {
        say("Auto disabled " + filePrefix(__FILE__, __LINE__));
        return;
    }
    // The target's bootloader announces itself after a start: that is when
    // the first block goes out.
    if (file_.loaded && file_.currentBlock < kAutoStartBelowBlock) {
        // The pointer is still below 3 here. From block 3 on a query answer sends nothing, so a
        // repeated announcement does not disturb a transfer under way.
        say("Auto start detected");
        sendCurrentBlock();
    }
}

void EblUpdate::onBlockAck(const ZNetPacket& p, uint64_t nowMs) {
    if (!fromTarget(p) || !file_.loaded || awaiting_ == 0 || p.par1 != awaiting_) {
        // From another radio, repeated, or for a block not sent: believing
        // it would skip a block the target never took.
        say(strf("Ignored ACK Block:%u from SN:%u (waiting for %u)", unsigned(p.par1),
                 unsigned(p.serial()), unsigned(awaiting_)));
        return;
    }
    showSignal(p.status);
    // Cleared at once, so a repeat of this acknowledgement fails the check above.
    awaiting_ = 0;
    file_.lastAcknowledged = p.par1;
    // A block sent again by hand is counted once; otherwise ackedCount_ could reach the block
    // count with a gap left.
    if (p.par1 < acked_.size() && !acked_[p.par1]) {
        acked_[p.par1] = true;
        ++ackedCount_;
    }
    if (autoActive()) {
        auto_.state = Auto_EBL_Control::State::Acknowledged;
        auto_.count = 0;
    }
    // Done before the pointer moves, so the line shows the acknowledged block's share: block 2 of
    // 4 reads 50%, while the view gets 75% at the end.
    file_.updateProgress(nowMs);
    say(strf("Receive ACK Block:%u of %u (%s) RSI:%d (%s)", unsigned(p.par1),
             unsigned(file_.blockCount), file_.percentText.c_str(), signalValue(p.status),
             file_.elapsedText.c_str()));
    // Moves on from the pointer, not from par1, so a hand step in between takes effect. With the
    // pointer on the last block nothing more is sent and the end report is awaited.
    if (file_.currentBlock < file_.blockCount) {
        ++file_.currentBlock;
        if (settings.autoRun)
            sendCurrentBlock();
    }
    showProgress(nowMs);
}

void EblUpdate::onNak(const ZNetPacket& p) {
    if (!fromTarget(p))
        return;
    say(strf("SN:%u **** NAK:%u **** RSI:%u MAC:", unsigned(p.serial()), unsigned(p.par1),
             unsigned(p.status)) +
        euiHexLower(target_));
    // Only the first NAK in a row resets the count. awaiting_ stays set, so a late acknowledgement
    // of the block is still taken.
    if (autoActive() && auto_.state != Auto_EBL_Control::State::NakReceived) {
        auto_.state = Auto_EBL_Control::State::NakReceived;
        auto_.count = 0;
    }
}

void EblUpdate::onEotAck(const ZNetPacket& p, uint64_t nowMs) {
    if (!fromTarget(p) || !running_ || !file_.loaded || p.par1 != file_.blockCount) {
        say(strf("Ignored ACK EOT: SN:%u Total Blocks:%u", unsigned(p.serial()), unsigned(p.par1)));
        return;
    }
    // The radio may say it is done, but an image it has not taken whole is
    // not an update: success needs every block acknowledged.
    if (ackedCount_ != file_.blockCount) {
        say(strf("Ignored ACK EOT: SN:%u Total Blocks:%u (%u of %u blocks acknowledged)",
                 unsigned(p.serial()), unsigned(p.par1), unsigned(ackedCount_),
                 unsigned(file_.blockCount)));
        return;
    }
    // Makes a repeated end report fail the first check, so the update is recorded once.
    running_ = false;
    succeeded_ = true;
    awaiting_ = 0;
    file_.updateProgress(nowMs);
    const std::string sn = serialText(target_);
    const std::string mac = euiHexLower(target_);
    say(strf("Receive ACK EOT: SN:%u Total Blocks:%u", unsigned(p.serial()), unsigned(p.par1)));
    say("");
    say("************ ATTENTION ***************");
    say("OTA BOOTLOAD SUCCESS ON " + stamp());
    say("EMXX SN:" + sn + "  MAC:" + mac);
    say("Zigbee EMXX firmware updated. (" + file_.elapsedText + ")");
    say("***************************************");
    say("");
    if (autoActive()) {
        auto_.tries = 0;
        auto_.count = 0;
        auto_.state = Auto_EBL_Control::State::Done;
        ++auto_.doneCount;
        view_.doneCount(auto_.doneCount);
        view_.runLine(sn + " OK " + std::to_string(auto_.doneCount));
    }
    if (nodes_) {
        // Recorded as 2.0 the radio leaves the automatic selection until
        // its real version comes back.
        const InverterMac m = InverterMac::fromValue(target_);
        nodes_->setNodeVersionByMac(m, 2, 0);
        if (const TZigbeeETRX* n = nodes_->findNodeBySerial(m.serial))
            nodes_->readNodeVersion(*n);
    }
    eblLog(stamp() + " SN: " + sn + "  MAC: " + mac + "  EMXX OTA BOOTLOAD " +
           std::to_string(file_.blockCount) + " blocks verified 100% complete" + "  (" +
           file_.elapsedText + ")");
    view_.playClick();
}

// ---- Once a second -------------------------------------------------------

void EblUpdate::secondTick(uint64_t nowMs) {
    if (file_.loaded)
        showProgress(nowMs);
    // The decrement runs only above 0, so the label is hidden once, on the tick that takes the
    // count from 1 to 0.
    if (signalTicks_ > 0 && --signalTicks_ == 0)
        view_.signal(false, 0);
    // With the switch off the state falls back to Idle, so the next automatic start counts its
    // tries from 1.
    if (run_)
        autoTick(nowMs);
    else
        auto_.state = Auto_EBL_Control::State::Idle;
    view_.autoLabels(strf("RSS: %d", int(options().autoEBLRSS)),
                     strf("VER: %s", options().autoEBLVersion));
}

} // namespace vel
