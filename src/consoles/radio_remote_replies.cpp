// What the remote radios answer: the keep-alive dashboard, the ping reply,
// radio variables and the PIC24 firmware text, and the once-a-second work
// that times the PIC24 query and the signal number out.
#include <string>

#include "base/text.h"
#include "codec/byte_order.h"
#include "consoles/radio_remote_tools.h"
#include "inverter/row_format.h"
#include "pan/zigbee_nodes.h"

namespace vel {
namespace {

// A buffer count above this is taken as invalid and shown as 0.
constexpr int kMaxBufferCount = 40;
// Bytes 0 and 1 are the version and 2 to 5 the up time. A full dashboard repeats the same layout
// for the PIC24 in bytes 6 to 11, hence 12.
constexpr int kRouterDashBytes = 6;
constexpr int kDashBytes = 12;
// Must stay equal to the constant of the same name in radio_remote_tools.cpp: queryP24Firmware
// asks with that one, and inverterVidReply accepts only this one.
constexpr uint8_t kPic24FirmwareVid = '6';

// Radio variable names by number.
const char* radioVidName(uint16_t vid) {
    static const char* const kLow[] = {"DESCRIPTION", "PART_CODE", "VERSION",    "SERIAL_NO",
                                       "BATTERY",     "OEM_ID",    "HW_VERSION", "SW_VERSION"};
    static const char* const kHigh[] = {"REPORTING INTERVAL",
                                        "SENSOR_TAG",
                                        "SENSOR_ID_DATA",
                                        "DOC",
                                        "THIRD_PARTY",
                                        "FAITHFULL",
                                        "LAST_RESET_REASON",
                                        "LAST_RESET_COUNTER",
                                        "PREFERRED_PANID_CHANNEL",
                                        "RW_TRANSMIT_POWER",
                                        "RADIO_RF_MODE",
                                        "TRANSMIT_POWER_MODE",
                                        "MAX_ALLOWED_POWER",
                                        "BARRED_CHANNELS"};
    // The position in the table is the variable's number, so entries must not be reordered: index
    // 7 is SW_VERSION, the same number as kVidSwVersion.
    if (vid < std::size(kLow))
        return kLow[vid];
    // The second block starts at 257, so 257 gives index 0 and 270 the last entry, index 13.
    // Numbers 8 to 256 belong to neither table.
    if (vid >= 257 && vid - 257u < std::size(kHigh))
        return kHigh[vid - 257];
    return "SID [Unknown]";
}

// "05d 04h 03m 02s" from seconds, minutes, hours and days at data[at..at+3].
std::string upTime(const ZNetPacket& p, int at, const char* sep) {
    return strf("%02ud%s%02uh%s%02um%s%02us", unsigned(p.byte(at + 3)), sep,
                unsigned(p.byte(at + 2)), sep, unsigned(p.byte(at + 1)), sep, unsigned(p.byte(at)));
}

} // namespace

void RadioRemoteTools::keepAlive(const ZNetPacket& p) {
    const int r = linkQuality(p.status);
    const int b = p.cm2 > kMaxBufferCount ? 0 : p.cm2;
    // A router address of 0 means none is set. A frame from the router never reaches the dashboard
    // below, not even when it is too short to show.
    if (addresses.router != 0 && p.eui == addresses.router) {
        if (!p.holds(kRouterDashBytes))
            return;
        routerText_ = strf("v%u.%u  ", unsigned(p.byte(0)), unsigned(p.byte(1))) +
                      upTime(p, 2, " ") + strf(" RSS:%d OTA:%d", r, b);
        // The forwarding figures are added only when par2 is nonzero; otherwise the text ends
        // after the OTA count.
        if (p.par2 != 0)
            routerText_ += strf("  FWD:%u  TMR:%u", unsigned(p.par1), unsigned(p.par2));
        view_->routerCaption("Router  SN:" + routerSerial() + "  " + routerText_);
        return;
    }
    if (!p.holds(kDashBytes))
        return;
    view_->dashboard(strf("EM250  v%u.%u  ", unsigned(p.byte(0)), unsigned(p.byte(1))) +
                     upTime(p, 2, " ") + strf("  RSS:%d  BFC:%d       ", r, b) +
                     strf("PIC24  v%u.%u   ", unsigned(p.byte(6)), unsigned(p.byte(7))) +
                     upTime(p, 8, " ") + " ");
}

void RadioRemoteTools::pingReply(const ZNetPacket& p) {
    showPing(linkQuality(p.status), p.par1 != 0, p.serial());
}

void RadioRemoteTools::showPing(int r, bool tm, uint32_t serial) {
    // The pitch follows the signal, so a stronger one sounds higher: 60 gives 60 * 35 = 2100 Hz.
    if (!beepMute_)
        view_->beep(r * kPingBeepFactorHz, kPingBeepMs);
    // The view is called only for a changed value or when the number is hidden, which a counter of
    // 0 means.
    if (r != lastRssi_ || rssiCounter_ == 0)
        view_->rssi(true, r);
    lastRssi_ = r;
    // Restarts the hide timer on each ping. From 1, the ninth secondTick without another ping
    // brings it to kRssiShowTicks.
    rssiCounter_ = 1;
    if (!tm)
        view_->line(RemoteMemo::Settings,
                    strf("OTA PING Reply: RSS=%d  tm=0  Serial= #%u", r, unsigned(serial)));
}

// Layout: serial in bytes 0 to 3 and upper MAC half in 4 to 7, both low byte first; status at 11,
// LQI at 12, variable number at 13 and 14, size at 15, value at 16 and 17. The length check covers
// every index read below.
void RadioRemoteTools::vidPacket(const uint8_t* payload, int length) {
    if (length < kVidPacketBytes)
        return;
    const uint32_t serial = readLe32(payload);
    const uint32_t umac = readLe32(payload + 4);
    const int r = linkQuality(payload[11]);
    const unsigned lqi = payload[12];
    // High byte first, unlike the serial: bytes 1 and 1 give 257, the report interval.
    const uint16_t vid = static_cast<uint16_t>(payload[13] << 8 | payload[14]);
    const unsigned size = payload[15];
    // Only a size of 2 joins both bytes: 1 and 44 then give 300, while with another size the value
    // is just 1.
    const unsigned value = size == 2 ? unsigned(payload[16] << 8 | payload[17]) : payload[16];

    if (vid == kVidSwVersion) {
        const unsigned major = payload[16];
        const unsigned minor = payload[17];
        // The node list is optional; the constructor's default is null.
        if (nodes_)
            nodes_->setNodeVersion(InverterMac{serial, umac}, static_cast<uint16_t>(major),
                                   static_cast<uint16_t>(minor), static_cast<int16_t>(r));
        view_->em250FirmwareText(strf("V %u.%u", major, minor));
        const std::string banner =
            strf("********** EMXX FIRMWARE VERSION %u.%u **********", major, minor);
        say("");
        say(banner);
        say("");
        say(strf("Serial: %u EMXX firmware: %u.%u  RSS:%d LQI:%u", unsigned(serial), major, minor,
                 r, lqi));
        say("");
        say(banner);
        say("");
        // A version reply from the target also counts as a sign of life, so it beeps and refreshes
        // the signal number. Passing tm as true suppresses the ping line.
        if (serial == static_cast<uint32_t>(addresses.target))
            showPing(r, true, serial);
        return;
    }
    if (vid == kVidReportInterval) {
        // The radio's value counts steps of four seconds, so 15 is shown as 60 s. The memo line
        // below prints the raw 15.
        const unsigned seconds = value * 4;
        view_->reportInterval(std::to_string(seconds), strf("Report Interval=%us", seconds));
        say(strf("[Reply] Report interval=%u", value));
        return;
    }
    say(strf("%s 0x%x.%x %u  Size=%u", radioVidName(vid), unsigned(payload[16]),
             unsigned(payload[17]), value, size));
}

void RadioRemoteTools::inverterVidReply(uint32_t serial, uint8_t vid, std::string_view text) {
    // Only the target's answer to a pending query is taken. After a broadcast query, replies of
    // other inverters stop here, as does one that arrives after the time-out.
    if (!enabled_ || serial != static_cast<uint32_t>(addresses.target) ||
        vid != kPic24FirmwareVid || p24Countdown_ <= 0)
        return;
    std::string shown(text);
    // The version follows the first blank of a "ZIZ" text; a text without
    // one is shown whole.
    if (shown.find("ZIZ") != std::string::npos)
        if (const auto blank = shown.find(' '); blank != std::string::npos)
            shown.erase(0, blank);
    view_->p24FirmwareText(shown);
    // Ends the query, so secondTick reports no time-out and a second reply is ignored.
    p24Countdown_ = 0;
    const std::string banner = "************ PIC24 FIRMWARE VERSION ************";
    say("Pic24 Reply: OK");
    say("");
    say(banner);
    say("");
    say("Serial no. " + std::to_string(serial) + "  " + std::string(text));
    say("");
    say(banner);
    say("");
}

void RadioRemoteTools::secondTick() {
    // The first test keeps an idle counter at 0. A query sets it to 6, so the error line appears
    // on the sixth tick without a reply.
    if (p24Countdown_ > 0 && --p24Countdown_ == 0)
        say("*** PIC24 TIME OUT ERROR ***");
    if (rssiCounter_ > 0 && ++rssiCounter_ >= kRssiShowTicks) {
        rssiCounter_ = 0;
        view_->rssi(false, lastRssi_);
    }
}

} // namespace vel
