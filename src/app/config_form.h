#pragma once
// The configuration dialog's controls as plain values, and the rules that move
// them between the dialog and the option block. The Qt dialog only copies
// these values to and from its widgets, so every loading and storing rule is
// testable without a screen.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/options.h"

namespace vel {

// Value of a numeric edit: the decimal value of its leading digits; 0 when it
// is empty or starts with anything else. Saturates at 4294967295.
uint32_t editNumber(std::string_view text);

// The four numbers of an address text split at ".": each the value of its
// part's leading digits, 0 for a part that is missing or not numeric.
std::array<uint32_t, 4> splitAddress(std::string_view address);

// "%d.%d.%d.%d" of four octet edits' texts (an empty edit counts 0; no range
// check, so "300" stays 300).
std::string joinAddress(const std::array<std::string, 4>& octets);

// The auto-update timer is never stored below this many seconds.
inline constexpr uint32_t kMinCheckTimer = 10;

// The lines of a memo's text the way the memo counts them: split at line ends
// ("\n", "\r\n" or "\r"); a final line end adds no empty line.
std::vector<std::string> memoLines(std::string_view text);
// Lines back into a memo's text, joined with "\n".
std::string memoText(const std::vector<std::string>& lines);

// The scan-name list: the non-empty SCAN-1..SCAN-8 in order, and the memo's
// lines 1..8 back into them (missing lines empty, each cut to fit).
std::vector<std::string> scanNames(const Options& o);
void storeScanNames(const std::vector<std::string>& lines, Options& o);

// One forward destination's controls on the "TCP" page.
struct ForwardForm {
    bool active = false;
    std::array<std::string, 4> octets;
    std::string port;
    int mode = 0;
    bool filter = false;
};

// Every stored control of the configuration dialog. Edits hold their text,
// boxes their state, lists their index (-1: no entry chosen, which stores
// nothing). The forward group memos, the speed list and the DPI list's
// immediate effects are handled apart.
struct ConfigForm {
    // "General"
    std::string purge;
    bool tcpPurge = false;
    bool wattHrs = false;
    bool celsius = false;
    std::string reportLines;
    std::string report1Secs;
    bool dateDMY = false;
    bool useGeo = false;
    std::string logFolder;
    bool telem2018Filter = false;
    bool telemUseIp = false;
    bool telem2018Log = false;
    bool nid2022 = false;
    bool joinTraffic = false;
    bool p24FastTelem = false;
    bool wifiFastTelem = false;

    // "TCP"
    std::string listenPort;
    bool fwdLog = false;
    bool connectionLog = false;
    bool hexDump = false;
    std::array<ForwardForm, 4> fwd;

    // "Zigbee"
    bool autoReadP24 = false;
    bool autoReadZigbee = false;
    bool panBootAuto = false;
    std::string eblVersion;
    std::string eblRss;

    // "Windows"
    bool autoLogon = false;
    std::string autoUser;
    std::string autoPass;
    bool autoCheck = false;
    bool autoDownload = false;
    bool autoRestart = false;
    std::string checkTimer;
    bool showTimer = false;
    int priority = 0;
    bool firewallAtStart = false;

    // "USB COM" (the speed list applies at once and is not stored here)
    int baudIndex = 1;
    int portIndex = 0;
    std::vector<std::string> scanList;
    bool posix = false;
    bool lpn = false;

    // "DPI"
    int dpiIndex = 0;

    // "MQTT"
    bool mqttEnable = false;
    std::string mqttHost;
    std::string mqttPort;
    std::string mqttUser;
    std::string mqttPassword;
    bool mqttTls = false;
    std::string mqttCaFile;
    std::string mqttTopic;
    bool mqttDiscovery = false;
    std::string mqttInterval;
};

// An empty or zero MQTT port edit stores the usual port; the interval is
// at least one second.
inline constexpr uint32_t kDefaultMqttPort = 1883;

// Fills the form from the options; writes the "dpi_aware=" debug line.
ConfigForm loadConfigForm(const Options& o);

// Stores the form into the options; writes the "purgeTimer=",
// "process_priority=" and "dpi_aware=" debug lines.
void storeConfigForm(const ConfigForm& f, Options& o);

} // namespace vel
