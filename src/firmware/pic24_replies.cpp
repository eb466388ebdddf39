// The upgrade's packet handlers: what each answer of the inverter's
// bootloader (or of the USB radio about it) moves on.
#include <algorithm>
#include <vector>

#include "base/options.h"
#include "firmware/pic24_texts.h"
#include "firmware/pic24_upgrade.h"

namespace vel {

using pic24text::stamp;

// Returns true when the packet was taken, even if its handler then ignored it. Unicast reports are
// handled before the address check, so they are not compared with target_; everything else must
// come from the inverter being upgraded.
bool Pic24Upgrade::handlePacket(const ZNetPacket& p, uint64_t nowMs) {
    if (p.cm1 == znet::kUnicastReport) {
        onUnicastReport(p, nowMs);
        return true;
    }
    if (p.eui != target_)
        return false;
    switch (p.cm1) {
    case znet::kUsbBootloadDataAck:
        if (settings.turbo1)
            onUsbDataAck(p.par1, nowMs);
        return true;
    case znet::kUsbOtaBlTxOk:
    case znet::kPic24BootloadDoneOk:
        return true;
    case znet::kUsbOtaBlTxError:
        view_.activeLine("BL_TX_ERROR");
        view_.activeLine("Mac1=0x" + euiHex(target_));
        view_.activeLine("Mac2=0x" + euiHex(p.eui));
        view_.pic24Line(strf("RX Mac:%s %u Ver=%u typ=%u adr=%X cm1=%u cm2=%u Sz=%u",
                             euiHex(p.eui).c_str(), unsigned(p.serial()), p.ver, p.typ,
                             unsigned(p.par1), p.cm1, p.cm2, unsigned(p.sz)));
        return true;
    case znet::kOtaAck:
        if (settings.consoleDebug)
            view_.pic24Line("OTA ack");
        return true;
    case znet::kPing:
        view_.consoleLine("Reply: EM250 ota PING received OK");
        return true;
    case znet::kPic24BootloadStop:
        if (settings.consoleDebug)
            view_.pic24Line("Ack: PIC24_BOOTLOAD_STOP");
        return true;
    case znet::kPic24BootloadIdle:
        onIdle(p);
        return true;
    case znet::kPic24BootloadStart:
        onStartReply(p, nowMs);
        return true;
    // These two are only shown. The transfer moves on with kPic24Write64Ack below, which carries
    // the block number.
    case znet::kPic24BootloadData:
    case znet::kPic24WriteAck:
        view_.pic24Line("ZNET_PROTOCOL_PIC24_BOOTLOAD_WRITE_ACK");
        return true;
    case znet::kPic24SpeedAck:
        onSpeedAck(p.par1, nowMs);
        return true;
    case znet::kPic24EraseFlash:
        onEraseReply(nowMs);
        return true;
    case znet::kPic24EraseStateError:
        view_.activeLine("The PIC24 ERASE command was ignored because the");
        view_.activeLine(" the bootloader has not acknowledged running.");
        // The refusal ends the upgrade only while an erase is awaited; at other times it is just
        // displayed.
        if (stage_ == Stage::Erasing)
            fail("P24 erase refused by the bootloader", nowMs);
        return true;
    case znet::kPic24Verify:
        onVerifyReply(nowMs);
        return true;
    case znet::kPic24AppBootOk:
        onBootOk(nowMs);
        return true;
    case znet::kPic24Write64Ack:
        // A status of 0 carries no reading, so the last signal strength stays on display.
        if (p.status != 0)
            view_.signalStrength(p.status);
        onWriteAck(p.par1, nowMs);
        return true;
    default:
        return false;
    }
}

void Pic24Upgrade::onIdle(const ZNetPacket& p) {
    // Uptime in seconds: 3725 is shown as 1h 2m 5s.
    const unsigned secs = p.word(2);
    view_.telemText(strf(" Ver %u.%u   [ %uh %um %us ]   App=%u", p.byte(0), p.byte(1), secs / 3600,
                         (secs / 60) % 60, secs % 60, p.byte(4) & 1u));
    if (p.status != 0)
        view_.signalStrength(p.status);
}

void Pic24Upgrade::onStartReply(const ZNetPacket& p, uint64_t nowMs) {
    if (settings.consoleDebug) {
        view_.pic24Line(strf("Ack: PIC24_BOOTLOAD_START %u", p.cm2));
        view_.pic24Line("Mac1=0x" + euiHex(target_));
    }
    // Only cm2 of 2 confirms that the bootloader runs; other values end here after the debug
    // lines.
    if (p.cm2 != 2)
        return;
    // A confirmation repeated in the middle of a transfer must not erase the
    // half-written flash and start again.
    if (stage_ != Stage::Starting) {
        view_.pic24Line("P24 bootloader confirmation ignored: not waiting for one.");
        return;
    }
    story("P24 acknowledge 1.......: Bootloader started OK.");
    // Leaving Starting first means a second confirmation is turned away above, even when no
    // automatic erase follows.
    stage_ = Stage::Idle;
    if (settings.autoErase)
        erase(nowMs);
}

void Pic24Upgrade::onEraseReply(uint64_t nowMs) {
    if (stage_ != Stage::Erasing) {
        view_.pic24Line("P24 erase confirmation ignored: not waiting for one.");
        return;
    }
    story("P24 acknowledge 2.......: Flash memory erased OK.");
    // Read before the flag is set, so the hint below appears for the first confirmed erase only.
    const bool first = !eraseConfirmedOnce_;
    eraseConfirmedOnce_ = true;
    stage_ = Stage::Idle;
    if (settings.autoTransfer) {
        startTransfer(nowMs);
    } else if (first) {
        story("");
        story("( Set Firmware file then click Start OTA transfer. )");
    }
}

// Drives the normal transfer: each accepted acknowledgement records the block, then sends the next
// one or finishes. Acknowledgements may come late or name a wrong block, so the number is checked
// twice before any state changes.
void Pic24Upgrade::onWriteAck(uint32_t bid, uint64_t nowMs) {
    if (!transferring())
        return;
    // Only blocks this transfer has sent can be acknowledged.
    if (!sentBlock(bid)) {
        view_.activeLine(strf("<Ack Block %u never sent> %u", unsigned(bid), unsigned(b_)));
        return;
    }
    // h_ holds the start of the block accepted last, so a block that starts before it is a late
    // answer. The two messages differ only in whether the number matches the last unicast report;
    // both leave the transfer as it is.
    if (Pic24Blocks::blockStart(bid) < h_) {
        if (bid == u_)
            view_.activeLine(
                strf("<DEBUG> Filter ACK-BID:%u UNI-BID%u", unsigned(bid), unsigned(u_)));
        else
            view_.activeLine(strf("<Ack Block %u Sequence Error> %u", unsigned(bid), unsigned(b_)));
        return;
    }
    h_ = Pic24Blocks::blockStart(bid);
    b_ = bid;
    acked_ = bid;
    r_ = 0;
    // In step mode the acknowledgement is recorded but nothing is sent, and the transfer is not
    // finished from here either.
    if (stepMode_) {
        story(strf("ACK %u debug step wait state", unsigned(bid)));
    } else if (b_ < t_ && stopCondition()) {
        ++stopCount_;
        view_.activeLine(strf("ACK %u debug STOP @ %u", unsigned(bid), unsigned(t_ - 2)));
    } else if (b_ < t_) {
        story(strf("P24 ..... ACK block %u of %u", unsigned(bid), unsigned(t_)));
        // a_ is only ever raised in this branch. If it already lies past the start of the
        // acknowledged block it stays, so an acknowledgement that trails the sending does not pull
        // it back.
        if (bid >= l_) {
            l_ = 0;
            // After an acknowledgement the next block follows the acknowledged one.
            if (a_ <= Pic24Blocks::blockStart(bid))
                a_ = Pic24Blocks::blockStart(bid + 1);
            sendNextBlock(nowMs);
        }
        updateProgress(nowMs);
    } else {
        updateProgress(nowMs);
        story("Last block acknowledged.: OK");
        finishTransfer(nowMs);
    }
}

// A faster signal than the write acknowledgement: it can send the next block early, but it leaves
// h_, b_ and acked_ alone, so only onWriteAck() can complete the transfer.
void Pic24Upgrade::onSpeedAck(uint32_t bid, uint64_t nowMs) {
    view_.activeLine(strf("P24_SPEED_ACK BID:%u", unsigned(bid)));
    if (!transferring() || !sentBlock(bid))
        return;
    if (stopCondition()) {
        ++stopCount_;
    } else if (settings.turbo1) {
        if (stepMode_) {
            story(strf("Turbo ACK %u debug step wait state", unsigned(bid)));
        } else if (bid + kTurboReserve <= t_) {
            story(
                strf("Turbo USB OTA speed Ack  BID=%u sub=%u", unsigned(bid), unsigned(lastSub_)));
            sendNextBlock(nowMs);
            updateProgress(nowMs);
        }
    }
}

// Reached from two packets, the radio's own data acknowledgement and a unicast report without
// error, both only with turbo1 set.
void Pic24Upgrade::onUsbDataAck(uint32_t bid, uint64_t nowMs) {
    if (!transferring() || !sentBlock(bid))
        return;
    if (stepMode_) {
        story(strf("Turbo USB ACK %u debug step wait state", unsigned(bid)));
    } else if (stopCondition()) {
        ++stopCount_;
    } else {
        story(strf("Turbo USB ACK: BID=%u", unsigned(bid)));
        // Only blocks 0 to 4 bring on an extra send, which gets several blocks under way at the
        // start. After that the pace is set by the inverter's acknowledgements.
        if (bid < 5)
            sendNextBlock(nowMs);
    }
}

void Pic24Upgrade::onUnicastReport(const ZNetPacket& p, uint64_t nowMs) {
    if (p.cm2 == znet::kPic24BootloadData) {
        if (p.status != 0) {
            view_.activeLine(strf("P24 UNICAST ERROR %u BID:%u", p.status, unsigned(p.par1)));
        } else if (settings.turbo1) {
            // Remembered so that onWriteAck() can tell a late acknowledgement of this same block
            // from one out of sequence.
            u_ = p.par1;
            onUsbDataAck(p.par1, nowMs);
        }
        return;
    }
    if (p.status != 0)
        view_.activeLine(strf("** ERROR ** UNICAST:%X CMD:%u BID=%u addr=%X", p.status, p.cm2,
                              unsigned(p.par1), unsigned(p.par2)));
    else if (options().cfgUnicastAck)
        view_.activeLine(
            strf("UNICAST <ACK> cmd:%u BID=%u addr=%X", p.cm2, unsigned(p.par1), unsigned(p.par2)));
}

void Pic24Upgrade::onVerifyReply(uint64_t nowMs) {
    // A repeated confirmation finds the stage already at Booting and ends here, so the time taken
    // below is not restarted.
    if (stage_ != Stage::Verifying)
        return;
    verifyConfirmed_ = true;
    story("P24 Flash Update 100%..: Acknowledge VERIFY OK ");
    story("< End of Transaction >   : " + elapsedText(nowMs) + " " + testText());
    // The upgrade is not yet a success: that waits for the new firmware to report itself in
    // onBootOk().
    stage_ = Stage::Booting;
    stageMs_ = nowMs;
}

void Pic24Upgrade::onBootOk(uint64_t nowMs) {
    if (verifySent_ == 0)
        return;
    // Three cases follow. While waiting, the report decides the outcome; in a boot round that is
    // already decided it is only answered; outside both it is ignored.
    const bool waiting = stage_ == Stage::Verifying || stage_ == Stage::Booting;
    if (!waiting && !bootRound_) {
        // Left over from an earlier upgrade: it says nothing about this one.
        view_.pic24Line("P24 boot report ignored: no verify under way.");
        return;
    }
    // The answer carries the running count, cut to 8 bits in the first field and 16 in the second:
    // the 257th report sends 1 and 257. Repeated reports are answered too, although they no longer
    // change the outcome.
    ++bootOk_;
    send(znet::kPic24AppBootOk, static_cast<uint8_t>(bootOk_), static_cast<uint16_t>(bootOk_), 0);
    if (!waiting) {
        if (outcome_ == Outcome::Failed)
            view_.pic24Line("P24 boot report after the failure: the upgrade stays failed.");
        return;
    }
    // With bootNeedsVerify set, a report that overtakes the verify confirmation fails the upgrade.
    // Without it, the report alone is enough.
    if (stage_ == Stage::Verifying && settings.bootNeedsVerify) {
        fail("P24 verify not confirmed: the new firmware reported running before the "
             "bootloader confirmed the verified image",
             nowMs);
        return;
    }
    view_.telemText("OK");
    // Idle makes waiting false for the next report, so the banner and the countdown come once for
    // each upgrade.
    stage_ = Stage::Idle;
    outcome_ = Outcome::Succeeded;
    updateProgress(nowMs);
    view_.playClick();
    // Built as a list so that the same lines can go to the display and, with logDetails, to the
    // log as well. The serial number is the low 32 bits of the address.
    std::vector<std::string> banner = {
        "",
        "",
        "******************** ATTENTION *********************",
        "VEL Pic24 OTA Engineering Console",
        strf("Serial:%u      Mac:", unsigned(uint32_t(target_))) + euiHex(target_),
        "The inverter CPU firmware was updated.",
        "OTA bootload transfer finshed OK: " + stamp(),
        "PIC 24FJ64GA004 BOOTLOAD UPDATE SUCCESS ",
        "VEL OTA Transfer Total Time: [" + elapsedText(nowMs) + "]",
        "****************************************************",
        "",
    };
    // A difference adds these lines to the banner; the outcome set above stays.
    if (checksum_ != runningSum_) {
        banner.push_back("*** WARNING ***");
        banner.push_back(strf("VEL Windows APP internal check sum error at line %d", 1268));
        banner.push_back(strf(" CHKSUM:%X vs %X", unsigned(checksum_), unsigned(runningSum_)));
    }
    for (const auto& l : banner) {
        memos(l);
        if (settings.logDetails)
            logOnly(l);
    }
    // The story of a finished upgrade is on disk now, not a second later:
    // the program may be closed straight after the banner.
    closeStory();
    if (settings.continuous) {
        // A negative delay counts as 0. The countdown is set only here, after a success, as the
        // failure paths above have already returned.
        countdown_ = std::max(0, settings.continuousDelay);
        view_.pic24Line(strf("Continuous start delay %d", countdown_));
    }
}

} // namespace vel
