/*
 * Runs an upgrade from a polling loop. start() comes first, then poll() is called again and again
 * with a millisecond clock. Frames read during a poll enter through znetPacket() and go to the
 * upgrade engine, whose texts and progress leave through the optional Events callbacks.
 */
#include "consoles/pic24_session.h"

#include "base/text.h"
#include "pan/zpanserver.h"
#include "serial/radio_port.h"

namespace vel {

// The sender refers to the server and the engine to the sender, so the members must stay declared
// in that order.
Pic24Session::Pic24Session(RadioPort& port, uint64_t target, const Pic24Settings& settings,
                           std::string hexPath, Events events)
    : server_(std::make_unique<ZPanServer>(port)), sender_(*server_), upgrade_(sender_, *this),
      events_(std::move(events)) {
    upgrade_.settings = settings;
    // The command line promises an image the bootloader confirmed.
    upgrade_.settings.bootNeedsVerify = true;
    upgrade_.setTarget(target);
    upgrade_.setFirmwarePath(std::move(hexPath));
    server_->links().inverterConsole = this;
}

Pic24Session::~Pic24Session() {
    // The link is cleared before the members are destroyed, so the server cannot call into a
    // half-destroyed session.
    server_->links().inverterConsole = nullptr;
}

void Pic24Session::say(std::string_view text) {
    if (events_.line)
        events_.line(text);
}

void Pic24Session::progress(bool, int, std::string_view) {
    if (events_.progress)
        events_.progress(upgrade_.currentBlock(), upgrade_.totalBlocks());
}

void Pic24Session::start(uint64_t nowMs) {
    startTries_ = 1;
    stageSince_ = nowMs;
    nextSecond_ = nowMs + kSecondMs;
    upgrade_.startBootloader(nowMs);
    lastStage_ = upgrade_.stage();
}

void Pic24Session::znetPacket(const uint8_t* payload, int length) {
    const auto p = ZNetPacket::parse(payload, length);
    if (p)
        upgrade_.handlePacket(*p, lastPollMs_);
}

void Pic24Session::poll(uint64_t nowMs) {
    // Set before the port is read, because znetPacket() has no clock of its own and uses this
    // time.
    lastPollMs_ = nowMs;
    server_->pollSerial();
    upgrade_.checkTimeouts(nowMs);
    if (nowMs >= nextSecond_) {
        // Counting from now means that a late poll gives one tick, not a burst to catch up.
        nextSecond_ = nowMs + kSecondMs;
        upgrade_.secondTick(nowMs);
    }
    if (finished())
        return;
    const auto stage = upgrade_.stage();
    if (stage != lastStage_) {
        lastStage_ = stage;
        stageSince_ = nowMs;
    }
    // The console leaves these waits to the user; here nobody is watching.
    if (stage == Pic24Upgrade::Stage::Starting && nowMs - stageSince_ >= kStartTimeoutMs) {
        // The start from start() counts as the first of three: it is repeated after about 5 and 10
        // seconds, and the upgrade fails after about 15.
        if (startTries_ < kStartTries) {
            ++startTries_;
            say(strf("No answer from the bootloader: start sent again (%d of %d).", startTries_,
                     kStartTries));
            upgrade_.startBootloader(nowMs);
            // The stage may still be Starting, which the change test above would not notice, so
            // the wait is restarted here.
            stageSince_ = nowMs;
        } else {
            upgrade_.stopTransfer(nowMs);
            failWith("P24 bootloader did not answer the start command", nowMs);
        }
    } else if (stage == Pic24Upgrade::Stage::Erasing && nowMs - stageSince_ >= kEraseTimeoutMs) {
        failWith("P24 bootloader did not confirm the erase", nowMs);
    } else if (stage == Pic24Upgrade::Stage::Idle) {
        // Erased but nothing started (automatic transfer off): nothing more will happen.
        failWith("P24 upgrade stopped before the transfer", nowMs);
    }
}

} // namespace vel
