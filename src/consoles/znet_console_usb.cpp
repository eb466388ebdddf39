// The radio console's pages for the USB radio: its bootloader and its settings.
#include <algorithm>
#include <filesystem>

#include "base/debug.h"
#include "base/options.h"
#include "base/text.h"
#include "consoles/znet_console.h"

namespace vel {
namespace {

constexpr int kBaud19k = 19200;
constexpr int kBaud115k = 115200;
// Twenty pairs make 40 bytes in abortCtrlC's single write.
constexpr int kAbortPairs = 20;
constexpr uint16_t kBootloaderCommand = 20;

// Frame codes of the USB radio's own settings.
enum : uint8_t {
    kUsbConfig = 2,
    kPanReset = 7,
    kAdvertise = 8,
    kChannel = 10,
    kUsbBaud = 11,
    kTxPower = 12,
    kQueryNeighbor = 13,
    kPanUnicast = 37,
};
enum : uint8_t {
    kCfgMasterSwitch = 21,
    kCfgKey = 22,
    kCfgBinding = 23,
    kCfgLeave = 24,
};
// Sent as cm2 in a channel frame, this asks for the current channel instead of setting one.
constexpr uint8_t kChannelRead = 255;
// Sent as cm2 where 0 and 1 would write off and on, this asks for the current setting.
constexpr uint8_t kRead = 3;
constexpr int kHexDumpCode = 8;

// The leading number is both the key debugSwitch searches by and the cm2 value sent to the radio,
// so it must match the radio's numbering and stay unique: the search stops at the first hit.
constexpr UsbDebugSwitch kSwitches[] = {
    {1, "CheckBox_debug_coordiantor", "Coordintor", "USB COORDINATOR="},
    {2, "CheckBox_Debug_NetInfo", "ZNet Info", "USB JOIN="},
    {3, "CheckBox_join_info", "UNI-Join-Info", "USB JOIN="},
    {4, "CheckBox_usb_debug_ota_rx_ebl", "RX-EBL", "USB RX-EBL="},
    {5, "CheckBox_usb_debug_ota_rx_uni", "RX-UNI", "USB RX-UNI="},
    {6, "CheckBox_usb_debug_telem", "Telemetry", "USB DEBUG TELEM="},
    {7, "CheckBox_usb_debug_eui", "RX EUI", ""},
    {8, "CheckBox_usb_debug_hex", "HEX dump", ""},
    {9, "usb_debug_route", "Route", "DEBUG USB ROUTE="},
    {10, "check_box_usb_ebl_app", "PAN EBL APP", "USB EBL APP="},
    {11, "debug_p24_bootload_CheckBox", "P24 Booload", "USB DEBUG P24 BOOTLOAD="},
    {12, "checkbox_serial_rx", "RX-SERIAL", "USB RX-UART="},
    {13, "CheckBox_Usb_debug_ota_uni", "TX-UNI", "USB TX-UNI="},
    {14, "usb_debug_tx_ebl", "TX-EBL", "USB TX-EBL="},
    {15, "CheckBox_findeui", "FindEUI", "USB FINDEUI="},
    {16, "CheckBox_clust_unhandled", "UNI-Cluster-Unknown", "USB CLUSTER="},
    {17, "CheckBox_ota_tx_ack", "TX-ACK", "USB TX-ACK="},
    {18, "CheckBox_ota_tx_error", "TX-ACK-ERROR", "USB TX-ACK-ERROR="},
    {19, "CheckBox_ota_tx_ack_hex", "TX-ACK-HEX", "USB TX-ACK-HEX="},
    {50, "CheckBox_ota_uni_hex", "TX-UNI-HEX", "USB TX-UNI-HEX="},
    {51, "CheckBox_ota_tx_ebl_hex", "TX-EBL-HEX", "USB TX-EBL-HEX="},
    {52, "CheckBox_usb_debug_rx_uni_raw", "RX-UNI-RAW", "USB DEBUG RX-UNI-RAW:"},
    {53, "CheckBox_usb_debug_bad_mac", "Bad MAC", "DEBUG RX-BAD-MAC:"},
};

std::string stamp() {
    std::string s = dateTimeStamp(dayFirstDates());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string nameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string folderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

} // namespace

// The span points at a constant table with static storage, so callers may keep it.
std::span<const UsbDebugSwitch> usbDebugSwitches() {
    return kSwitches;
}

// Common path for the frames of these settings pages. It fills in the target and a fixed 0 after
// par1, so callers give only the command, its value and optional data.
void ZNetConsole::usb(uint8_t cm1, uint8_t cm2, uint16_t par1, const uint8_t* data, int n) {
    sender_.sendZNet(target_, cm1, cm2, par1, 0, data, n, true);
}

// Writes bytes as they are, without line framing. With needsOpenPort a closed port is reported in
// the memo and nothing is written; otherwise the write is attempted silently and its result is not
// looked at.
void ZNetConsole::rawWrite(std::string_view bytes, RadioMemo memo, bool needsOpenPort) {
    if (needsOpenPort && !sender_.portOpen()) {
        print(memo, "Error com NULL");
        return;
    }
    sender_.writeRaw(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
}

// ---- Page "USB Bootloader" ------------------------------------------------------

void ZNetConsole::setUsbFirmware(const std::string& path) {
    // An empty path or one that is not a regular file changes nothing, so the earlier choice stays
    // in force.
    if (path.empty() || !std::filesystem::is_regular_file(path))
        return;
    copyText(options().panFirmwarePath, path.c_str());
    view_->setText("Edit_firmware_pan", path);
    const RadioMemo m = RadioMemo::UsbBoot;
    print(m, "");
    print(m, "You have chosen this file for emxxx USB gateway firmware:");
    print(m, "Path ( " + folderOf(path) + " )");
    print(m, "File ( " + nameOf(path) + " )");
    const std::string ota = options().otaFirmwarePath;
    ebl_.setFirmwarePath(ota);
    const int result = ebl_.loadFile(clock_());
    print(m, "path=" + ota);
    print(m, "ebl_open=" + std::to_string(result));
}

void ZNetConsole::setOtaFirmware(const std::string& path) {
    if (path.empty() || !std::filesystem::is_regular_file(path))
        return;
    copyText(options().otaFirmwarePath, path.c_str());
    view_->setText("Edit_firmware_ota", path);
    const RadioMemo m = RadioMemo::OtaBoot;
    print(m, "");
    print(m, "You have chosen this file for emxxx OTA inverter firmware:");
    print(m, "Path ( " + folderOf(path) + " )");
    print(m, "File ( " + nameOf(path) + " )");
    // The path must be set before loadFile, which takes no path of its own; its result is what the
    // memo shows as ebl_open.
    ebl_.setFirmwarePath(path);
    const int result = ebl_.loadFile(clock_());
    print(m, "path=" + path);
    print(m, "ebl_open=" + std::to_string(result));
}

// Asks the radio to enter its bootloader, by the port's own command in P24 mode and by a radio
// command to usbEui_ otherwise, then arms the watch for the boot menu.
void ZNetConsole::startUsbBootloader() {
    if (!view_->visible())
        open();
    if (p24Mode_) {
        sender_.bootloaderSwitch();
        print(RadioMemo::UsbBoot, "EM250 Inverter firmware bootloader mode");
    } else {
        sender_.em250Command(usbEui_, kBootloaderCommand);
    }
    // The menu flag is cleared and the timer started together, so a menu found in an earlier run
    // does not count for this one.
    menuDetected_ = 0;
    bootTimer_ = 1;
}

void ZNetConsole::startXModem() {
    const std::string path = options().panFirmwarePath;
    // Without a host the result is 1, which takes the same failure path as a refused start and
    // leaves the boot watch running.
    const int result = host_ ? host_->startXModem(path, *this) : 1;
    const RadioMemo m = RadioMemo::UsbBoot;
    if (result != 0) {
        print(m, "Error start function failed");
        return;
    }
    // The upload answers the bootloader request; the watch's line feeds go
    // straight to the port and would land in the blocks.
    bootTimer_ = 0;
    print(m, stamp());
    print(m, "Starting USB XModem transfer using file:");
    print(m, "( " + path + " )");
}

void ZNetConsole::resetTarget2() {
    print(RadioMemo::UsbBoot, "Reset Target button clicked.");
    print(RadioMemo::UsbBoot, "Sending ('2' + 'CR') to target.");
    rawWrite("2\r", RadioMemo::UsbBoot, false);
}

void ZNetConsole::getVersion3() {
    print(RadioMemo::UsbBoot, "Sending ('3' + 'CR') to target.");
    rawWrite("3\r", RadioMemo::UsbBoot, false);
}

// The caption names the speed a click would switch to, so it has to follow the same 19200 test as
// toggleBaud. A closed port shows the 19.2k text.
std::string ZNetConsole::baudToggleCaption() const {
    return sender_.portOpen() && sender_.portBaud() == kBaud19k ? "Set baud 115k "
                                                                : "Set baud 19.2k";
}

void ZNetConsole::toggleBaud() {
    // A non-zero baudSwitchAt_ means a change is still pending. A second click would read the old
    // port speed and send the command again, so it is ignored.
    if (!sender_.portOpen() || baudSwitchAt_ != 0)
        return;
    // Any speed other than 19200 counts as the fast one and goes to 19200.
    const bool at19k = sender_.portBaud() == kBaud19k;
    // One line end: the radio takes "AT=BAUD=19" as a whole command.
    sender_.atCommand(at19k ? "BAUD=115" : "BAUD=19");
    baudSwitchTo_ = at19k ? kBaud115k : kBaud19k;
    // The radio answers at the old rate and switches after the line; the
    // port follows a moment later (the change itself waits for the output).
    baudSwitchAt_ = clock_() + kBaudSwitchDelayMs;
    print(RadioMemo::UsbBoot, stamp());
    print(RadioMemo::UsbBoot, "Baud rate set to " + std::to_string(baudSwitchTo_));
}

void ZNetConsole::setBaudNow(int baud, bool configured) {
    sender_.setPortBaud(baud);
    // The new rate is the configured one, or the once-a-second pass would
    // switch the port straight back.
    if (configured)
        options().baud = static_cast<Number>(baud);
}

void ZNetConsole::setUsbAutoReset(bool on) {
    options().usbAutoReset = on ? 1 : 0;
}

void ZNetConsole::setXModemAutoStart(bool on) {
    options().usbXmodemAutoStart = on ? 1 : 0;
}

void ZNetConsole::toggleToolbox() {
    toolbox_ = !toolbox_;
    for (const char* c : {"Button_BL_2_Reset", "Button_BL_Get_Ver", "Button_usb_xmodem",
                          "Button_set_baud", "CheckBox_xmodem_auto", "CheckBox_usb_auto_reset"})
        view_->setShown(c, toolbox_);
    view_->setText("Button_usb_tools", toolbox_ ? "Hide Toolbox" : "Show Toolbox");
}

void ZNetConsole::usbReset() {
    usb(kPanReset, 0, 0);
}

void ZNetConsole::abortCtrlC() {
    print(RadioMemo::UsbBoot, "Sending Abort ^C");
    std::string pairs;
    // Each pair is ^C and CR. They are collected first and go out in one write rather than twenty.
    for (int i = 0; i < kAbortPairs; ++i)
        pairs += "\x03\r";
    rawWrite(pairs, RadioMemo::UsbBoot, false);
}

// Unlike the reset and version buttons, this one insists on an open port and says so in the memo
// when there is none.
void ZNetConsole::sendAtCr() {
    print(RadioMemo::UsbBoot, "TX AT+<CR>");
    rawWrite("AT\r", RadioMemo::UsbBoot, true);
}

void ZNetConsole::send3CrLf() {
    print(RadioMemo::UsbBoot, "TX 3<CR>");
    rawWrite("3\r\n", RadioMemo::UsbBoot, false);
}

void ZNetConsole::sendAtBload() {
    print(RadioMemo::UsbBoot, "TX: AT+BLOAD<CR>");
    rawWrite("AT+BLOAD\r", RadioMemo::UsbBoot, true);
}

// ---- Page "USB Settings" --------------------------------------------------------

void ZNetConsole::advertiseClicked(bool on) {
    print(RadioMemo::UsbSet, "Advertise=" + std::to_string(on ? 1 : 0));
}

// The answer comes back as a frame with the same code, and usbFrame sets the check box from its
// cm2.
void ZNetConsole::advertiseRead() {
    usb(kAdvertise, kRead, 0);
}

void ZNetConsole::advertiseWrite(bool on) {
    print(RadioMemo::UsbSet, "Advertise=" + std::to_string(on ? 1 : 0));
    usb(kAdvertise, on ? 1 : 0, 0);
}

void ZNetConsole::channelLock(int index) {
    // Entry 0 or below sends 0; entries 1 to 16 become channels 11 to 26, and higher ones are held
    // at 26. This mirrors the offset usbFrame takes off again.
    const uint8_t c = index <= 0 ? 0 : static_cast<uint8_t>(std::min(index, 16) + 10);
    usb(kChannel, c, c);
}

void ZNetConsole::channelRead() {
    usb(kChannel, kChannelRead, 0);
}

void ZNetConsole::usbBaud(int index) {
    // An index outside 0 to 4 falls back to 1, which keeps the rate lookup below in range.
    const int i = index < 0 || index > 4 ? 1 : index;
    usb(kUsbBaud, static_cast<uint8_t>(i), static_cast<uint16_t>(i));
    const int rate = kUsbBaudRates[i];
    // The command has to go out first, at the old rate, because the port changes speed here.
    // Passing true also stores the rate as the configured one.
    setBaudNow(rate, true);
    // The second number is read back from the port, so a change that did not take effect shows as
    // two different rates.
    say("baud=" + std::to_string(rate) + " " + std::to_string(sender_.portBaud()) +
        " ndx=" + std::to_string(i));
}

void ZNetConsole::txPower(int index) {
    say("TX Power=" + std::to_string(index));
    usb(kTxPower, static_cast<uint8_t>(index), 0);
}

void ZNetConsole::queryNeighborRead() {
    usb(kQueryNeighbor, kRead, 0);
}

void ZNetConsole::queryNeighborWrite(bool on) {
    print(RadioMemo::UsbSet, "Query neighbor=" + std::to_string(on ? 1 : 0));
    usb(kQueryNeighbor, on ? 1 : 0, 1);
}

// par1 tells reading from writing: 0 here asks for the key, 1 in keyWrite sets it. usbFrame prints
// the reply and selects the matching entry.
void ZNetConsole::keyRead() {
    usb(kUsbConfig, kCfgKey, 0);
}

// Returns true once the key frame has been handed to the sender, and false when the stored text
// has the wrong length and nothing was sent. An entry out of range is treated as entry 0.
bool ZNetConsole::keyWrite(int entry) {
    if (entry < 0 || entry >= kNetworkKeys)
        entry = 0;
    const std::string& key = keys_[size_t(entry)];
    // The radio takes exactly 16 characters; a shorter text would go out with
    // bytes of whatever followed it, a longer one cut.
    if (key.size() != kKeyLength) {
        say("Key refused: entry " + std::to_string(entry) + " is not 16 characters");
        return false;
    }
    // The memo may show the key to the engineer who chose it; no log does.
    say("USB write key [UNICAST]  : " + std::to_string(entry) + " " + key);
    // The array starts zeroed and is one longer than the key, so the 16 characters go out with a
    // closing zero, 17 bytes in all.
    uint8_t data[kKeyLength + 1] = {};
    std::copy(key.begin(), key.end(), data);
    usb(kUsbConfig, kCfgKey, 1, data, int(sizeof data));
    return true;
}

// The frame carries no wanted state. The button and label change only when a later clock report
// brings a different master state.
void ZNetConsole::masterSwitch() {
    usb(kUsbConfig, kCfgMasterSwitch, 0);
}

// Records the switch, notes it in the memo and sends it, in that order. A code that is not in the
// table does nothing at all.
void ZNetConsole::debugSwitch(int code, bool on) {
    for (const UsbDebugSwitch& s : kSwitches) {
        if (s.code != code)
            continue;
        // The bounds check guards the state array separately, since a code in the table need not
        // fit it.
        if (code >= 0 && code < int(debug_.size()))
            debug_[size_t(code)] = on;
        if (s.label[0] != '\0')
            print(RadioMemo::UsbSet, std::string(s.label) + std::to_string(on ? 1 : 0));
        // The switch code travels as cm2 and the state as par1.
        usb(kUsbConfig, static_cast<uint8_t>(code), on ? 1 : 0);
        return;
    }
}

// A code outside the array reads as off, so callers need no check of their own.
bool ZNetConsole::debugSwitchOn(int code) const {
    return code >= 0 && code < int(debug_.size()) && debug_[size_t(code)];
}

// The acknowledgement is only printed by usbFrame; the combo box follows the mode byte of the
// clock report.
void ZNetConsole::unicastMode(int index) {
    usb(kPanUnicast, static_cast<uint8_t>(index), 0);
}

void ZNetConsole::printBinding() {
    usb(kUsbConfig, kCfgBinding, 0);
    say("PRINT BINDING TABLE");
}

void ZNetConsole::leaveNetwork() {
    usb(kUsbConfig, kCfgLeave, 0);
    say("LEAVE NETWORK");
}

// The first flag stays in the console as usbLog_; only the hex dump flag goes to the radio.
void ZNetConsole::usbLogFile(bool on, bool hexDumpOn) {
    usbLog_ = on;
    usb(kUsbConfig, kHexDumpCode, hexDumpOn ? 1 : 0);
}

// Packs the recorded switches into one byte. RX-EBL and Telemetry share a bit, so both on still
// give 0x20; RX-EBL with HEX dump gives 0xA0.
uint8_t ZNetConsole::debugBits() const {
    uint8_t bits = 0;
    if (debugSwitchOn(4) || debugSwitchOn(6)) // RX-EBL, Telemetry
        bits |= 0x20;
    if (debugSwitchOn(5)) // RX-UNI
        bits |= 0x10;
    if (debugSwitchOn(8)) // HEX dump
        bits |= 0x80;
    return bits;
}

// Prints the bits in hex without a prefix, 0xA0 as A0, and sends nothing to the radio.
void ZNetConsole::debugRefresh() {
    say(strf("USB DEBUG BITS=%X", unsigned(debugBits())));
}

} // namespace vel
