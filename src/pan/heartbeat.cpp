// Radio heartbeats ("WZ=" lines), the coordinator's boot notice and the log
// of ZNet packets whose serial number is not an inverter's.
#include <algorithm>
#include <memory>
#include <string>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "inverter/inverter_ini.h"
#include "pan/hex_dump.h"
#include "pan/zpanserver.h"
#include "platform/sound.h"

namespace vel {
namespace {

constexpr std::size_t kNodeMacOffset = 20;
constexpr std::size_t kHeartbeatMarkOffset = 28;
constexpr uint8_t kHeartbeatMark = 'H';
constexpr int kDumpLineLength = 16;
constexpr int kBadMacDumpBytes = 100;
constexpr int kGatewayMacKnown = 50;

bool panDebug() {
    return options().panServerDebug != 0;
}

unsigned long long hex64(const InverterMac& mac) {
    return static_cast<unsigned long long>(mac.value());
}

// "[%-2.2x %d] " for each byte, as the WZ log lists a packet.
std::string byteList(const uint8_t* bytes, uint32_t size) {
    std::string out = "Hex:";
    // The decimal number is the byte's index, not its value: the bytes 0A FF give "Hex:[0a 0] [ff
    // 1] ".
    for (uint32_t i = 0; i < size; ++i)
        out += strf("[%-2.2x %d] ", bytes[i], int(i));
    return out;
}

} // namespace

// Runs for each WZ packet, heartbeat or not: the counter, the idle time and the first log entry
// come before the test for the mark. Only a packet that carries the mark gets as far as the PAN
// EUI and the node list.
void ZPanServer::handlePacketWZ_HeartBeat() {
    VEL_DEBUG(panDebug(), "handlePacketWZ_HeartBeat");
    if (links_.radioConsole)
        links_.radioConsole->bootloaderText(0, {});
    // setConfigOptions takes the PAN EUI from the options only while this count is 0, and
    // handleAlerts looks for the value 1 to sound the first traffic. checkPort sets it back to 0
    // when a port is newly opened.
    ++wzCnt_;
    wzIdleSecs_ = 0;

    const TBase64& b64 = rx_.b64;
    // Read from the start of the payload and used for the debug line and the log only. The MAC
    // that decides about nodes is read at kNodeMacOffset below.
    const InverterMac eui = InverterMac::fromBytes(b64.bytes);
    VEL_DEBUG(panDebug(), "%shandlePacketWZ() EUI Hex:%llx  Dec:%llu 32=%u",
              dateTimeStamp(dayFirstDates()).c_str(), hex64(eui), hex64(eui), unsigned(eui.serial));
    const bool logWz = options().panWZDebug != 0;
    if (logWz) {
        VEL_DEBUG(panDebug(), "Logging WZ packets from PAN EM250");
        std::string text = dateTimeStamp(dayFirstDates()) + " Logging WZ packets from PAN EM250";
        text += kLogEol;
        text += strf("handlePacketWZ() EUI Hex:%llx Dec:%llu", hex64(eui), hex64(eui));
        text += kLogEol;
        text += byteList(b64.bytes, b64.size);
        text += kLogEol;
        text += b64.dump(kDumpLineLength);
        appendLog({"Log", "USB"}, "VEL-Packet-WZ.LOG", text);
    }
    // The decoded buffer keeps bytes of earlier packets past the payload, so
    // a payload too short to carry the mark is no heartbeat.
    if (b64.size <= kHeartbeatMarkOffset || b64.bytes[kHeartbeatMarkOffset] != kHeartbeatMark)
        return;

    const InverterMac mac = InverterMac::fromBytes(b64.bytes + kNodeMacOffset);
    // A marked heartbeat gets this second entry after the general one, now with the node's MAC; a
    // packet without the mark leaves just the first.
    if (logWz) {
        std::string text = strf("EUI Hex:%llx %u", hex64(mac), unsigned(mac.serial));
        text += kLogEol;
        text += byteList(b64.bytes, b64.size);
        text += kLogEol;
        appendLog({"Log", "USB"}, "VEL-Packet-WZ.LOG", text);
    }
    // Without a node list node stays null, yet the coordinator branch still records the PAN EUI.
    ZigbeeNodeList* nodes = server_.nodes;
    TZigbeeETRX* node = nodes ? nodes->findNode(mac) : nullptr;

    if (mac.serial == rx_.panSerial) {
        // The coordinator's own heartbeat: its MAC is the PAN's EUI.
        panEui_ = mac.value();
        // Kept as text in the options, where setConfigOptions parses it as hex while no WZ packet
        // has come and panEui_ is still 0.
        copyText(options().euiPan, macText(mac).c_str());
        VEL_DEBUG(panDebug(), "%sPAN EUI Hex:%llx %u", dateTimeStamp(dayFirstDates()).c_str(),
                  hex64(mac), unsigned(mac.serial));
        if (nodes && !node)
            node = nodes->addNode(std::make_unique<TZigbeeETRX>(mac, TZigbeeETRX::UsbGateway));
        if (links_.radioConsole)
            links_.radioConsole->bootNotice(kGatewayMacKnown);
    } else if (nodes && !node && !hiddenInIni(mac.serial)) {
        // Reached for a MAC that is neither the coordinator's nor listed yet, and not hidden in
        // the ini. The hidden test guards adding only: a node already in the list still has its
        // age reset below.
        node = nodes->addNode(std::make_unique<TZigbeeETRX>(mac, TZigbeeETRX::Inverter));
        VEL_DEBUG(panDebug(), "%sInverter Heartbeat EUI:%llx Serial=%u Mac=%llx",
                  dateTimeStamp(dayFirstDates()).c_str(), hex64(mac), unsigned(mac.serial),
                  hex64(mac));
    }
    // Covers nodes found and nodes just added; null here means no list or a hidden inverter.
    if (node)
        node->ageSecs = 0;
}

// The flag decides only whether the radio console gets its notice; the inverter console, the boot
// count, the sound and the radio state do not depend on it.
void ZPanServer::handlePacketPanBoot(int flag) {
    if (links_.inverterConsole)
        links_.inverterConsole->coordinatorBooted();
    if (flag && links_.radioConsole)
        links_.radioConsole->bootNotice(0);
    VEL_DEBUG(panDebug(), "****************************");
    VEL_DEBUG(panDebug(), "handlePacket Pan Coodinator Boot");
    VEL_DEBUG(panDebug(), "****************************");
    // Once this is above 0, handleAlerts stays silent until a WZ packet has been counted.
    ++etrxBoot_;
    if (server_.sound)
        server_.sound->playSystemSound(platform::kClickSound);
    constexpr int32_t kRadioStateAsked = 1;
    constexpr int32_t kRadioStateBooted = 2;
    // With automatic boot handling any state becomes 2; without it only state 1 does, so a 4 left
    // by the radio's bootloader stays 4.
    if (options().panBootAuto || rx_.radioState == kRadioStateAsked)
        rx_.radioState = kRadioStateBooted;
}

void ZPanServer::handlePacket_bad_mac_packets(const uint8_t* frame, int length) {
    const InverterMac mac = InverterMac::fromBytes(frame);
    VEL_DEBUG(panDebug(), "Bad Mac SN:%u EUI:%x%x", unsigned(mac.serial), unsigned(mac.umac),
              unsigned(mac.serial));
    std::string text = strf("Bad Mac # %u 0x %x%x", unsigned(mac.serial), unsigned(mac.umac),
                            unsigned(mac.serial));
    text += kLogEol;
    // At most 100 bytes are dumped, which makes six rows of 16 and one of 4. hexDump already ends
    // the last row with kLogEol, so the two added below leave blank lines after the dump.
    text += hexDump(frame, std::min(length, kBadMacDumpBytes), kLogEol);
    text += kLogEol;
    text += kLogEol;
    appendLog({"Log"}, "Bad MAC Error.log", text);
}

} // namespace vel
