// The radio console's frame dispatch: what the USB radio answers itself, the
// router's frames, and the replies of the target radio.
#include <algorithm>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "consoles/znet_console.h"

namespace vel {
namespace {

// Bytes a reply must carry before its fields are read.
constexpr int kKeyBytes = 16;
// clockReport reads up to byte 9, so ten bytes must be present.
constexpr int kClockBytes = 10;
// joinReport reads up to byte 12, the ZD value, so thirteen bytes must be present.
constexpr int kJoinBytes = 13;
constexpr int kPingAckBytes = 4;
constexpr int kMaxConsoleText = 80;
// Offset between a channel number and its combo box index: channel 11 is entry 1, and 10 or lower
// selects entry 0.
constexpr int kChannelBase = 10;
constexpr uint8_t kTelemIntervalMax = 60;

enum : uint8_t {
    kRangeAck = 1,
    kUsbConfig = 2,
    kClock = 6,
    kAdvertise = 8,
    kChannel = 10,
    kTxPowerAck = 12,
    kEblFirst = 15,
    kEblLast = 20,
    kBootloadStarted = 28,
    kHeartbeat = 35,
    kUnicastMode = 37,
    kJoinReport = 108,
};
constexpr uint8_t kCfgKey = 22;

// Trailing blanks are cut so that a text appended after one space lines up the same way each time.
std::string stamp() {
    std::string s = dateTimeStamp(dayFirstDates());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Command codes that znetPacket drops after the MAC filter, before the updater, the extensions'
// target pass and targetFrame can see them.
bool pic24Traffic(uint8_t cm1) {
    return (cm1 >= 3 && cm1 <= 5) || cm1 == 21 || (cm1 >= 51 && cm1 <= 54) ||
           (cm1 >= 56 && cm1 <= 59) || (cm1 >= 61 && cm1 <= 64) || cm1 == 67;
}

std::string two(unsigned v) {
    return strf("%02u", v);
}

std::string dataText(const ZNetPacket& p) {
    // Takes the smallest of the declared size, the console limit and the bytes present. A negative
    // result becomes 0, since it would turn into a huge size_t.
    const int n = std::min({int(p.sz), kMaxConsoleText, p.dataLength});
    std::string text(reinterpret_cast<const char*>(p.data), size_t(std::max(n, 0)));
    // Text ends at the first NUL. Without one, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

} // namespace

// Gives the index of the first stored key equal to the text. A text that matches none also gives
// 0, so the result alone does not tell the two cases apart.
int ZNetConsole::keyEntry(std::string_view key) const {
    for (int i = 0; i < kNetworkKeys; ++i)
        if (keys_[size_t(i)] == key)
            return i;
    return 0;
}

// Passes one received frame through the stages in a fixed order: USB radio, router, extensions,
// MAC filter, inverter codes, updater, extensions again, then targetFrame. The stages before the
// filter see frames of any radio, so moving one across it changes whose frames it gets.
void ZNetConsole::znetPacket(const uint8_t* payload, int length) {
    const auto parsed = ZNetPacket::parse(payload, length);
    if (!parsed)
        return;
    const ZNetPacket& p = *parsed;
    if (rawPrint_)
        say("RX:" + euiHex(p.eui) + " #" + std::to_string(p.serial()) +
            " Cmd:" + std::to_string(p.cm1) + " " + znetCommandName(p.cm1) + " ");
    if (usbFrame(p))
        return;
    // The router stage does not end the dispatch; its frame goes on to the stages below.
    if (p.eui == router_ && routerOn_ &&
        (p.cm1 == znet::kEm250ConsoleIo || p.cm1 == znet::kKeepAlive)) {
        bool handled = false;
        // The call stands left of the ||, so each extension gets the frame even after an earlier
        // one has handled it. Swapping the operands would skip the later ones.
        for (ZNetConsoleExtension* e : extensions_)
            handled = e->routerFrame(p) || handled;
        if (!handled && p.cm1 == znet::kEm250ConsoleIo)
            say(std::to_string(p.serial()) + " " + dataText(p));
    }
    // Here, unlike in the router stage, the first extension that returns true ends the dispatch.
    for (ZNetConsoleExtension* e : extensions_)
        if (e->anyFrame(p))
            return;
    if (macFilter_ && p.eui != target_)
        return;
    if (pic24Traffic(p.cm1))
        return;
    if (ebl_.handlePacket(p, clock_()))
        return;
    for (ZNetConsoleExtension* e : extensions_)
        if (e->targetFrame(p))
            return;
    targetFrame(p);
}

// The first pass: frames of any radio. True when the dispatch ends here.
bool ZNetConsole::usbFrame(const ZNetPacket& p) {
    // A case that breaks returns false and lets the frame travel on, which is how code 37 can also
    // reach its case in targetFrame. A case that returns true keeps the frame from all later
    // stages.
    switch (p.cm1) {
    case kRangeAck:
        say("DGA Ack [USB RANGE SET=" + std::to_string(p.cm2) + "]");
        break;
    case kUsbConfig:
        if (p.cm2 != kCfgKey) {
            say("USB CFG ACK CMD2=" + std::to_string(p.cm2));
            break;
        }
        // The key is built from a fixed 16 bytes without looking for a terminator, so a shorter
        // reply must be dropped first.
        if (!p.holds(kKeyBytes)) {
            VEL_DEBUG(true, "ZNet_Console: key reply of %d bytes dropped", p.dataLength);
            break;
        }
        {
            const std::string key(reinterpret_cast<const char*>(p.data), kKeyBytes);
            const int id = keyEntry(key);
            say("ACK: USB ZIGBEE KEY [" + key + "] ID=" + std::to_string(id));
            view_->setComboIndex("ComboBoxKey1", id);
        }
        break;
    case kClock:
        clockReport(p);
        return true;
    case kAdvertise:
        view_->setChecked("CheckBox_usb_advertise", p.cm2 != 0);
        return true;
    case kChannel:
        say("Ack:  Radio chan set=" + std::to_string(p.cm2));
        // Only the first acknowledgement moves the combo box; later ones just print. A cm2 of 15
        // selects entry 5.
        if (channelAcks_++ == 0)
            view_->setComboIndex("ComboBox_chan_lock",
                                 p.cm2 > kChannelBase ? p.cm2 - kChannelBase : 0);
        break;
    case kTxPowerAck:
        say("Ack USB-RADIO-POWER=" + std::to_string(p.cm2));
        break;
    case kUnicastMode:
        say("[ACK] PAN-USB-UNICAST=" + std::to_string(p.cm2));
        break;
    case kJoinReport:
        joinReport(p);
        break;
    default:
        // Codes 15 to 20 go to the updater ahead of the MAC filter and end here whatever
        // handlePacket returns.
        if (p.cm1 >= kEblFirst && p.cm1 <= kEblLast) {
            ebl_.handlePacket(p, clock_());
            return true;
        }
        break;
    }
    return false;
}

void ZNetConsole::clockReport(const ZNetPacket& p) {
    if (!p.holds(kClockBytes)) {
        VEL_DEBUG(true, "ZNet_Console: clock report of %d bytes dropped", p.dataLength);
        return;
    }
    // Layout: bytes 0 and 1 version, 2 seconds, 3 minutes, 4 and 5 hours, 6 CN, 7 free, 8 master
    // state, 9 unicast mode.
    const unsigned secs = p.byte(2), mins = p.byte(3), hours = p.word(4);
    std::string text = " v" + std::to_string(p.byte(0)) + "." + std::to_string(p.byte(1)) + "  ";
    if (radioPackets_)
        text += " Free:" + std::to_string(p.byte(7)) + "  ";
    text += " CN:" + std::to_string(p.byte(6)) + "  " + " " + two(hours) + "h " + two(mins) + "m" +
            " " + two(secs) + "s " + " ";
    view_->setShown("usb_pan_clock2", true);
    view_->setText("usb_pan_clock2", text);
    if (host_)
        host_->usbRadioText(text);
    // Run time in seconds: 2h 05m 07s gives 7200 + 300 + 7 = 7507. The largest 16-bit hour count
    // still fits 32 bits.
    const uint32_t run = hours * 3600u + mins * 60u + secs;
    // A run time below the last one means the radio's counter went back. clockSeen_ keeps the
    // first report from being compared with nothing.
    if (clockSeen_ && run < lastRunSecs_)
        print(RadioMemo::UsbSet, "*** run secs refresh ***");
    clockSeen_ = true;
    lastRunSecs_ = run;
    const int master = p.byte(8);
    // The button and label are touched only when the state differs from the last one seen, not on
    // each report.
    if (master != masterState_) {
        masterState_ = master;
        view_->setText("master_sw_button", master ? "STOP" : "START");
        view_->setText("master_sw_label", master ? "RUNNING" : "STOPPED");
        view_->setColour("master_sw_label", master ? 0x00FF00 : 0xFF0000);
    }
    // While the user is in the combo box, a report must not change the selection under their hand.
    if (!view_->hasFocus("pan_unicast_mode_ComboBox"))
        view_->setComboIndex("pan_unicast_mode_ComboBox", p.byte(9));
}

void ZNetConsole::joinReport(const ZNetPacket& p) {
    if (!p.holds(kJoinBytes)) {
        VEL_DEBUG(true, "ZNet_Console: join report of %d bytes dropped", p.dataLength);
        return;
    }
    uint32_t serial = 0;
    // The serial is in bytes 2 to 5, lowest first, so the loop starts at byte 5: 78 56 34 12 in
    // hex gives 0x12345678.
    for (int i = 3; i >= 0; --i)
        serial = (serial << 8) | p.byte(2 + i);
    const std::string line = stamp() + " " + (p.byte(1) ? "JOIN" : "LEAVING") +
                             " ID:" + std::to_string(p.byte(0)) + " #" + std::to_string(serial) +
                             " ZD:" + std::to_string(p.byte(12));
    // The log gets each complete report; the option below governs only the console line.
    appendLog({"Log", "ZNet"}, "Join.log", line + std::string(kLogEol));
    if (options().joinTrafficShow != 0)
        say(line);
}

void ZNetConsole::targetFrame(const ZNetPacket& p) {
    switch (p.cm1) {
    case kBootloadStarted:
        say("ACK: EMxxx BOOTLOAD STARTED");
        break;
    case znet::kEm250ConsoleIo:
        say(std::to_string(p.serial()) + " " + dataText(p));
        break;
    case znet::kRemoteKey: {
        if (!p.holds(kKeyBytes)) {
            VEL_DEBUG(true, "ZNet_Console: key reply of %d bytes dropped", p.dataLength);
            break;
        }
        // dataText may return up to 80 characters, so the text is cut to the key length. It also
        // stops at a NUL, so the key can come out shorter than 16.
        const std::string key = dataText(p).substr(0, kKeyBytes);
        const int id = keyEntry(key);
        say("ACK: Id=" + std::to_string(id) + " LinkKey= [" + key + "]");
        view_->setComboIndex("ComboBox_ota_key", id);
        break;
    }
    case znet::kRemoteBaud: {
        static constexpr const char* kNames[] = {"AUTO", "115200", "19200"};
        // Values 0 to 2 index the names; a higher one prints "Baud Error" and leaves the combo box
        // alone.
        say("ACK: Id=" + std::to_string(p.cm2) + " [" +
            (p.cm2 <= 2 ? kNames[p.cm2] : "Baud Error") + "]");
        if (p.cm2 <= 2)
            view_->setComboIndex("ComboBox_baud", p.cm2);
        break;
    }
    case kHeartbeat:
        say("ZNet_Packet #" + std::to_string(uint32_t(target_)) +
            " CMD:" + std::to_string(kHeartbeat));
        print(RadioMemo::InvSet, "*** ota_vel_heartbeat *** ");
        if (sound_ && !beepMute_)
            view_->beep(10000, 21);
        break;
    case kUnicastMode:
        say("Warning: unhandled <ZNET_PROTOCOL_EM250_USB_UNI_MODE> @ line " + std::to_string(1606));
        break;
    case znet::kJoinMode:
        say(std::string("ZNET ") + (p.cm2 ? "[ROUTER]" : "[END DEVICE]") +
            " JOIN MODE=" + std::to_string(p.cm2));
        if (!view_->hasFocus("ota_router_mode"))
            view_->setComboIndex("ota_router_mode", p.cm2);
        break;
    case znet::kTelemInterval:
        say("[Ack] Telem Interval=" + std::to_string(p.par1));
        // The memo line shows the value as received while the caption stops at 60: a reply of 90
        // prints 90 but captions 60.
        view_->setText(
            "GroupBox_telem_interval",
            strf("Telem Interval=%d", int(std::min<uint16_t>(p.par1, kTelemIntervalMax))));
        break;
    case znet::kRfPower: {
        static constexpr const char* kNames[] = {"DEFAULT", "BOOST", "ALTERNATE",
                                                 "BOOST_ALTERNATE"};
        // Capped at 3 to stay inside the four names, so a reply of 7 shows as BOOST_ALTERNATE.
        const int v = std::min<int>(p.cm2, 3);
        view_->setComboIndex("RF_Power_combox", v);
        say("Reply: TX POWER=" + std::to_string(v) + " " + kNames[v]);
        break;
    }
    case znet::kOtaUnicast:
        say("ota_unicast_mode_ack=" + std::to_string(p.cm2));
        if (!view_->hasFocus("ota_unicast_combo")) {
            view_->setComboIndex("ota_unicast_combo", p.cm2);
            say("ACK Unicast=" + std::to_string(p.cm2));
        }
        break;
    case znet::kPic24Watchdog:
        say("Ack P24 WDT: " + std::to_string(p.par1));
        view_->setComboIndex("wdt_combo", p.par1);
        break;
    case znet::kRouterPingTarget:
        if (!p.holds(kPingAckBytes))
            break;
        // The serial comes as two words, low one first: 0x5678 then 0x1234 gives 0x12345678.
        say("Ping ACK from SN: " +
            std::to_string(uint32_t(p.word(0) | (uint32_t(p.word(2)) << 16))) +
            " via router SN: " + std::to_string(uint32_t(router_)));
        break;
    default:
        break;
    }
}

} // namespace vel
