/*
 * Binds the VEL.INI keys to fields of the option block and moves values both ways: load() reads
 * the file over the block, write() renders the block back. Both first call bind(), which builds
 * the item table anew over the current options() block. Numbers and flags are checked as they are
 * read, while passwords pass through separate sealed buffers that are wiped after each pass. A
 * hash taken after a good write lets writeIfChanged() skip a save that would change nothing.
 */
#include "base/option_table.h"

#include <cctype>
#include <cstring>
#include <sodium.h>
#include <strings.h>

#include "base/debug.h"
#include "base/problems.h"
#include "base/text.h"

namespace vel {
namespace {

// Read from no file: a ";" always starts a comment, so a loaded value never
// equals it, and the AutoPass buffer still holding it means the key was absent.
constexpr const char* kNotRead = ";";

// The items keep these pointers, not copies, so the names must be literals that outlive the table.
constexpr const char* kScanKey[8] = {"SCAN-1", "SCAN-2", "SCAN-3", "SCAN-4",
                                     "SCAN-5", "SCAN-6", "SCAN-7", "SCAN-8"};
constexpr const char* kScanComment[8] = {"SCAN1", "SCAN2", "SCAN3", "SCAN4",
                                         "SCAN5", "SCAN6", "SCAN7", "SCAN8"};
constexpr const char* kFwdIp[4] = {"IP-1", "IP-2", "IP-3", "IP-4"};
constexpr const char* kFwdIpComment[4] = {"Sets forward IP 1.", "Sets forward IP 2.",
                                          "Sets forward IP 3.", "Sets forward IP 4."};
constexpr const char* kFwdPort[4] = {"Port-1", "Port-2", "Port-3", "Port-4"};
constexpr const char* kFwdPortComment[4] = {"Sets forward port 1.", "Sets forward port 2.",
                                            "Sets forward port 3.", "Sets forward port 4."};
constexpr const char* kFwdActive[4] = {"Active-1", "Active-2", "Active-3", "Active-4"};
constexpr const char* kFwdMode[4] = {"Mode-1", "Mode-2", "Mode-3", "Mode-4"};
constexpr const char* kFwdFilter[4] = {"Filter-1", "Filter-2", "Filter-3", "Filter-4"};

// Appends one item per call under the section named last, so the order of calls is the order in
// the file.
class Table {
  public:
    explicit Table(std::vector<IniItem>& items) : items_(items) { items_.clear(); }
    void section(const char* name) { section_ = name; }
    void flag(const char* key, Flag& v, const char* comment) { add(key, comment, kIniFlag, &v, 4); }
    void number(const char* key, Number& v, const char* comment) {
        add(key, comment, kIniNumber, &v, 4);
    }
    // The array's size goes into the item by itself, so resizing a text field in Options needs no
    // change here.
    template <size_t N> void text(const char* key, char (&v)[N], const char* comment) {
        add(key, comment, kIniText, v, static_cast<int32_t>(N));
    }
    // For buffers known only by pointer, as the sealed passwords are; the caller must pass the
    // true size.
    void text(const char* key, char* v, int32_t size, const char* comment) {
        add(key, comment, kIniText, v, size);
    }
    void end() { items_.push_back(kIniEnd); }

  private:
    void add(const char* key, const char* comment, uint32_t type, void* v, int32_t size) {
        items_.push_back({section_, key, comment, type, v, size});
    }
    std::vector<IniItem>& items_;
    const char* section_ = "";
};

} // namespace

// The items point into `o` and the `sealed` buffers, so both must outlive the table. Section and
// key texts are the file format: a key renamed here no longer matches the lines of existing files.
std::vector<IniItem> velIniItems(Options& o, const SealedSlots& sealed) {
    std::vector<IniItem> items;
    Table t(items);

    t.section("General");
    t.flag("Debug", o.debug, "Displays debug information window.");
    t.number("PurgeTimer", o.purgeTimer, "Sets purge timer.");
    t.number("purgeTcpConnect", o.purgeTcpConnect, "Cause purge on Tcp connect.");
    t.flag("InveterListGrid", o.inverterListGrid, "Sets inverter list grid.");
    t.flag("InveterHide", o.inverterHide, "Hide inverters.");
    t.number("Date-Kwh1", o.dateKwh1, "Binary date.");
    t.text("AC-Kwh1", o.acKwh1, "Kwh for most recent day.");
    t.text("LogRootFolder", o.logRootFolder, "LogRootFolder");
    t.number("LogKeepDays", o.logKeepDays, "Days to keep inverter logs, 0 keeps all.");

    t.section("Config1");
    t.flag("GenInfo", o.genInfo, "Show general info.");
    t.flag("SourceCode", o.sourceCode, "Show source code line info.");
    t.flag("IpEvents", o.ipEvents, "Show IP Events.");
    t.flag("InPackets", o.inPackets, "Log In bound packets.");
    t.flag("TcpLisDebug", o.tcpLisDebug, "TCP Listen debug info.");
    t.flag("TcpEstDebug", o.tcpEstDebug, "TCP Establish debug info");
    t.flag("Log Serial Number", o.logSerialNumber, "Create log file for each serial no.");
    t.flag("LogDelStart", o.logDelStart, "Deletes logs on startup.");
    t.flag("LogPacketError", o.logPacketError, "Delete logs on startup.");
    t.flag("MainFormDebug", o.mainFormDebug, "Enables verbos debug info.");
    t.flag("PanServerDebug", o.panServerDebug, "Enables PanServer verbos debug info.");
    t.flag("PanWZDebug", o.panWZDebug, "Enables PanServer WZ packet debug");
    t.flag("ListRefreshDebug", o.listRefreshDebug, "Enables PanServer verbos debug info.");
    t.flag("ETRXPanDebug", o.etrxPanDebug, "Enables Pan firmware debug info.");
    t.flag("ComPortDebug", o.comPortDebug, "Enables Serial Com port debug info.");
    t.flag("Base64Debug", o.base64Debug, "Enables Base64 debug info.");
    // [Pic24] has a text item with this same key; only the section tells the two apart.
    t.flag("Pic24UsbUtilDebug", o.pic24UsbUtilDebugFlag, "Enables Pic24 USB Flash debug info.");
    t.flag("Pic24OtaDebug", o.pic24OtaDebug, "Enables Pic24 OTA Flash debug info");
    t.flag("cfgCloneDebug", o.cfgCloneDebug, "Enable clone debugging");
    t.flag("cfgBadMacPackets", o.cfgBadMacPackets, "Debug Bad Mac Packets");
    t.flag("cfgUnicastAck", o.cfgUnicastAck, "Debug Bad Mac Packets");
    t.flag("cfgDebugTelemNew", o.cfgDebugTelemNew, "Debug Telem New");

    t.section("Config2");
    t.number("Report-Header-Lines", o.reportHeaderLines,
             "Number of lines before repeating header.");
    t.number("Report1-Interval-Timer-Seconds", o.report1IntervalTimerSeconds,
             "Number of seconds to wait for next report.");
    t.number("Celsius", o.celsius, "Use Celsius.");
    t.number("DateDMY", o.dateDMY, "useDateDMY");
    t.number("LocaleGeo", o.localeGeo, "Use LocaleGeo.");
    t.number("KwhReset", o.kwhReset, "KwhReset");
    t.number("Telem2018-Filter", o.telem2018Filter, "Filter");
    t.number("Telem2018-Log", o.telem2018Log, "Log");
    t.number("NID-2022-mode", o.nid2022Mode, "NID-2022");
    t.number("Join-Traffic-show", o.joinTrafficShow, "JoinTraffic");
    t.number("Telem_IP", o.telemIP, "Telem_IP");

    t.section("Appearance");
    t.text("ThemeStyle", o.themeStyle, "Sets theme style.");
    t.text("List1FontStyle", o.list1FontStyle, "Sets the font and style.");
    t.number("List1FontSize", o.list1FontSize, "Sets the font size.");
    t.number("DpiAware1", o.dpiAware1, "Sets DPI awareness.");

    t.section("USB");
    t.number("BAUD", o.baud, "Baud");
    t.number("PORT", o.port, "PORT");
    t.number("LPN", o.lpn, "API-LPN");
    t.number("POSIX", o.posix, "API-POSIX");
    t.number("AUTO", o.autoScan, "Auto scan.");
    for (int i = 0; i < 8; ++i)
        t.text(kScanKey[i], o.scan[i], kScanComment[i]);
    t.text("DEVICE", o.device, "Device path");

    t.section("TCP-Listen");
    t.number("Port-1", o.listenPort1, "Sets listen port number.");

    t.section("TCP-Log");
    t.number("Fwd", o.tcpLogFwd, "Fwd Log ON OFF switch.");
    t.number("Connection", o.tcpLogConnection, "Log ON OFF switch.");

    t.section("TCP-Fwd");
    // Destination numbers start at 1, indexes at 0: for i = 2, IP-3, Port-3 and Active-3 fill
    // fwd[2], the one destination that is active by default.
    for (int i = 0; i < 4; ++i) {
        Options::Forward& f = o.fwd[i];
        t.text(kFwdIp[i], f.ip, kFwdIpComment[i]);
        t.number(kFwdPort[i], f.port, kFwdPortComment[i]);
        t.number(kFwdActive[i], f.active, "ON OFF switch.");
        t.number(kFwdMode[i], f.mode, kFwdMode[i]);
        t.number(kFwdFilter[i], f.filter, kFwdFilter[i]);
    }
    t.number("Hex-Dump", o.fwdHexDump, "Hex-Dump");

    t.section("TCP-XML");
    t.text("IP-4", o.xmlIp4, "Sets gateway IP.");
    t.flag("Auto", o.xmlAuto, "Sets scan mode.");
    t.flag("Enable", o.xmlEnable, "Enable.");
    t.number("Port", o.xmlPort, "Sets gateway HTTP port.");

    t.section("AutoAdmin");
    t.flag("AutoLogon", o.autoLogon, "Enables auto logon.");
    t.text("AutoUser", o.autoUser, "Enables auto logon.");
    // Points at the sealed buffer and not at o.autoPass, so the engine never touches the plain
    // field; takePassword() and sealPassword() carry the value across.
    t.text("AutoPass", sealed.autoPass, sealed.size, "Enables auto logon.");

    t.section("Update");
    t.flag("AutoCheck", o.updateAutoCheck, "Enables auto check.");
    t.number("AutoCheckTimer", o.updateAutoCheckTimer, "Sets auto check timer.");
    t.flag("AutoDownload", o.updateAutoDownload, "Enables auto download.");
    t.flag("AutoRestart", o.updateAutoRestart, "Enables auto restart.");
    t.flag("AutoTimerShow", o.updateAutoTimerShow, "Show timer.");

    t.section("OS-Settings");
    t.number("ProcessPriority", o.processPriority, "Process Priority");
    t.flag("FirewallAtStart", o.firewallAtStart, "Add firewall rule at start.");

    t.section("Zigbee");
    t.text("PANFirmwarePath", o.panFirmwarePath, "Path to PAN firmware file.");
    t.text("OTAirmwarePath", o.otaFirmwarePath, "Path to OTA new firmware file.");
    t.flag("panBootAuto", o.panBootAuto, "Enables auto start of PAN bootloader.");
    t.flag("panKeySet", o.panKeySet, "Enables custom chan.");
    t.number("panKeyId", o.panKeyId, "Sets custom chan.");
    t.text("EuiPan", o.euiPan, "EUI of last Pan.");
    t.text("EuiOta", o.zigbeeEuiOta, "EUI of last OTA");
    t.text("EuiRouter", o.euiRouter, "EUI Router");
    t.text("EuiOtaClone", o.euiOtaClone, "EUI of last OTA clone");
    t.number("Purge", o.zigbeePurge, "Purge");
    t.number("USBAutoReset", o.usbAutoReset, "Auto reset after xmodem");
    t.number("USBXmodemAutoStart", o.usbXmodemAutoStart, "Auto start xmodem");
    t.number("OTAXmodemAutoStart", o.otaXmodemAutoStart, "Auto start xmodem");
    t.number("AutoReadVersion", o.zigbeeAutoReadVersion, "Auto read zigbee firmware");
    t.text("AutoEBLVersion", o.autoEBLVersion, "Auto EBL firmware version");
    t.number("AutoEBLRSS", o.autoEBLRSS, "Auto EBL RSS");
    t.number("AutoEBLTryCnt", o.autoEBLTryCnt, "Auto EBL Try");
    t.text("AutoEBLEui", o.autoEBLEui, "Auto EBL EUI");
    t.number("CMDUnicast", o.cmdUnicast, "CMD Unicast");

    t.section("Pic24");
    t.text("Pic24UsbUtilDebug", o.pic24UsbUtilDebug, "Enables Flash Util debug.");
    t.number("Pic24AutoVerify", o.pic24AutoVerify, "Enables Auto Verify of Flash.");
    t.number("Pic24AutoStartTransfer", o.pic24AutoStartTransfer, "Enables Auto Start of Transfer.");
    t.number("Pic24AutoErase", o.pic24AutoErase, "Enables Auto erase.");
    t.number("Pic24DebugStop", o.pic24DebugStop, "Enables Auto stop.");
    t.number("Pic24Unicast", o.pic24Unicast, "Enables Unicast.");
    t.number("Pic24LogHex2", o.pic24LogHex2, "Enables Hex Logs.");
    t.number("Turbo", o.turbo, "Enables Turbo mode.");
    t.text("EuiOta", o.pic24EuiOta, "EUI of last OTA");
    t.text("RouterEui", o.routerEui, "EUI of router");
    t.flag("RouterSx", o.routerSx, "EUI of router");
    t.number("AutoReadVersion", o.pic24AutoReadVersion, "Auto read P24 firmware version");

    t.section("Telem");
    t.number("use-rcon", o.useRcon, "use rcon.");
    t.flag("P24 fast telem", o.p24FastTelem, "P24 fast telem");
    t.flag("Wifi fast telem", o.wifiFastTelem, "Wifi fast telem");

    t.section("Test");
    t.number("Filter", o.testFilter, "Sets the test filter.");
    t.number("Serial", o.testSerial, "Sets the test filter.");

    t.section("Base64");
    t.text("TestString1", o.testString1, "Sets test string.");

    t.section("MQTT");
    t.number("Enable", o.mqttEnable, "Publishes the site to an MQTT broker.");
    t.text("Host", o.mqttHost, "MQTT broker host name or address.");
    t.number("Port", o.mqttPort, "MQTT broker port.");
    t.text("User", o.mqttUser, "MQTT user name.");
    t.text("Password", sealed.mqttPassword, sealed.size, "MQTT password.");
    t.number("TLS", o.mqttTls, "Connects with TLS.");
    t.text("CAFile", o.mqttCaFile, "Certificate authority file for TLS.");
    t.text("Topic", o.mqttTopic, "Topic prefix.");
    t.number("Discovery", o.mqttDiscovery, "Publishes Home Assistant discovery.");
    t.number("Interval", o.mqttInterval, "Seconds between full publishes.");
    t.section("HTTP");
    // A flag, so the file must say a word such as On; [MQTT] Enable is a number and takes 0 or 1.
    t.flag("Enable", o.httpEnable, "Serves status, inverters and metrics over HTTP.");
    t.text("Address", o.httpAddress, "Address to listen on; 127.0.0.1 is this machine only.");
    t.number("Port", o.httpPort, "HTTP port.");
    t.text("Allow", o.httpAllow, "Networks allowed to ask (CIDR, blank-separated).");

    // The engine is handed items_.data() without a count, so this end mark is what bounds the
    // table.
    t.end();
    return items;
}

// The option is recognised by its address, so `v` must point into the same block that is passed as
// `o`. A pointer into another block matches nothing and gets the general range.
NumberRange numberRangeOf(const Options& o, const void* v) {
    constexpr uint32_t kPortMax = 65535;
    // Numbers are unsigned in the file, but a value past the signed limit is
    // almost always a negative number that wrapped (PurgeTimer = -5).
    constexpr uint32_t kAny = INT32_MAX;
    if (v == &o.listenPort1)
        return {0, kPortMax};
    if (v == &o.httpPort)
        return {1, kPortMax};
    for (const auto& f : o.fwd) {
        if (v == &f.port)
            return {0, kPortMax};
        if (v == &f.mode)
            return {0, 1};
    }
    // BAUD = 100 lies below 110, so onKeyValue() puts the default 115200 in its place.
    if (v == &o.baud)
        return {110, 4000000};
    if (v == &o.port)
        return {0, 255};
    if (v == &o.processPriority)
        return {0, 3};
    if (v == &o.dpiAware1)
        return {0, 4};
    if (v == &o.list1FontSize)
        return {1, 500};
    if (v == &o.mqttPort)
        return {1, kPortMax};
    if (v == &o.mqttEnable || v == &o.mqttTls || v == &o.mqttDiscovery)
        return {0, 1};
    if (v == &o.mqttInterval)
        return {1, 86400};
    // Number options not named above end here: 3000000000 would fit 32 bits but exceeds 2147483647
    // and is refused.
    return {0, kAny};
}

namespace {

// What a number option accepts as text: decimal digits, an optional "+".
bool isNumberText(const char* text) {
    if (*text == '+')
        ++text;
    // An empty value or a lone "+" would otherwise pass, as the loop below would find nothing to
    // refuse.
    if (!*text)
        return false;
    // "-5", "1.5" and "0x10" are refused here. The cast is needed because isdigit() is undefined
    // for the negative values a plain char can hold.
    for (; *text; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

// The whole word must match, in upper or lower case: "on" and "Yes" pass, "1" and "0" do not.
bool isFlagWord(const char* text) {
    for (const char* w : {"TRUE", "ON", "YES", "FALSE", "OFF", "NO"})
        if (!::strcasecmp(text, w))
            return true;
    return false;
}

} // namespace

// Works on a value the engine has already stored: it is read back through the item and overwritten
// when refused. Until check() has given a table, nothing is checked.
void CheckedIniFile::onKeyValue(const char* section, const char* key, const char* value) {
    if (!items_)
        return;
    static const Options defaults{};
    const Options& o = options();
    const auto* base = reinterpret_cast<const char*>(&o);
    for (const IniItem& it : *items_) {
        if (!it.section || !it.key || !it.value || ::strcasecmp(it.section, section) != 0 ||
            ::strcasecmp(it.key, key) != 0)
            continue;
        if (it.type != kIniNumber && it.type != kIniFlag)
            continue;
        const auto* at = static_cast<const char*>(it.value);
        // The default is found at the same offset in a fresh Options, which works only for an item
        // lying wholly inside the current block; others are left alone.
        if (at < base || at + sizeof(uint32_t) > base + sizeof(Options))
            continue;
        const size_t offset = static_cast<size_t>(at - base);
        uint32_t fallback = 0;
        std::memcpy(&fallback, reinterpret_cast<const char*>(&defaults) + offset, sizeof fallback);
        bool bad = false;
        std::string used;
        // A flag is judged by its text alone, since the stored number cannot show whether the word
        // was a known one.
        if (it.type == kIniFlag) {
            bad = !isFlagWord(value);
            used = fallback ? "On" : "Off";
        } else {
            uint32_t read = 0;
            std::memcpy(&read, it.value, sizeof read);
            const NumberRange r = numberRangeOf(o, it.value);
            // Both the text and the stored number must pass, as "12abc" could be stored as some
            // number. [HTTP] Port = 70000 is good text but above 65535, so 8041 is used.
            bad = !isNumberText(value) || read < r.low || read > r.high;
            used = strf("%u", fallback);
        }
        if (!bad)
            continue;
        // Corrects the block only; the file keeps the refused text until the next write().
        std::memcpy(it.value, &fallback, sizeof fallback);
        const std::string text = strf("VEL.INI [%s] %s = %s is not a valid value; %s used instead",
                                      it.section, it.key, value, used.c_str());
        problems().report(strf("VEL.INI:%s/%s", it.section, it.key), text);
        errorLog(text);
    }
}

VelIniFile::VelIniFile(platform::SecretStore store) : store_(std::move(store)) {
    // Whatever passes through a password item (sealed, or plain from an
    // older file) stays out of the trace lines.
    for (Secret& secret : secrets_)
        ini_.hideValueOf(secret.sealed);
}

// Called before every pass because ScopedOptions may have swapped the block, leaving the old items
// pointing at the wrong one. The slot order matters: secrets_[0] must be AutoPass and secrets_[1]
// the MQTT password, as the items are wired by position.
void VelIniFile::bind() {
    items_ = velIniItems(options(), {secrets_[0].sealed, secrets_[1].sealed, kSealedPassSize});
    ini_.check(&items_);
}

// The buffers may hold plain passwords, from an older file or from fingerprint(). sodium_memzero()
// is used since a compiler may drop a memset() whose result is not read again.
void VelIniFile::wipeSealed() {
    for (Secret& secret : secrets_)
        sodium_memzero(secret.sealed, sizeof secret.sealed);
}

int VelIniFile::load(const std::string& path) {
    bind();
    for (Secret& secret : secrets_)
        copyText(secret.sealed, kNotRead);
    const int result = ini_.load(path, items_.data());
    // A buffer still holding the marker means the key was absent, and the block keeps its
    // password. An empty value differs from the marker and is passed on.
    for (Secret& secret : secrets_)
        if (std::strcmp(secret.sealed, kNotRead) != 0)
            takePassword(secret);
    wipeSealed();
    return result;
}

void VelIniFile::takePassword(Secret& secret) {
    char* plainOut = options().*secret.plain;
    // `plainOut` is a bare pointer, so the size comes from the member's type: 128. Inside sizeof
    // nothing is evaluated and no Options is built.
    constexpr std::size_t plainSize = sizeof(Options{}.*secret.plain);
    // Text without the seal is taken as the password itself; the next write() seals it.
    if (!platform::SecretStore::isSealed(secret.sealed)) {
        copyText(plainOut, plainSize, secret.sealed);
        return;
    }
    std::optional<std::string> plain = store_.open(secret.sealed);
    if (plain) {
        copyText(plainOut, plainSize, plain->c_str());
        // The string's destructor would free the memory with the password still in it.
        sodium_memzero(plain->data(), plain->size());
    } else {
        // The empty field is also the sign by which sealPassword() knows to write `kept` back.
        plainOut[0] = '\0';
        // The password stays sealed in the file: the key may come back (a
        // home folder not mounted yet), and the user's secret is theirs.
        const bool first = secret.kept.empty();
        // Refreshed on every failure, as the file may now hold another sealed text, but reported
        // only when nothing was kept before.
        secret.kept = secret.sealed;
        if (first) {
            const std::string key = secret.name;
            // "AutoAdmin/AutoPass" gives "AutoPass"; a name without "/" would be used whole, since
            // npos + 1 wraps to 0.
            const std::string text = "VEL.INI " + key.substr(key.find('/') + 1) +
                                     " could not be unsealed (" + store_.error() +
                                     "); it is kept sealed as it was";
            problems().report("VEL.INI:" + key, text);
            errorLog(text);
        }
    }
}

void VelIniFile::sealPassword(Secret& secret) {
    // Emptied first, so that a failed seal leaves an empty value here and never the plain
    // password.
    secret.sealed[0] = '\0';
    const char* plain = options().*secret.plain;
    // Empty means either that no password is set or that it could not be opened. In the first case
    // `kept` is normally empty too, and an empty value is written.
    if (plain[0] == '\0') {
        copyText(secret.sealed, secret.kept.c_str());
        return;
    }
    // A new password replaces the one that could not be opened.
    secret.kept.clear();
    const std::optional<std::string> sealed = store_.seal(plain);
    if (sealed) {
        copyText(secret.sealed, sealed->c_str());
    } else {
        const std::string key = secret.name;
        errorLog("VEL.INI " + key.substr(key.find('/') + 1) + " not saved: " + store_.error());
    }
}

int VelIniFile::write(const std::string& path) {
    bind();
    bool anySealed = false;
    for (Secret& secret : secrets_) {
        sealPassword(secret);
        anySealed = anySealed || secret.sealed[0] != '\0';
    }
    // Set anew on each write, so it goes back to false when neither buffer holds a text. A kept
    // seal counts as a secret too.
    ini_.secretFile = anySealed;
    const int result = ini_.write(path, items_.data());
    wipeSealed();
    // After a failed write the old hash stays, so writeIfChanged() tries again as long as the
    // options differ from it.
    if (result == 0)
        written_ = fingerprint();
    return result;
}

// Renders the whole item table as text and hashes that, so a field of Options that has no item is
// not noticed as a change.
VelIniFile::Fingerprint VelIniFile::fingerprint() {
    bind();
    const bool trace = ini_.debug != 0;
    // Tracing is off while the text is made, as this pass only feeds the hash and saves nothing.
    ini_.debug = 0;
    for (Secret& secret : secrets_) {
        const char* plain = options().*secret.plain;
        // A kept seal stands in for a password that could not be opened. It stays the same between
        // saves, and a new password set over it changes the hash.
        copyText(secret.sealed, plain[0] ? plain : secret.kept.c_str());
    }
    std::string text = ini_.text(items_.data());
    wipeSealed();
    ini_.debug = trace;
    Fingerprint f{};
    crypto_generichash(f.data(), f.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    sodium_memzero(text.data(), text.size());
    return f;
}

// `written_` is set by a good write and not by load(), so the first call after loading writes even
// when no option changed. `written` says that a write was tried; the result says whether it
// worked, and is 0 when skipped.
int VelIniFile::writeIfChanged(const std::string& path, bool& written) {
    written = fingerprint() != written_;
    return written ? write(path) : 0;
}

} // namespace vel
