/*
 * Turns the actions of the remote pages into ZNet frames, radio packets or inverter reads for the
 * sender, with memo text for the operator. Nothing here waits for an answer: replies arrive later
 * through the reply methods of the same class, which share the addresses, the PIC24 countdown and
 * the view. Each send takes its EUI from the target, the router or the broadcast value, so the
 * addresses must be current before a method is called.
 */
#include "consoles/radio_remote_tools.h"

#include <cstdlib>
#include <string>

#include "base/debug.h"
#include "base/text.h"

namespace vel {
namespace {

// Frame codes only these tools send (the others are znet::Code).
enum : uint8_t {
    kProxyQuery = 102,
    kTargetReport = 106,
};

// Radio commands in "WS=" packets of class 'c'.
enum : uint16_t {
    // Stepping with autoUp or autoDown runs through these codes too, so it can send the bootload
    // commands.
    kCmdTest = 16,
    kCmdBootload2 = 20,
    kCmdReportInterval = 32,
    kCmdBootload = 82,
};

constexpr uint8_t kPic24FirmwareVid = '6';
constexpr uint8_t kP24LockupCode = 15;
constexpr uint16_t kGeoPingTime = 900;
// Travels in cm2, where setBaud puts its index. An index of 20 would therefore produce the same
// frame as readBaud.
constexpr uint8_t kBaudRead = 20;
constexpr uint8_t kRfPowerRead = 255;
// The cm2 value that makes a kRemoteKey frame a write; readKey uses 0 there.
constexpr uint8_t kKeyWrite = 30;
constexpr uint8_t kLastAutoCode = 254;

const char* onOff(bool on) {
    return on ? "ON" : "OFF";
}

// Lowest byte first: an EUI ending in 0x0102 starts with 02, 01 in the buffer. The caller must
// supply eight bytes.
void putMac(uint8_t* out, uint64_t eui) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(eui >> (8 * i));
}

} // namespace

// The sender is kept by reference and must outlive the tools. The view is kept as a pointer so
// that setView can replace it, and it is not called here, so it may still be under construction.
RadioRemoteTools::RadioRemoteTools(RemoteCommandSender& sender, RemoteToolsView& view,
                                   ZigbeeNodeList* nodes)
    : sender_(sender), view_(&view), nodes_(nodes) {}

void RadioRemoteTools::say(std::string_view text) const {
    view_->line(RemoteMemo::Active, text);
}

// Common exit for the ZNet frames. The tools do not use par2, so it is fixed at 0 here.
void RadioRemoteTools::frame(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, bool unicast,
                             const uint8_t* data, int length) {
    sender_.sendZNet(eui, cm1, cm2, par1, 0, data, length, unicast);
}

// Fixes the packet class to 'c'; reads of radio variables call radioPacket directly with class
// 'r'.
void RadioRemoteTools::radioCommand(uint64_t eui, uint16_t code, const uint8_t* data, int length) {
    sender_.radioPacket(eui, RemoteCommandSender::kRadioCommand, code, data, length);
}

std::string RadioRemoteTools::targetSerial() const {
    // The serial number is the low 32 bits of the EUI; the cast drops the upper half.
    return std::to_string(static_cast<uint32_t>(addresses.target));
}

std::string RadioRemoteTools::routerSerial() const {
    return std::to_string(static_cast<uint32_t>(addresses.router));
}

// ---- Page "OTA EM250 Settings" ---------------------------------------------------

void RadioRemoteTools::toggleMacFilter() {
    // Changes only the flag held here. RemoteToolsExtension::handBack carries it to the console
    // and its checkbox after the action.
    macFilter_ = !macFilter_;
    say(std::string("MAC filter") + " is " + onOff(macFilter_));
}

void RadioRemoteTools::toggleVelDebug() {
    rawPrint_ = !rawPrint_;
    say(std::string("VEL DEBUG") + " is " + onOff(rawPrint_));
}

void RadioRemoteTools::otaDebugToggle() {
    say("Sending OTA debug toggle command");
    // Subcode 2 is the one otaDebugSwitch leaves out of its table, so this method is the only
    // sender of it.
    toTarget(znet::kOtaDebug, 2, 0, true);
}

void RadioRemoteTools::otaPing() {
    say("Sending: EMx Ping to Mac:0x" + euiHex(addresses.target));
    // Differs from unicastPing only in the unicast flag.
    toTarget(znet::kPing, 0, 0, false);
}

void RadioRemoteTools::geoPing() {
    say("Sending: EMx Geo Ping to Mac:0x" + euiHex(addresses.target));
    // A cm2 of 1 with a time in par1 sets this apart from a plain ping, which has 0 in both.
    toTarget(znet::kPing, 1, kGeoPingTime, true);
}

void RadioRemoteTools::toggleGeoMute() {
    beepMute_ = !beepMute_;
    // The caption names what the next press does, not the present state: once muted, it offers the
    // beep.
    view_->geoMuteCaption(beepMute_ ? "GEO BEEP" : "GEO MUTE");
}

void RadioRemoteTools::unicastPing() {
    say("[Unicast] ping  SN" + targetSerial());
    toTarget(znet::kPing, 0, 0, true);
}

void RadioRemoteTools::broadcastPing() {
    say("[Broadcast] ping ");
    // The all-ones EUI makes this a broadcast; the unicast flag is true, as in unicastPing.
    frame(kBroadcastEui, znet::kPing, 0, 0, true);
}

void RadioRemoteTools::p24Bootload() {
    toTarget(znet::kPic24BootloadStart, 0, 0, true);
}

void RadioRemoteTools::em250Reset() {
    say("EM250 OTA reset");
    toTarget(znet::kEm250Reset, 0, 0, true);
}

void RadioRemoteTools::p24Lockup() {
    say("Pic24 Lockup Simulation Test");
    toTarget(znet::kPic24ConfigSet, kP24LockupCode, 0, true);
}

void RadioRemoteTools::p24Reset() {
    say("Pic24 OTA RESET");
    toTarget(znet::kPic24SoftReset, 0, 0, true);
}

void RadioRemoteTools::setUnicastTelem(int index) {
    // A cm2 of 1 writes the value in par1 and a cm2 of 0 reads it back. Join mode, telemetry
    // interval and PIC24 watchdog follow the same pattern.
    toTarget(znet::kOtaUnicast, 1, static_cast<uint16_t>(index), false);
    say(strf("Setting OTA Unicast:%d", index));
}

void RadioRemoteTools::readUnicastTelem() {
    toTarget(znet::kOtaUnicast, 0, 0, true);
}

void RadioRemoteTools::setRouterMode(int index) {
    toTarget(znet::kJoinMode, 1, static_cast<uint16_t>(index), true);
    say(strf("Set OTA Router:%d", index));
}

void RadioRemoteTools::readRouterMode() {
    say("ROUTER Read");
    toTarget(znet::kJoinMode, 0, 0, true);
}

void RadioRemoteTools::readReportInterval() {
    say("Query/read 2010 report interval");
    // The answer comes back through vidPacket, which updates the interval edit and its caption.
    sender_.radioPacket(addresses.target, RemoteCommandSender::kReadRadioVid, kVidReportInterval,
                        nullptr, 0);
}

bool RadioRemoteTools::writeReportInterval(std::string_view editText) {
    // strtol needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string text(editText);
    long s = std::strtol(text.c_str(), nullptr, 10);
    // Too small a value is raised and still sent, while too large a one is refused: "2" goes out
    // as 4, "256" not at all. Text without a number parses as 0 and so also ends up as 4.
    if (s < kMinReportSeconds) {
        view_->line(RemoteMemo::Settings, strf("WARNING report interval secs < 4%ld", s));
        s = kMinReportSeconds;
    }
    // One byte carries the interval: 300 would arrive as 44.
    if (s > kMaxReportSeconds) {
        view_->line(RemoteMemo::Settings,
                    strf("Report interval %ld s does not fit, at most %d s: not sent", s,
                         kMaxReportSeconds));
        return false;
    }
    view_->line(RemoteMemo::Settings, strf("change interval to %ld", s));
    const uint8_t value = static_cast<uint8_t>(s);
    radioCommand(addresses.target, kCmdReportInterval, &value, 1);
    return true;
}

void RadioRemoteTools::readKey() {
    say("Inverter EM250 OTA read key : " + dateTimeStamp(dayFirstDates()));
    say("MAC:" + euiHex(addresses.target));
    // The same read goes out twice, first without the unicast flag and then with it.
    toTarget(znet::kRemoteKey, 0, 0, false);
    toTarget(znet::kRemoteKey, 0, 0, true);
}

bool RadioRemoteTools::writeKey(int entry, std::string_view key, bool broadcast) {
    // The radio takes exactly 16 characters; anything else would leave it
    // with a key no other radio of the PAN has.
    if (key.size() != kKeyLength) {
        // The entry number serves only the memo lines; it is not part of the frame.
        say(strf("Network key [%d] has %zu characters, not 16: not sent", entry, key.size()));
        return false;
    }
    const std::string mode = broadcast ? "[BROADCAST]" : "[UNICAST]";
    say(mode + strf(" setKey chan=%d", entry));
    say(mode + " setKey len=16 " + std::string(key));
    // The 16 characters are sent as they are, without a terminating zero, so the length must be
    // passed along.
    frame(broadcast ? kBroadcastEui : addresses.target, znet::kRemoteKey, kKeyWrite, 0, true,
          reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(kKeyLength));
    return true;
}

void RadioRemoteTools::setBaud(int index) {
    say(strf("baud=%d", index));
    toTarget(znet::kRemoteBaud, static_cast<uint8_t>(index), 0, true);
}

void RadioRemoteTools::readBaud() {
    say("Inverter EM250 OTA baud read : " + dateTimeStamp(dayFirstDates()));
    say("MAC:" + euiHex(addresses.target));
    toTarget(znet::kRemoteBaud, kBaudRead, 0, true);
}

void RadioRemoteTools::queryEm250Firmware() {
    say("Query SN " + targetSerial());
    // vidPacket handles the reply: it shows the version and, for the target, refreshes the signal
    // number.
    sender_.radioPacket(addresses.target, RemoteCommandSender::kReadRadioVid, kVidSwVersion,
                        nullptr, 0);
}

void RadioRemoteTools::queryP24Firmware(bool broadcast) {
    say("Pic24 Query Firmware Version");
    say(broadcast ? "Pic24 [broadcast] Query Firmware Version"
                  : "Pic24 [unicast] Query Firmware Version");
    sender_.readInverterVid(broadcast ? kBroadcastEui : addresses.target, kPic24FirmwareVid);
    // Opens the window in which inverterVidReply accepts an answer. Asking again restarts the full
    // six ticks.
    p24Countdown_ = kP24QuerySeconds;
}

void RadioRemoteTools::setTelemInterval(int index) {
    say(strf("2018 Telem Interval=%d", index));
    toTarget(znet::kTelemInterval, 1, static_cast<uint16_t>(index), true);
}

void RadioRemoteTools::readTelemInterval() {
    say("[Query] 2018 Telem Interval");
    toTarget(znet::kTelemInterval, 0, 0, true);
}

void RadioRemoteTools::broadcastTelemInterval(int index) {
    say(strf("<2022 Uni> Broadcast Telem Interval=%d", index));
    // The same frame as setTelemInterval, addressed to all radios instead of the target.
    frame(kBroadcastEui, znet::kTelemInterval, 1, static_cast<uint16_t>(index), true);
}

void RadioRemoteTools::setRfPower(int index) {
    toTarget(znet::kRfPower, static_cast<uint8_t>(index), 0, true);
}

void RadioRemoteTools::readRfPower() {
    // A read carries 255 in both cm2 and par1, while setRfPower leaves par1 at 0.
    toTarget(znet::kRfPower, kRfPowerRead, kRfPowerRead, true);
}

void RadioRemoteTools::setP24Wdt(int index) {
    say(strf("Set P24 WDT: %d", index));
    toTarget(znet::kPic24Watchdog, 1, static_cast<uint16_t>(index), true);
}

void RadioRemoteTools::queryP24Wdt() {
    say("Read P24 WDT");
    toTarget(znet::kPic24Watchdog, 0, 0, true);
}

void RadioRemoteTools::telemPingEbl() {
    say("Telem ping EBL");
    toTarget(znet::kTelemetryFocus, 0, 0, false);
}

void RadioRemoteTools::telemPingUnicast() {
    say("Telem ping Unicast ");
    toTarget(znet::kTelemetryFocus, 0, 0, true);
}

// The table is both the label source and the list of accepted codes. A code missing from it, such
// as 2, prints and sends nothing.
void RadioRemoteTools::otaDebugSwitch(int code, bool on) {
    static constexpr struct {
        int code;
        const char* label;
    } kLabels[] = {
        {1, "DEBUG SECONDS="},           {3, "DEBUG RX EBL="},  {4, "DEBUG RX UNI="},
        {5, "DEBUG RX ROUTE="},          {6, "DEBUG TX EBL="},  {7, "DEBUG TX UNI="},
        {8, "DEBUG TELEMTRY="},          {9, "DEBUG EUI="},     {10, "DEBUG HEX="},
        {11, "DEBUG SERIAL PORT="},      {12, "DEBUG ROUTER="}, {13, "DEBUG P24 BOOTLOADER="},
        {14, "DEBUG P24 BOOTLOAD SEC="},
    };
    for (const auto& l : kLabels) {
        if (l.code != code)
            continue;
        view_->line(RemoteMemo::Settings, strf("%s%d", l.label, on ? 1 : 0));
        toTarget(znet::kOtaDebug, static_cast<uint8_t>(code), on ? 1 : 0, false);
        return;
    }
}

// ---- Router tools and radio commands --------------------------------------------------

void RadioRemoteTools::proxyPing() {
    say("<2022 Uni> VEL Ping from Proxy SN:" + routerSerial() + " to SN:" + targetSerial());
    // The frame is addressed to the router, so the radio to be pinged has to travel as data: the
    // target's EUI in eight bytes.
    uint8_t mac[8];
    putMac(mac, addresses.target);
    frame(addresses.router, znet::kRouterPingTarget, 0, 0, true, mac, sizeof mac);
}

void RadioRemoteTools::proxyQuery() {
    say("<2022 Uni> VEL EBL Query to SN:" + targetSerial() + " via proxy SN:" + routerSerial());
    uint8_t mac[8];
    putMac(mac, addresses.target);
    // Built like proxyPing, with only the frame code changed.
    frame(addresses.router, kProxyQuery, 0, 0, true, mac, sizeof mac);
}

void RadioRemoteTools::routerReset() {
    say("<2022 Uni> EMXX OTA reset router SN: " + routerSerial());
    frame(addresses.router, znet::kEm250Reset, 0, 0, true);
}

void RadioRemoteTools::routerVersion() {
    say("Firmware version router SN: " + routerSerial());
    sender_.radioPacket(addresses.router, RemoteCommandSender::kReadRadioVid, kVidSwVersion,
                        nullptr, 0);
}

void RadioRemoteTools::swapAddresses() {
    // Only the copies held here are exchanged. RemoteToolsExtension::handBack recognizes the
    // crossed pair and swaps the console's own addresses.
    std::swap(addresses.target, addresses.router);
    addresses.routerOn = false;
    view_->addressesSwapped();
    say("EUI Swap.  Router: " + routerSerial() + " Target:" + targetSerial());
}

void RadioRemoteTools::routerDebug() {
    // Only writes the memo line; no frame goes out. The same holds for routerReport.
    say("<2022 Disabled>  Debug Router: " + routerSerial());
}

void RadioRemoteTools::routerReport() {
    say("<2022 Disabled> Report Router: " + routerSerial());
}

void RadioRemoteTools::targetReport() {
    say("Report Target: " + targetSerial());
    toTarget(kTargetReport, 0, 0, true);
}

void RadioRemoteTools::bootloadOld() {
    say("Unicast EMxxx Bootload");
    radioCommand(addresses.target, kCmdBootload);
}

void RadioRemoteTools::bl1() {
    say("TX: c 0x52");
    // The same command as bootloadOld, 82 or 0x52; only the memo text differs.
    radioCommand(addresses.target, kCmdBootload);
}

void RadioRemoteTools::bl2() {
    say("TX: c 0x14");
    radioCommand(addresses.target, kCmdBootload2);
}

void RadioRemoteTools::test() {
    // The memo shows the code in hex: 10 stands for kCmdTest, 16.
    say("TX: 10");
    radioCommand(addresses.target, kCmdTest);
}

void RadioRemoteTools::stepCommand() {
    say(strf("TX: c 0x%X", unsigned(stepCode_)));
    radioCommand(addresses.target, stepCode_);
}

void RadioRemoteTools::autoUp() {
    // Sends first and steps afterwards, whereas autoDown steps first. From 5, autoUp sends 5 and
    // leaves 6; autoDown then returns to 5 and sends it again.
    stepCommand();
    // Upward stepping restarts at 0 after 254. Code 255 is reached only by autoDown from 0, and
    // autoUp then sends it once before restarting.
    stepCode_ = stepCode_ >= kLastAutoCode ? 0 : static_cast<uint8_t>(stepCode_ + 1);
}

void RadioRemoteTools::autoDown() {
    stepCode_ = static_cast<uint8_t>(stepCode_ - 1); // 0 wraps to 255
    stepCommand();
}

} // namespace vel
