/*
 * Runs one firmware update from start to success or failure, driven by repeated poll calls. Each
 * poll reads the serial port through the PAN server; packets that arrive at znetPacket go to the
 * update engine, whose acknowledged block count poll then checks for progress. start must come
 * first, since it sets the times that the waits are measured from. Once finished_ is set, poll
 * does nothing more.
 */
#include "consoles/ebl_session.h"

#include "base/text.h"
#include "pan/zpanserver.h"
#include "serial/radio_port.h"

namespace vel {

// sender_ needs the server and update_ needs the sender, so the members must stay declared in this
// order. A router of 0 means the update goes without one.
EblSession::EblSession(RadioPort& port, uint64_t target, uint64_t router, std::string eblPath,
                       Events events)
    : server_(std::make_unique<ZPanServer>(port)), sender_(*server_), update_(sender_, *this),
      events_(std::move(events)) {
    update_.setTarget(target);
    update_.setRouter(router);
    update_.settings.routerOn = router != 0;
    update_.setFirmwarePath(std::move(eblPath));
    server_->links().inverterConsole = this;
}

EblSession::~EblSession() {
    // The link is cleared while the server still exists, so it cannot call into a half-destroyed
    // session.
    server_->links().inverterConsole = nullptr;
}

void EblSession::pageLine(std::string_view text) {
    if (events_.line)
        events_.line(text);
}

void EblSession::fail(std::string text) {
    update_.setRun(false);
    finished_ = true;
    failure_ = std::move(text);
}

bool EblSession::start(uint64_t nowMs) {
    lastPollMs_ = nowMs;
    progressMs_ = nowMs;
    nextSecond_ = nowMs + kSecondMs;
    if (!update_.start(nowMs)) {
        fail("no firmware image to send");
        return false;
    }
    return true;
}

void EblSession::znetPacket(const uint8_t* payload, int length) {
    // Payloads that do not parse are ignored. The callback carries no time, so the engine gets
    // that of the latest poll.
    const auto p = ZNetPacket::parse(payload, length);
    if (p)
        update_.handlePacket(*p, lastPollMs_);
}

void EblSession::poll(uint64_t nowMs) {
    if (finished_)
        return;
    // Set before the port is read, because znetPacket uses it.
    lastPollMs_ = nowMs;
    server_->pollSerial();
    if (nowMs >= nextSecond_) {
        // Counted from now rather than from the missed deadline, so a late poll causes one tick
        // and not a burst.
        nextSecond_ = nowMs + kSecondMs;
        update_.secondTick(nowMs);
    }
    const EBL_FileBlock& f = update_.file();
    if (update_.succeeded()) {
        finished_ = true;
        return;
    }
    if (events_.progress && f.lastAcknowledged != lastAcked_)
        events_.progress(f.lastAcknowledged, f.blockCount);
    if (f.lastAcknowledged != lastAcked_) {
        lastAcked_ = f.lastAcknowledged;
        progressMs_ = nowMs;
        stallTries_ = 0;
    }
    if (nowMs - progressMs_ < (f.lastAcknowledged == f.blockCount ? kEotWaitMs : kStallMs))
        return;
    // Each resend gets a whole wait of its own: with no answer from 0 s on, the block is resent at
    // 5, 10 and 15 s and the update fails at 20 s. A new acknowledgement restores all three tries.
    progressMs_ = nowMs;
    if (f.blockCount != 0 && f.lastAcknowledged == f.blockCount) {
        // Every block taken, but no end of the transfer reported.
        if (!eotAsked_) {
            eotAsked_ = true;
            update_.sendEot();
            return;
        }
        update_.cancel();
        fail("the radio took every block but never reported the end of the transfer");
        return;
    }
    if (stallTries_ < kStallTries) {
        ++stallTries_;
        pageLine(strf("No answer for block %u: sent again (%d of %d).", unsigned(f.currentBlock),
                      stallTries_, kStallTries));
        update_.sendCurrentBlock();
        return;
    }
    // f refers to the engine's live file state, so the number is taken before cancel() can change
    // it.
    const uint32_t block = f.currentBlock;
    update_.cancel();
    fail(strf("the radio stopped acknowledging at block %u", unsigned(block)));
}

} // namespace vel
