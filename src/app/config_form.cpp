/*
 * Moves settings between the option block and the form's plain values, in both directions. Loading
 * turns numbers into text, flags into bools and stored choices into list indexes; storing parses
 * the text back and applies minimums and defaults. A load followed by a store is therefore not
 * always neutral: a non-zero flag becomes 1, a short address gains zeros and the scan names close
 * up. The small text functions carry these rules, and the two long functions apply them field by
 * field.
 */
#include "app/config_form.h"

#include <algorithm>
#include <limits>

#include "base/debug.h"
#include "base/text.h"
#include "serial/baud_table.h"

namespace vel {
namespace {

constexpr int kModeCount = 2;
constexpr int kPriorityCount = 4;
constexpr int kPortCount = 76; // "AUTO SCAN", then COM 1..75
constexpr int kDpiCount = 5;

std::string numberText(uint32_t v) {
    return strf("%u", v);
}

// Writes exactly 1 or 0, whatever non-zero value was loaded.
Flag flag(bool on) {
    return on ? 1 : 0;
}

// A list shows nothing for a stored value it has no entry for; storing that
// empty choice leaves the value alone rather than writing -1 into it.
int listIndex(uint32_t value, int count) {
    // With four priorities, 3 gives index 3, while 4 or 4294967295 gives -1. The comparison is
    // unsigned and comes before the cast, so a huge value cannot slip through as a negative
    // number.
    return value < static_cast<uint32_t>(count) ? static_cast<int>(value) : -1;
}
void storeIndex(int index, Number& dst) {
    // Index 0 is a real entry and must be stored, hence >= and not >.
    if (index >= 0)
        dst = static_cast<Number>(index);
}

// Taking the array by reference keeps its size N in the type; a plain pointer would lose it.
template <std::size_t N> void storeText(char (&dst)[N], const std::string& text) {
    copyText(dst, text.c_str());
}

} // namespace

// Stops at the first character that is no digit: "12ab" gives 12, while "-5" and " 7" give 0.
uint32_t editNumber(std::string_view text) {
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // v is at most 4294967295 before this step, so ten times it plus 9 still fits in 64 bits
        // and the check below sees the true value.
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > std::numeric_limits<uint32_t>::max())
            return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(v);
}

// Cuts one part off the front per round. "10.0.7" gives 10, 0, 7, 0 because out starts zeroed, and
// a fifth part is not looked at.
std::array<uint32_t, 4> splitAddress(std::string_view address) {
    std::array<uint32_t, 4> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t dot = address.find('.');
        // Without a dot, find returns npos and substr takes the rest, so the last part needs no
        // case of its own.
        out[i] = editNumber(address.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        // The break above has to come first: npos + 1 wraps to 0, nothing would be removed, and
        // "10" would fill all four numbers with 10.
        address.remove_prefix(dot + 1);
    }
    return out;
}

std::string joinAddress(const std::array<std::string, 4>& octets) {
    return strf("%u.%u.%u.%u", editNumber(octets[0]), editNumber(octets[1]), editNumber(octets[2]),
                editNumber(octets[3]));
}

// "a\r\n\r\nb" gives "a", "" and "b"; "a\n" gives just "a", and empty text gives no lines.
std::vector<std::string> memoLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false; // characters seen since the last line end
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty
            // line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before collecting the
            // next line.
            line.clear();
            open = false;
        } else {
            line.push_back(c);
            open = true;
        }
    }
    if (open)
        lines.push_back(std::move(line));
    return lines;
}

// No line end follows the last line, so an empty last line is lost on the way back: "a" and ""
// become "a\n", which memoLines reads as one line.
std::string memoText(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

// Slot positions are not kept: names in slots 1 and 3 come back as two lines, and storing those
// puts them in slots 1 and 2.
std::vector<std::string> scanNames(const Options& o) {
    std::vector<std::string> names;
    for (const auto& s : o.scan)
        if (s[0])
            names.emplace_back(s);
    return names;
}

// Writes every slot, so a shorter list clears the old names behind it; lines beyond the last slot
// are dropped.
void storeScanNames(const std::vector<std::string>& lines, Options& o) {
    for (std::size_t i = 0; i < std::size(o.scan); ++i)
        storeText(o.scan[i], i < lines.size() ? lines[i] : std::string());
}

ConfigForm loadConfigForm(const Options& o) {
    ConfigForm f;
    f.purge = numberText(o.purgeTimer);
    f.tcpPurge = o.purgeTcpConnect != 0;
    f.wattHrs = o.kwhReset != 0;
    f.celsius = o.celsius != 0;
    f.reportLines = numberText(o.reportHeaderLines);
    f.report1Secs = numberText(o.report1IntervalTimerSeconds);
    f.dateDMY = o.dateDMY != 0;
    f.useGeo = o.localeGeo != 0;
    f.logFolder = o.logRootFolder;
    f.telem2018Filter = o.telem2018Filter != 0;
    f.telemUseIp = o.telemIP != 0;
    f.telem2018Log = o.telem2018Log != 0;
    f.nid2022 = o.nid2022Mode != 0;
    f.joinTraffic = o.joinTrafficShow != 0;
    f.p24FastTelem = o.p24FastTelem != 0;
    f.wifiFastTelem = o.wifiFastTelem != 0;

    f.listenPort = numberText(o.listenPort1);
    f.fwdLog = o.tcpLogFwd != 0;
    f.connectionLog = o.tcpLogConnection != 0;
    f.hexDump = o.fwdHexDump != 0;
    for (std::size_t n = 0; n < f.fwd.size(); ++n) {
        const Options::Forward& src = o.fwd[n];
        ForwardForm& dst = f.fwd[n];
        dst.active = src.active != 0;
        // The address goes through numbers, so an empty stored one shows as four zeros.
        const auto octets = splitAddress(src.ip);
        for (std::size_t i = 0; i < octets.size(); ++i)
            dst.octets[i] = numberText(octets[i]);
        dst.port = numberText(src.port);
        dst.mode = listIndex(src.mode, kModeCount);
        dst.filter = src.filter != 0;
    }

    f.autoReadP24 = o.pic24AutoReadVersion != 0;
    f.autoReadZigbee = o.zigbeeAutoReadVersion != 0;
    f.panBootAuto = o.panBootAuto != 0;
    f.eblVersion = o.autoEBLVersion;
    f.eblRss = numberText(o.autoEBLRSS);

    f.autoLogon = o.autoLogon != 0;
    f.autoUser = o.autoUser;
    f.autoPass = o.autoPass;
    f.autoCheck = o.updateAutoCheck != 0;
    f.firewallAtStart = o.firewallAtStart != 0;
    f.autoDownload = o.updateAutoDownload != 0;
    f.autoRestart = o.updateAutoRestart != 0;
    f.checkTimer = numberText(o.updateAutoCheckTimer);
    f.showTimer = o.updateAutoTimerShow != 0;
    f.priority = listIndex(o.processPriority, kPriorityCount);

    f.baudIndex = indexForBaud(static_cast<int>(o.baud));
    f.portIndex = listIndex(o.port, kPortCount);
    f.scanList = scanNames(o);
    f.posix = o.posix != 0;
    f.lpn = o.lpn != 0;

    f.dpiIndex = listIndex(o.dpiAware1, kDpiCount);

    f.mqttEnable = o.mqttEnable != 0;
    f.mqttHost = o.mqttHost;
    f.mqttPort = numberText(o.mqttPort);
    f.mqttUser = o.mqttUser;
    f.mqttPassword = o.mqttPassword;
    f.mqttTls = o.mqttTls != 0;
    f.mqttCaFile = o.mqttCaFile;
    f.mqttTopic = o.mqttTopic;
    f.mqttDiscovery = o.mqttDiscovery != 0;
    f.mqttInterval = numberText(o.mqttInterval);
    VEL_DEBUG(true, "dpi_aware=%d", f.dpiIndex);
    return f;
}

// Changes o in place, so it must hold the current settings on entry: a list at -1 keeps its stored
// value, and o.baud is not written at all.
void storeConfigForm(const ConfigForm& f, Options& o) {
    o.purgeTimer = editNumber(f.purge);
    o.purgeTcpConnect = flag(f.tcpPurge);
    o.kwhReset = flag(f.wattHrs);
    o.celsius = flag(f.celsius);
    o.reportHeaderLines = editNumber(f.reportLines);
    o.report1IntervalTimerSeconds = editNumber(f.report1Secs);
    o.dateDMY = flag(f.dateDMY);
    o.localeGeo = flag(f.useGeo);
    storeText(o.logRootFolder, f.logFolder);
    o.telem2018Filter = flag(f.telem2018Filter);
    o.telemIP = flag(f.telemUseIp);
    o.telem2018Log = flag(f.telem2018Log);
    o.nid2022Mode = flag(f.nid2022);
    o.joinTrafficShow = flag(f.joinTraffic);
    o.p24FastTelem = flag(f.p24FastTelem);
    o.wifiFastTelem = flag(f.wifiFastTelem);

    o.listenPort1 = editNumber(f.listenPort);
    o.tcpLogFwd = flag(f.fwdLog);
    o.tcpLogConnection = flag(f.connectionLog);
    o.fwdHexDump = flag(f.hexDump);
    for (std::size_t n = 0; n < f.fwd.size(); ++n) {
        const ForwardForm& src = f.fwd[n];
        Options::Forward& dst = o.fwd[n];
        dst.active = flag(src.active);
        storeText(dst.ip, joinAddress(src.octets));
        dst.port = editNumber(src.port);
        storeIndex(src.mode, dst.mode);
        dst.filter = flag(src.filter);
    }

    o.pic24AutoReadVersion = flag(f.autoReadP24);
    o.zigbeeAutoReadVersion = flag(f.autoReadZigbee);
    o.panBootAuto = flag(f.panBootAuto);
    storeText(o.autoEBLVersion, f.eblVersion);
    o.autoEBLRSS = editNumber(f.eblRss);

    o.autoLogon = flag(f.autoLogon);
    storeText(o.autoUser, f.autoUser);
    storeText(o.autoPass, f.autoPass);
    o.updateAutoCheck = flag(f.autoCheck);
    o.firewallAtStart = flag(f.firewallAtStart);
    o.updateAutoDownload = flag(f.autoDownload);
    o.updateAutoRestart = flag(f.autoRestart);
    // An empty edit parses to 0 and "5" to 5; both store 10, while "60" stays 60.
    o.updateAutoCheckTimer = std::max(editNumber(f.checkTimer), kMinCheckTimer);
    o.updateAutoTimerShow = flag(f.showTimer);
    storeIndex(f.priority, o.processPriority);

    storeIndex(f.portIndex, o.port);
    storeScanNames(f.scanList, o);
    o.posix = flag(f.posix);
    o.lpn = flag(f.lpn);

    storeIndex(f.dpiIndex, o.dpiAware1);

    o.mqttEnable = flag(f.mqttEnable);
    storeText(o.mqttHost, f.mqttHost);
    const uint32_t mqttPort = editNumber(f.mqttPort);
    // Numbers too large for a TCP port also fall back: "70000" stores 1883, "8883" is kept.
    o.mqttPort = (mqttPort == 0 || mqttPort > 65535) ? kDefaultMqttPort : mqttPort;
    storeText(o.mqttUser, f.mqttUser);
    storeText(o.mqttPassword, f.mqttPassword);
    o.mqttTls = flag(f.mqttTls);
    storeText(o.mqttCaFile, f.mqttCaFile);
    storeText(o.mqttTopic, f.mqttTopic.empty() ? std::string("vel") : f.mqttTopic);
    o.mqttDiscovery = flag(f.mqttDiscovery);
    // The template argument is spelled out because the literal 1 is an int and std::max needs both
    // of one type.
    o.mqttInterval = std::max<uint32_t>(1, editNumber(f.mqttInterval));

    VEL_DEBUG(true, "purgeTimer=%u", o.purgeTimer);
    VEL_DEBUG(true, "process_priority=%u", o.processPriority);
    VEL_DEBUG(true, "dpi_aware=%u", o.dpiAware1);
}

} // namespace vel
