// The PIC24 console page, the dashboards and the frames from the target.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "consoles/inverter_console.h"
#include "inverter/alarm_decode.h"
#include "inverter/inverter_record.h"
#include "platform/paths.h"

namespace vel {
namespace {

// Each row becomes one frame in frameButton(): the four numbers go out as cm1, cm2, par1 and par2,
// then come the unicast flag and an optional memo line. frameButton() also looks for the captions
// "MAC PING" and "UNICAST PING" by their text, so renaming either here drops its memo line.
constexpr ConsoleFrameButton kFrameButtons[] = {
    {"Clock Console", 66, 7, 0, 0, true, ""},
    {"COM Protocol Console", 66, 5, 5, 0, true, ""},
    {"P24 Reset", 68, 0, 0, 0, true, "P24 OTA SOFT RESET"},
    {"EM250 Reset", 36, 0, 0, 0, true, ""},
    {"MAC PING", 27, 0, 0, 0, false, ""},
    {"UNICAST PING", 27, 0, 0, 0, true, ""},
    {"PWM MODE", 66, 40, 50, 0, true, ""},
    {"DCV REPORT", 66, 40, 50, 0, true, ""},
    {"FRQ +UP", 66, 31, 2, 0, true, ""},
    {"FRQ -DN", 66, 32, 1, 0, true, ""},
    {"PWM2 TEST1", 66, 36, 1, 56, true, ""},
    {"CLOCK DUTY LOCK", 66, 36, 2, 0, true, ""},
    {"POWER-UP", 66, 36, 3, 0, true, ""},
    {"POWER DN ", 66, 36, 4, 0, true, ""},
    {"POWER-UP 10", 66, 36, 5, 0, true, ""},
    {"POWER-DN 10", 66, 36, 6, 0, true, ""},
    {"POWER-UP 50", 66, 36, 7, 0, true, ""},
    {"POWER-DN 50", 66, 36, 8, 0, true, ""},
};

// Every row is sent as a remote call: the first number travels in cm2, the next two as par1 and
// par2, and the first text as the frame's data. "DC TELEM 025" thus sends call 5 with par1 25.
constexpr ConsoleCallButton kCallButtons[] = {
    {"RPC FIRMWARE", 1, 12, 34, "RPC Hello World Test", ""},
    {"DC TELEM 001", 5, 1, 0, "", ""},
    {"DC TELEM 025", 5, 25, 0, "", ""},
    {"DC TELEM 050", 5, 50, 0, "", ""},
    {"DC TELEM 100", 5, 100, 0, "", ""},
    {"DC TELEM 150", 5, 150, 0, "", ""},
    {"UFB-TEST", 7, 0, 0, "", ""},
    {"UFB-025", 7, 25, 0, "", ""},
    {"UFB-050", 7, 50, 0, "", ""},
    {"UFB-100", 7, 100, 0, "", ""},
    {"UFB-150", 7, 150, 0, "", ""},
    {"UFB-175", 7, 175, 0, "", ""},
    {"UFB-195", 7, 195, 0, "", ""},
    {"RIP DIV +", 9, 1, 1, "", ""},
    {"RIP DIV -", 9, 0, 1, "", ""},
    {"GRID DIV1 +", 10, 1, 1, "", "GRID DIV UP"},
    {"GRID DIV1 -", 10, 0, 1, "", "GRID DIV DN"},
    {"GRID DIV2 +", 11, 1, 1, "", "AC DIV2 UP"},
    {"GRID DIV2 -", 11, 0, 1, "", "AC DIV2 DN"},
    {"DCF STATE +", 12, 1, 1, "", ""},
    {"DCF STATE -", 12, 0, 1, "", ""},
    {"DCF STATE +5", 12, 1, 5, "", ""},
    {"DCF STATE -5", 12, 0, 5, "", ""},
    {"DCF PCENT +", 13, 1, 1, "", ""},
    {"DCF PCENT -", 13, 0, 1, "", ""},
    {"DCF PCENT +5", 13, 1, 5, "", ""},
    {"DCF PCENT -5", 13, 0, 5, "", ""},
    {"BUCK ON-OFF", 14, 0, 0, "", ""},
    {"DTY +UP", 15, 1, 1, "", ""},
    {"DTY -DN", 15, 0, 1, "", ""},
    {"DOWN 3", 17, 4, 3, "", ""},
    {"DOWN 24", 17, 12, 2, "", ""},
    {"RIP FAULT", 19, 0, 1, "", "RIP FAULT Click"},
};

// The position is the index that mpptProfile() takes, so the order must match the selection list:
// index 2 sends "MPPT 24".
constexpr const char* kMpptProfiles[] = {"60", "72", "24", "36"};

// Trailing blanks are cut because callers put their own separator or line end after the stamp.
std::string stamp() {
    std::string s = dateTimeStamp(dayFirstDates());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Printable text of a frame's data: control characters removed.
std::string printableText(const ZNetPacket& p) {
    std::string out;
    for (int i = 0; i < p.dataLength; ++i) {
        const char c = static_cast<char>(p.data[i]);
        // A zero byte ends the text even when dataLength counts more bytes behind it.
        if (c == '\0')
            break;
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // dropped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20)
            out.push_back(c);
    }
    return out;
}

} // namespace

// The span points into a constant table that lives as long as the program, so callers may keep it.
std::span<const ConsoleFrameButton> consoleFrameButtons() {
    return kFrameButtons;
}
std::span<const ConsoleCallButton> consoleCallButtons() {
    return kCallButtons;
}

// The argument order changes here: unicast comes before the data in this call but last in the
// sender's.
void InverterConsole::sendFrame(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t p1, uint16_t p2,
                                bool unicast, const uint8_t* data, int n) {
    sender_.sendZNet(eui, cm1, cm2, p1, p2, data, n, unicast);
}

// ---- Buttons -----------------------------------------------------------------------

void InverterConsole::sendCli(std::string_view text, bool unicast) {
    // The text is cut first, so the echo and lastCli_ hold exactly what is sent.
    const std::string t(text.substr(0, kMaxCliText));
    consoleLine((unicast ? "UNI CLI: [" : "MAC CLI: [") + t + "]");
    lastCli_ = t;
    sendFrame(target_.value(), znet::kPic24ConsoleIo, 0, 0, 0, unicast,
              reinterpret_cast<const uint8_t*>(t.data()), static_cast<int>(t.size()));
}

void InverterConsole::frameButton(const ConsoleFrameButton& b) {
    if (*b.memoText)
        line(b.memoText);
    // The address is shown in the form that suits the ping: the full EUI for a MAC ping, the
    // serial number for a unicast one. Other captions add no line.
    if (std::string_view(b.caption) == "MAC PING")
        line("Sending: MAC Ping Mac:0x" + euiHex(target_.value()));
    else if (std::string_view(b.caption) == "UNICAST PING")
        line(strf("Sending: Unicast Ping to %u", unsigned(target_.serial)));
    sendFrame(target_.value(), b.cm1, b.cm2, b.par1, b.par2, b.unicast);
}

void InverterConsole::callButton(const ConsoleCallButton& b) {
    if (*b.memoText)
        line(b.memoText);
    const std::string_view data = b.data;
    // An empty data text gives length 0, so such a call goes out with its two parameters only.
    sendFrame(target_.value(), znet::kRemoteCall, b.call, b.par1, b.par2, false,
              reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
}

namespace {
// The result is true once the text is handed to sendCli(); it does not say that the target
// received or accepted it.
bool mpptWrite(InverterConsole& c, const std::string& text, bool unicast) {
    c.sendCli(text, unicast);
    return true;
}
} // namespace

bool InverterConsole::mpptProfile(int index) {
    // A list with nothing selected gives a negative index, which must be refused before the table
    // is read.
    if (index < 0 || index >= int(std::size(kMpptProfiles))) {
        line("No profile selected");
        return false;
    }
    const std::string text = strf("MPPT %s", kMpptProfiles[index]);
    line("[WRITE] " + text);
    return mpptWrite(*this, text, true);
}

bool InverterConsole::mpptRampDelay(int value) {
    // Both ends are allowed: 1 and 200 are sent, 0 and 201 are refused before anything goes out.
    if (value < 1 || value > 200) {
        line("Error: invalid UP DELAY.");
        return false;
    }
    const std::string text = strf("MPPT UP DELAY %d", value);
    line("[WRITE] " + text);
    return mpptWrite(*this, text, true);
}

namespace {
// "99%" down to "75%": the value is 99 minus the item index.
int rampValue(int comboIndex) {
    // Index 0 gives 99 and index 24 gives 75. No selection gives -1, which the callers' lower
    // limit of 70 then refuses.
    return comboIndex < 0 ? -1 : 99 - comboIndex;
}
} // namespace

bool InverterConsole::mpptUp(int comboIndex) {
    const int v = rampValue(comboIndex);
    // Only the lower end needs a test, since rampValue() cannot exceed 99. Index 29 gives 70 and
    // passes; index 30 gives 69 and is refused.
    if (v < 70) {
        line(strf("Error: Invalid ramp %d%% Id=%d", v, v));
        return false;
    }
    const std::string text = strf("MPPT UP %d", v);
    line("[WRITE] " + text);
    return mpptWrite(*this, text, true);
}

bool InverterConsole::mpptDown(int comboIndex) {
    const int v = rampValue(comboIndex);
    // Same limit as in mpptUp(); a missing selection is reported as -1%.
    if (v < 70) {
        line(strf("Error: Invalid DN %d%% Id=%d", v, v));
        return false;
    }
    const std::string text = strf("MPPT DN %d", v);
    line("[WRITE] " + text);
    return mpptWrite(*this, text, true);
}

bool InverterConsole::mpptTrigger(int comboIndex) {
    const int v = rampValue(comboIndex);
    if (v < 70) {
        line(strf("Error: Invalid TRIG %d%% Id=%d", v, v));
        return false;
    }
    const std::string text = strf("MPPT TRIG %d", v);
    line("[WRITE] " + text);
    return mpptWrite(*this, text, true);
}

// The number goes out exactly as given, so keeping it within a range is up to the caller.
void InverterConsole::dcTrigger(int value) {
    const std::string text = strf("DC TRIG %d", value);
    line("[WRITE] " + text);
    sendCli(text, true);
}

void InverterConsole::mpptReset() {
    // The memos are cleared before the stamp is written; the other way round the new line in the
    // Mppt memo would be wiped too.
    for (ConsoleMemo m :
         {ConsoleMemo::Mppt, ConsoleMemo::Pwm, ConsoleMemo::MpptAuto, ConsoleMemo::MpptRamp})
        view_->clearMemo(m);
    view_->memoLine(ConsoleMemo::Mppt, "MPPT VEL RESET: " + stamp());
    line("MPPT START");
    line("[WRITE] MPPT START");
    sendCli("MPPT START", true);
}

// Prints two half-wave sine tables as C source, one with 134 entries and one with 200, for copying
// from the memo.
void InverterConsole::sineReport() {
    for (int n : {134, 200}) {
        line(strf("SINE TABLE:%d  MAX-DUTY:%d", n, 511));
        line("Uint16 pwm_sine_table[SINE_TABLE_LENGTH]=");
        line("{");
        std::string row;
        for (int i = 0; i < n; ++i) {
            // Dividing by n - 1 puts the last entry at the end of the half wave, so the table
            // starts and ends with 0. The conversion to int cuts the fraction: with n = 200, entry
            // 1 is 8.07 and prints 8, and the middle entries are 510.98 and print 510.
            row += strf("%d,", int(std::sin(i * 3.14159265359 / (n - 1)) * 511));
            // A row is printed after ten values and again at the end of the table; 134 entries
            // leave a last row of four.
            if (i % 10 == 9 || i == n - 1) {
                line(row);
                row.clear();
            }
        }
        line("};");
    }
}

// Prints a C table of 800 entries in which each value equals its index, 0 to 799, as a starting
// point without any correction.
void InverterConsole::wattTable() {
    line("Uint16 watt_table[WATT_TABLE_MAX]=");
    line("{");
    for (int i = 0; i < 800; ++i)
        line(strf("%d, // %d Watts", i, i));
    line("};");
}

void InverterConsole::pingRouter() {
    // The lower 32 bits of the EUI are the serial number, the same part that znetPacket()
    // compares.
    line(strf("Ping to Router SN %ld ", long(uint32_t(routerEui_))));
    sendFrame(routerEui_, znet::kPing, 0, 0, 0, false);
}

void InverterConsole::resetRouter() {
    line(strf("Reset Router: SN %ld ", long(uint32_t(routerEui_))));
    sendFrame(routerEui_, znet::kEm250Reset, 0, 0, 0, false);
}

// The frame is addressed to the router, and the inverter to be pinged is named in its eight data
// bytes.
void InverterConsole::routerPingTarget() {
    line(strf("Router Ping to Target SN %ld ", long(target_.serial)));
    uint8_t eui[8];
    // The lowest byte goes first whatever the machine's own byte order: an EUI ending in 0x0102
    // starts with 02, 01.
    for (int i = 0; i < 8; ++i)
        eui[i] = static_cast<uint8_t>(target_.value() >> (8 * i));
    sendFrame(routerEui_, znet::kRouterPingTarget, 0, 0, 0, false, eui, 8);
}

// ---- Frames -----------------------------------------------------------------------

void InverterConsole::znetPacket(const uint8_t* payload, int length) {
    const auto parsed = ZNetPacket::parse(payload, length);
    if (!parsed)
        return;
    const ZNetPacket& p = *parsed;
    const uint64_t now = clock_();
    // Router frames are taken out first, because the target test below would drop them. A
    // routerEui_ of 0 means that no router is set.
    if (routerEui_ != 0 && p.serial() == uint32_t(routerEui_)) {
        routerPacket(p);
        return;
    }
    // This stands before the target test, so the upgrade engine gets unicast reports whatever EUI
    // they carry.
    if (p.cm1 == znet::kUnicastReport) {
        upgrade_.handlePacket(p, now);
        return;
    }
    // From here on every frame is from the selected inverter; the dashboards and memos must not
    // mix in values from others.
    if (p.eui != target_.value())
        return;
    if (upgrade_.settings.consoleDebug && p.cm1 != znet::kKeepAlive) {
        line(strf("RX Mac:%s %u Ver=%u typ=%u adr=%X cm1=%u cm2=%u Sz=%u", euiHex(p.eui).c_str(),
                  unsigned(p.serial()), p.ver, p.typ, unsigned(p.par1), p.cm1, p.cm2,
                  unsigned(p.sz)));
        line("dga [" + znetCommandName(p.cm1) + "]");
        if (p.sz != 0)
            line("");
    }
    switch (p.cm1) {
    case znet::kKeepAlive:
        keepAlive(p);
        return;
    case znet::kPic24ConsoleIo:
        consoleText(p, false);
        return;
    case znet::kEm250ConsoleIo:
        consoleText(p, true);
        return;
    case znet::kPic24TextInfo:
        consoleLine("Info: [" + printableText(p) + "]");
        return;
    case znet::kRemoteCall:
        // The upgrade engine is asked first, and only a reply that it does not claim is shown as a
        // console reply.
        if (!upgrade_.handleRemoteReply(p, now))
            remoteReply(p);
        return;
    default:
        upgrade_.handlePacket(p, now);
    }
}

void InverterConsole::routerPacket(const ZNetPacket& p) {
    line(strf("RX from SN:%u cm1=%u cm2=%u", unsigned(p.serial()), p.cm1, p.cm2));
    // Other router frames end with the RX line above; only ping replies carry on to the signal
    // report.
    if (p.cm1 != znet::kPing && p.cm1 != znet::kRouterPingTarget)
        return;
    const bool target = p.serial() == target_.serial;
    // A status of 160 gives RSS 6 and a beep with 210 as its first argument; at 154 or below there
    // is no beep.
    const int rss = int(p.status) - 154;
    line(strf("Router Ping Reply from %s SN:%ld RSS:%d", target ? "TARGET" : "ROUTER",
              long(p.serial()), rss));
    if (rss > 0)
        view_->beep(35 * rss, 200);
}

void InverterConsole::consoleText(const ZNetPacket& p, bool em250) {
    const std::string text = printableText(p);
    if (em250) {
        consoleLine("EM250:" + text);
        // rfind() with position 0 tests for a prefix. Such a line is shown in both places, here
        // with its "BL" kept.
        if (text.rfind("BL", 0) == 0)
            pic24Line(text);
        return;
    }
    // Boot messages go to the PIC24 memo alone and skip the console and page memos.
    if (text.find("[P24-BOOT]") != std::string::npos) {
        pic24Line(text);
        return;
    }
    // The PIC24 memo gets the line without its "BL", while the console below still shows it whole.
    if (text.rfind("BL", 0) == 0)
        pic24Line(text.substr(2));
    consoleLine(text);
    const int page = view_->activePage();
    if (page == 1 || page == 2)
        view_->memoLine(pageMemo(page), text);
}

void InverterConsole::keepAlive(const ZNetPacket& p) {
    // This runs before the length test, so even a short keep-alive updates the signal display.
    signalStrength(p.status);
    // The dashboards read offsets up to 57: a shorter frame is not one of ours.
    if (!p.holds(kKeepAliveBytes))
        return;
    std::string dash1 = strf("   PIC24   v%u.%u   ", p.byte(6), p.byte(7));
    for (int i = 8; i <= 11; ++i)
        dash1 += strf("%02u", p.byte(i));
    dash1 += "         EM250   v";
    for (int i = 0; i <= 5; ++i)
        dash1 += strf(i ? ".%u" : "%u", p.byte(i));
    view_->setText("p24_dash1", dash1);
    const uint16_t alarm = p.word(36);
    view_->setText("p24_dash2", strf("ALARMS=0x%X ", alarm) + decodeAlarms(alarm, false).longList);
    const std::string pwm = strf("%dk  %d%%  %da", p.word(40), p.word(42), p.word(44));
    view_->setText("buck_pwm_text2", pwm);
    // The text field follows every frame, but the memo gains a line only while the first PWM
    // figure is not 0, which keeps idle frames out of it.
    if (p.word(40) != 0)
        view_->memoLine(ConsoleMemo::Pwm, pwm);
    const int f = p.byte(28);
    // Fahrenheit is converted and rounded to the nearest degree: 100 F is 37.8 and shows as 38 C.
    view_->setText("dash_pwm_text", strf("PWM  %s    TEMP %d-F  %d-C ", pwm.c_str(), f,
                                         int(std::lround((f - 32) * 5.0 / 9.0))));
    // The voltage words count tenths: 3805 shows as 380.5.
    view_->setText("mppt_pvdc_run", strf("%.1f", p.word(26) / 10.0));
    view_->setText("mppt_pvdc_start", strf("%.1f", p.word(48) / 10.0));
    std::string ramp = strf("%.2d%%", p.byte(53));
    // The trigger voltage is the start voltage times the percentage: a word of 3800 and a byte of
    // 80 give "80% 304.0". With an alarm set only the percentage is shown.
    if (alarm == 0)
        ramp += strf(" %.1f", p.word(48) / 10.0 * p.byte(53) / 100.0);
    view_->setText("Label_auto_ramp", ramp);
    // With an alarm set this label is not touched and keeps its last text.
    if (alarm == 0)
        view_->setText("mppt_ramp_info",
                       strf("UP:%u/%u DN:%u/%u TRIG:%u/%u T%d", p.word(38), p.byte(43), p.word(20),
                            p.byte(51), p.word(54), p.byte(53), int(p.word(46))) +
                           strf(" %u %u", p.word(56), p.word(26)));
}

void InverterConsole::remoteReply(const ZNetPacket& p) {
    // cm2 holds the call number, as it does in the frames that callButton() sends.
    switch (p.cm2) {
    case 5: {
        if (!p.holds(50))
            return;
        std::string text;
        // The summary needs words up to offset 58, hence 60 bytes, and belongs to replies with
        // par2 0; others give the 50 samples only.
        if (p.par2 == 0 && p.holds(60)) {
            text += stamp() + strf(" DC TELEM %uw DCV:%u PEAK:%u DIP:%u", p.word(50), p.word(52),
                                   p.word(54), p.word(56));
            text += p.word(58) != 0 ? " UFB:*** WARNING*** DISABLED" : " UFB:NORMAL";
            line(text);
            text += std::string(kLogEol);
        }
        std::string row;
        for (int i = 0; i < 50; ++i) {
            // The position wraps at 200: with par1 190 the samples run from 190 to 199 and on from
            // 000. Setting bit 8 adds 256 to the byte, so 32 prints as 288.
            row += strf("%.3d,%.3d ", (p.par1 + i) % 200, p.byte(i) | 0x100);
            if (i % 10 == 9) {
                line(row);
                text += row + std::string(kLogEol);
                row.clear();
            }
        }
        // The whole reply is collected and appended in one go, so its rows stay together in the
        // log.
        platform::appendToFile(platform::joinPath(workFolder(), "dcv telem.log"), text);
        return;
    }
    case 6:
        line(strf("p24_rpc_dc_telem2 v1%uv2%u", unsigned(p.par1), unsigned(p.par2)));
        return;
    case 16: {
        // Words at offsets up to 18: the frame must hold 20 bytes.
        if (!p.holds(20))
            return;
        // The third R figure is not in the frame; it is the difference of the two before it.
        const std::string text =
            strf("%.3dw T%.3d ST:%.3u S.%d R.%d,%d,%d TRIG:%d,%d RIP:%d", p.word(14), p.word(18),
                 unsigned(p.word(2)), p.word(4), p.word(8), p.word(6), p.word(8) - p.word(6),
                 p.word(10), p.word(16), p.word(12));
        line(text);
        appendLog({"Log", "Telem"}, strf("DC-Fault %d.log", int(target_.serial)),
                  stamp() + " " + text + std::string(kLogEol));
        return;
    }
    default:
        // The number printed is this source line's own, so it changes when lines are added above.
        line(strf("RPC uhandled case %s,%d", "inverter_console_tools", __LINE__));
        line(strf("p24_rpc_rx cmd:%u v1:%u v2:%u sz:%u", p.cm2, unsigned(p.par1), unsigned(p.par2),
                  unsigned(p.sz)));
    }
}

void InverterConsole::dashboardAcDc() {
    if (target_.serial <= 9999 || !records_)
        return;
    const TInverterRecord* r = records_(target_.serial);
    // Without a record the labels keep what they showed before.
    if (!r)
        return;
    view_->setText("p24_dash3", "AC: " + r->listRow.acVolts + "v  " + std::to_string(r->runHours) +
                                    "h " + r->listRow.frequency);
    // atoi() stops at the first character that is no digit, so "312.5" gives 312, and a text
    // without a number gives 0.
    const int dcv = std::atoi(r->listRow.pvVolts.c_str());
    view_->setText("p24_dash_label_dcl", strf("DC: %d   %s", dcv, r->listRow.dcLink.c_str()));
    // The colour flag is set from 300 V up.
    view_->setColour("p24_dash_label_dcl", dcv > 299);
}

} // namespace vel
