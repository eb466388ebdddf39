// The radio console's life, addresses, text entries, bootloader watch and tick.
#include "consoles/znet_console.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/clock.h"
#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "consoles/node_pick.h"
#include "firmware/xmodem.h"

namespace vel {
namespace {

// Saved addresses shorter than this count as absent in the options; an address typed into the
// window is not held to it.
constexpr std::size_t kMinEuiText = 8;
constexpr const char* kWelcome = "Welcome to VEL EMX Gateway Engineering console.";

// Trailing blanks are dropped so that callers can append their own text after the stamp with a
// single space.
std::string stamp() {
    std::string s = dateTimeStamp(dayFirstDates());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Reads digits from the left and stops at the first character that is not hexadecimal. "1A-2B"
// gives 1, then 1 * 16 + 10 = 26, and ends at the dash. Empty text gives 0; beyond 16 digits the
// leading ones are shifted out.
uint64_t hexValue(std::string_view text) {
    uint64_t v = 0;
    for (char c : text) {
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = (v << 4) | uint64_t(d);
    }
    return v;
}

// 0 means "nothing saved", both for text that is too short and for text that reads as zero, so
// callers can test the result directly.
uint64_t euiOption(const char* text) {
    return std::strlen(text) >= kMinEuiText ? hexValue(text) : 0;
}

// The error_code form keeps a failing file system query from throwing; a failure, a folder or an
// empty path all count as no file.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

// ebl_ gets this console as its view while the console is still being built: keys_, target_ and
// the other members declared after ebl_ are not initialised at that point. The sender is kept by
// reference and the view by pointer, so both must outlive their use here.
ZNetConsole::ZNetConsole(RadioCommandSender& sender, ZNetConsoleView& view, MsClock clock,
                         ZigbeeNodeList* nodes)
    : sender_(sender), view_(&view), clock_(std::move(clock)), ebl_(sender, *this, nodes) {
    keys_.assign(kNetworkKeys, std::string());
}

ZNetConsole::~ZNetConsole() = default;

// Extra keys are cut off and absent ones become empty texts, so keys_ keeps exactly kNetworkKeys
// entries and keyEntries() can index it without a check.
void ZNetConsole::setNetworkKeys(std::vector<std::string> keys) {
    keys.resize(kNetworkKeys);
    keys_ = std::move(keys);
}

// Entries are numbered from 0, so the first reads "[0] " followed by its key.
std::vector<std::string> ZNetConsole::keyEntries() const {
    std::vector<std::string> out;
    for (int i = 0; i < kNetworkKeys; ++i)
        out.push_back(strf("[%d] ", i) + keys_[size_t(i)]);
    return out;
}

// ---- Life ---------------------------------------------------------------------

void ZNetConsole::created() {
    for (RadioMemo m : {RadioMemo::UsbBoot, RadioMemo::UsbSet, RadioMemo::InvSet, RadioMemo::Clone})
        print(m, kWelcome);
    view_->setComboIndex("ComboBoxKey1", 0);
    view_->setComboIndex("ComboBox_ota_key", 0);
    view_->setShown("StaticText_rssi", false);
    view_->setShown("usb_pan_clock2", false);
    view_->showPage(0);
    toolbox_ = true; // so that the toggle below hides it
    toggleToolbox();
    print(RadioMemo::InvSet, "VEL USB radio settings");
}

void ZNetConsole::open() {
    const Options& o = options();
    // Taken before opened_ is set, because the later steps and the extensions still need to know
    // whether this is the first opening.
    const bool first = !opened_;
    if (first) {
        opened_ = true;
        VEL_DEBUG(true, "use_cnt = 0");
        if (std::strlen(o.euiPan) >= kMinEuiText) {
            usbEui_ = hexValue(o.euiPan);
            print(RadioMemo::UsbBoot, std::string("Last USB EUI ") + o.euiPan);
        }
        if (std::strlen(o.zigbeeEuiOta) >= kMinEuiText) {
            // The member, the updater and the window are set one by one here; setTarget() would
            // also write the address back into the options it was just read from.
            target_ = hexValue(o.zigbeeEuiOta);
            ebl_.setTarget(target_);
            showTarget();
            print(RadioMemo::OtaBoot, std::string("Last OTA EUI ") + o.zigbeeEuiOta);
        }
        if (const uint64_t c = euiOption(o.euiOtaClone)) {
            clone_ = c;
            view_->setText("clone_mac_edit", euiHexLower(c));
            print(RadioMemo::Clone, "Last OTA EUI " + euiHexLower(target_) + " serial " +
                                        std::to_string(uint32_t(clone_)));
        }
        if (const uint64_t r = euiOption(o.euiRouter)) {
            router_ = r;
            ebl_.setRouter(r);
        }
        // The files of the console's folder exist from the first opening on.
        const std::string line = stamp() + " Startup" + std::string(kLogEol);
        appendLog({"Log", "EM250"}, "VEL EMx Verbose.log", line);
    }
    view_->setChecked("CheckBox_usb_auto_reset", o.usbAutoReset != 0);
    view_->setChecked("CheckBox_xmodem_auto", o.usbXmodemAutoStart != 0);
    showFirmwarePaths(first);
    loadOtaImage();
    view_->setText("Button_set_baud", baudToggleCaption());
    // The extensions run after the saved addresses are restored and before the window appears, so
    // they can already read the target, router and clone addresses.
    for (ZNetConsoleExtension* e : extensions_)
        e->opened(first);
    view_->show();
    // Zero both switches the periodic telemetry focus on and starts its count; the first request
    // goes out right below instead of ten seconds later.
    focusTicks_ = 0;
    telemetryFocus();
}

// Does not hide the window itself: callers hide the view and then call this. The -1 makes
// secondTick() skip the focus count until open() sets it to 0 again.
void ZNetConsole::hidden() {
    focusTicks_ = -1;
}

// The edit fields are refreshed on each call, the memo lines are printed on the first opening
// alone, so reopening or a bootloader prompt does not repeat them.
void ZNetConsole::showFirmwarePaths(bool first) {
    const Options& o = options();
    view_->setText("Edit_firmware_pan", o.panFirmwarePath);
    view_->setText("Edit_firmware_ota", o.otaFirmwarePath);
    if (first) {
        print(RadioMemo::UsbBoot, std::string("( Last firmware file: ") + o.panFirmwarePath + " )");
        print(RadioMemo::OtaBoot, std::string("( Last firmware file: ") + o.otaFirmwarePath + " )");
    }
}

// A running update keeps the file it started with: the path is neither set nor loaded until a
// later opening finds the updater idle.
void ZNetConsole::loadOtaImage() {
    const std::string path = options().otaFirmwarePath;
    if (!fileExists(path) || ebl_.running())
        return;
    ebl_.setFirmwarePath(path);
    ebl_.loadFile(clock_());
}

// ---- Addresses ------------------------------------------------------------------

void ZNetConsole::showTarget() {
    view_->setText("Edit_mac", euiHex(target_));
    // The serial number is the low 32 bits of the address: 0x100000005 shows as serial 5.
    view_->setText("StaticText_serial", std::to_string(uint32_t(target_)));
    view_->setText("Edit_serial", std::to_string(uint32_t(target_)));
}

// size must be the full size of the option's character array. The callers' sizeof works because
// the options are arrays; with a pointer it would give the pointer's size.
void ZNetConsole::storeEui(char* option, std::size_t size, uint64_t eui) {
    copyText(option, size, euiHex(eui).c_str());
}

// Leaves Edit_mac alone, which showTarget() would overwrite under the user's typing. Half-typed
// text counts too: after "1A" the target is 26, and that is what gets stored.
void ZNetConsole::macEdited(std::string_view text) {
    target_ = hexValue(text);
    ebl_.setTarget(target_);
    view_->setText("StaticText_serial", std::to_string(uint32_t(target_)));
    view_->setText("Edit_serial", std::to_string(uint32_t(target_)));
    storeEui(options().zigbeeEuiOta, sizeof options().zigbeeEuiOta, target_);
}

void ZNetConsole::calculateMac(std::string_view serialText) {
    const uint32_t serial = serialFromText(std::string(serialText));
    target_ = inverterMacOf(serial).value();
    ebl_.setTarget(target_);
    say("Serial: " + std::string(serialText) + "  MAC: " + euiHex(target_));
    showTarget();
    storeEui(options().zigbeeEuiOta, sizeof options().zigbeeEuiOta, target_);
}

// A target has to reach four places: the member, the updater, the window and the options. Setting
// target_ alone would leave the updater on the old address.
void ZNetConsole::setTarget(uint64_t eui) {
    target_ = eui;
    ebl_.setTarget(eui);
    showTarget();
    storeEui(options().zigbeeEuiOta, sizeof options().zigbeeEuiOta, eui);
}

void ZNetConsole::setRouter(uint64_t eui) {
    router_ = eui;
    ebl_.setRouter(eui);
    view_->setText("repeater_mac_edit", euiHex(eui));
    // The caption takes routerText_ as it is now; a later setRouterText() does not redraw it.
    view_->setText("GroupBox_router",
                   "Router  SN:" + std::to_string(uint32_t(eui)) + "  " + routerText_);
    storeEui(options().euiRouter, sizeof options().euiRouter, eui);
}

void ZNetConsole::setCloneTarget(uint64_t eui) {
    clone_ = eui;
    view_->setText("clone_mac_edit", euiHexLower(eui));
    print(RadioMemo::Clone, "You have chosen " + euiHex(eui));
    storeEui(options().euiOtaClone, sizeof options().euiOtaClone, eui);
}

void ZNetConsole::swapRouter() {
    // The old target is saved first because setTarget() overwrites it. Both setters also store
    // their address, so the swap is kept in the options.
    const uint64_t t = target_;
    setTarget(router_);
    setRouter(t);
}

// ---- Console-wide controls --------------------------------------------------------

RadioMemo ZNetConsole::activeMemo() const {
    // Tested by index and ahead of the switch, since pageNumber_ still holds the previous page
    // while the clone page is shown.
    if (pageIndex_ == kClonePage)
        return RadioMemo::Clone;
    switch (pageNumber_) {
    case 2:
        return RadioMemo::UsbSet;
    case 3:
        return RadioMemo::OtaBoot;
    case 4:
        return RadioMemo::InvSet;
    default:
        return RadioMemo::UsbBoot;
    }
}

// Indexes 0 to 3 become page numbers 1 to 4, so index 2 is page 3 and say() then writes to the
// OtaBoot memo.
void ZNetConsole::pageChanged(int index) {
    pageIndex_ = index;
    // The clone page keeps the number of the page before it.
    if (index >= 0 && index < kClonePage)
        pageNumber_ = index + 1;
}

void ZNetConsole::targetReset() {
    constexpr uint8_t kReset = znet::kEm250Reset;
    sender_.sendZNet(target_, kReset, 0, 0, 0, nullptr, 0, true);
    say("EMXX OTA reset target SN: " + std::to_string(uint32_t(target_)));
}

void ZNetConsole::pic24Console() {
    view_->hide();
    hidden();
    if (host_)
        host_->showInverterConsole();
}

void ZNetConsole::okClick() {
    print(RadioMemo::UsbBoot, "OK");
    view_->hide();
    hidden();
}

void ZNetConsole::cancelClick() {
    print(RadioMemo::UsbBoot, "Cancel");
    view_->hide();
    hidden();
}

// ---- Text entries -----------------------------------------------------------------

void ZNetConsole::clearWatch() {
    // Clearing both counters also lets go of the port speed, unless a delayed baud change is still
    // pending (see holdsPortSpeed).
    menuDetected_ = 0;
    bootTimer_ = 0;
}

void ZNetConsole::bootloaderText(int mode, std::string_view text) {
    // Mode 0 means the bootloader is no longer talking and ends the watch; any other mode counts
    // as menu output.
    if (mode == 0) {
        clearWatch();
        return;
    }
    bootloaderMenu(mode, text);
}

// Calls bootloaderMenu() directly, since mode 0 through bootloaderText() would clear the watch
// instead of counting the menu. With mode 0 the banner may appear, but the text itself is not
// printed.
void ZNetConsole::blReply(std::string_view text) {
    if (text.find("USB Bootloader") != std::string_view::npos)
        bootloaderMenu(0, text);
}

void ZNetConsole::bootloaderMenu(int mode, std::string_view text) {
    // The banner and the auto start belong to the first menu text; later ones just raise the count
    // until clearWatch() resets it.
    if (menuDetected_++ == 0) {
        print(RadioMemo::UsbBoot, "");
        print(RadioMemo::UsbBoot, "************ ATTENTION *****************");
        print(RadioMemo::UsbBoot, "EMxxx bootloader menu has been detected.");
        print(RadioMemo::UsbBoot, "Target EMxxx is in the bootloader mode.");
        print(RadioMemo::UsbBoot, "***************************************");
        print(RadioMemo::UsbBoot, "");
        // A running boot timer shows that this console asked for the bootloader; a menu that
        // appears unasked does not start an upload.
        if (options().usbXmodemAutoStart != 0 && view_->visible() && bootTimer_ != 0) {
            print(RadioMemo::UsbBoot, "Auto start xmodem");
            startXModem();
        }
    }
    // Compared with the character '1' (49), not the number 1; in other modes the text is not
    // printed.
    if (mode != '1')
        return;
    print(RadioMemo::UsbBoot, text);
    if (text.find("BL >") != std::string_view::npos) {
        print(RadioMemo::UsbBoot, "");
        showFirmwarePaths(false);
    }
}

void ZNetConsole::bootTick() {
    if (bootTimer_ == 0)
        return;
    // The menu has answered, so the requests stop. menuDetected_ stays set and keeps holding the
    // port speed for the upload.
    if (menuDetected_ != 0) {
        bootTimer_ = 0;
        return;
    }
    // The bootloader talks at 115,200 baud; the console owns the speed while
    // it waits (holdsPortSpeed), so the once-a-second pass does not undo this.
    if (sender_.portOpen() && sender_.portBaud() != 115200)
        sender_.setPortBaud(115200);
    ++bootTimer_;
    const uint8_t lf = 0x0A;
    // One line feed goes out on each waiting tick, the one that gives up included.
    sender_.writeRaw(&lf, 1);
    // Counting from 1, the ticks that reach 2 and 3 are silent, 4 to 10 print the timer, and 10
    // exceeds the limit of 9 and ends the wait.
    if (bootTimer_ > kBootRequestQuiet)
        print(RadioMemo::UsbBoot, "Bootloader request timer=" + std::to_string(bootTimer_));
    if (bootTimer_ > kBootRequestTimeout) {
        print(RadioMemo::UsbBoot, "Bootloader request timeout");
        bootTimer_ = 0;
    }
}

bool ZNetConsole::holdsPortSpeed() const {
    // From the bootloader request until the radio runs its application again
    // (PAN traffic or a boot report end the watch).
    return bootTimer_ != 0 || menuDetected_ != 0 || baudSwitchAt_ != 0;
}

// Replies without '=' are dropped. The rest are sorted by the words they contain, boot reports
// first.
void ZNetConsole::atReply(std::string_view t) {
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view v = t.substr(eq + 1);
    const auto has = [&](std::string_view s) { return t.find(s) != std::string_view::npos; };
    if (has("BOOT") || has("PANBOOT")) {
        // Stored before bootNotice(), which prints this version in its banner.
        radioVersion_ = v;
        sender_.coordinatorBooted();
        bootNotice(0);
        return;
    }
    if (has("GET RADIO CHAN=") || has("SET RADIO CHAN=") || has("SET RADIO CHAN") ||
        has("GET RADIO CHAN")) {
        // Channel replies go to the OTA page's memo whichever page is showing.
        print(RadioMemo::OtaBoot, "Reply: " + std::string(t));
        return;
    }
    if (has("DISSOLVE NET"))
        say("Reply: " + std::string(t));
    else if (has("SECS="))
        say("[DEBUG]: " + std::string(t));
    else
        say("INFO: " + std::string(t));
}

void ZNetConsole::eblText(std::string_view text) {
    if (view_->visible())
        say("[PAN] " + std::string(text));
}

void ZNetConsole::diagnosticText(std::string_view t) {
    if (t.find("PAN") != std::string_view::npos) {
        // Drops the first three characters, so "PAN ok" becomes " ok". The log file is written
        // even while the window is hidden; the memo is not.
        const std::string_view rest = t.size() > 3 ? t.substr(3) : std::string_view{};
        if (usbLog_)
            appendLog({"Log", "EM250"}, "Debug PAN.log", std::string(rest) + std::string(kLogEol));
        if (view_->visible())
            say(rest);
        return;
    }
    if (view_->visible())
        say(t);
}

// Nothing happens while the window is hidden, and that includes ending the bootloader watch and
// learning the USB radio's address.
void ZNetConsole::bootNotice(int code) {
    if (!view_->visible())
        return;
    if (code == 0) {
        const RadioMemo m = RadioMemo::UsbBoot;
        print(m, "");
        print(m, std::string(32, '*'));
        print(m, "  ATTENTION  " + stamp());
        print(m, std::string(32, '*'));
        print(m, "");
        print(m, stamp());
        print(m, "EMxxx USB Gateway firmware ver " + radioVersion_ + " is started, up running OK.");
        print(m, "");
        // The radio runs its application again, so the watch ends and the port speed is released.
        clearWatch();
        debugRefresh();
        return;
    }
    // Fills in the address only while none is known; a saved one, or one given by setPanEui(),
    // stays.
    if (code == 50 && usbEui_ == 0) {
        usbEui_ = sender_.coordinatorEui();
        print(RadioMemo::UsbBoot, "USB Gateway EUI MAC address received from EMxxx.");
        print(RadioMemo::UsbBoot,
              "Gateway MAC Address   Hex:" + euiHex(usbEui_) + "  Dec:" + std::to_string(usbEui_));
    }
}

void ZNetConsole::setPanEui(uint64_t eui) {
    usbEui_ = eui;
}

void ZNetConsole::em250VidPacket(const uint8_t* payload, int length) {
    for (ZNetConsoleExtension* e : extensions_)
        e->em250VidPacket(payload, length);
}

void ZNetConsole::inverterVidReply(uint32_t serial, uint8_t vid, std::string_view value) {
    for (ZNetConsoleExtension* e : extensions_)
        e->inverterVidReply(serial, vid, value);
}

bool ZNetConsole::wantsTick() const {
    return baudSwitchAt_ != 0 || transferBusy();
}

// Covers the console's own radio update and any extension's transfer; one busy extension is
// enough.
bool ZNetConsole::transferBusy() const {
    if (ebl_.running())
        return true;
    for (const ZNetConsoleExtension* e : extensions_)
        if (e->busy())
            return true;
    return false;
}

void ZNetConsole::xmodemResult(int state) {
    const RadioMemo m = RadioMemo::UsbBoot;
    print(m, stamp());
    print(m, std::string("USB XModem result=") + xmodemStateName(state));
    // 4 is the one successful result; every other state is reported as a failed transfer.
    if (state == 4) {
        if (host_)
            host_->hideXModemWindow();
        view_->playClick();
        print(m, "************ ATTENTION ***************");
        print(m, "USB BOOTLOAD SUCCESS ON " + stamp());
        print(m, "Xmodem transfer finshed OK.");
        print(m, "The target EMxxx firmware was updated.");
        print(m, "***************************************");
        if (options().usbAutoReset != 0) {
            print(m, "Sending ('2' + 'CR') to target.");
            // Two bytes, '2' and the carriage return; the literal's closing zero is not sent.
            sender_.writeRaw(reinterpret_cast<const uint8_t*>("2\r"), 2);
        }
        return;
    }
    print(m, "");
    print(m, "Error: xmodem file transfer failed.");
    print(m, "");
}

// ---- Time -----------------------------------------------------------------------

void ZNetConsole::poll() {
    if (baudSwitchAt_ != 0 && clock_() >= baudSwitchAt_) {
        // Zero means no change is pending, so clearing it makes the switch happen once. The
        // caption is redone after the change because it depends on the port's current speed.
        baudSwitchAt_ = 0;
        setBaudNow(baudSwitchTo_, true);
        view_->setText("Button_set_baud", baudToggleCaption());
    }
}

void ZNetConsole::telemetryFocus() {
    const uint32_t serial = uint32_t(target_);
    const uint32_t other = host_ ? host_->inverterConsoleSerial() : 0;
    // Without a host the other serial is 0. A serial of exactly 1000000 is still refused, as is an
    // unset target, and nothing is sent for the unit the inverter console is working on.
    if (serial <= kMinFocusSerial || serial == other)
        return;
    sender_.sendZNet(target_, znet::kTelemetryFocus, 0, 0, 0, nullptr, 0, true);
    VEL_DEBUG(true, "ZNet telem focus: %u timer:%d", unsigned(serial), focusTicks_);
}

void ZNetConsole::secondTick() {
    ++ticks_;
    const uint64_t now = clock_();
    // Equality with 2 makes this a one-time step, on the second tick after construction.
    if (ticks_ == 2 && options().cfgCloneDebug != 0) {
        view_->showPage(kClonePage);
        // Records the page before open() and the print below, so that activeMemo() picks the clone
        // memo.
        pageChanged(kClonePage);
        open();
        print(RadioMemo::Clone, strf("EBL blocks: %u", unsigned(ebl_.file().blockCount)));
    }
    bootTick();
    for (ZNetConsoleExtension* e : extensions_)
        e->secondTick();
    ebl_.secondTick(now);
    if (focusTicks_ >= 0 && view_->visible()) {
        // From 0 the tenth visible tick reaches the limit, sends the request and starts over. A
        // window that is invisible without hidden() being called pauses the count rather than
        // resetting it.
        if (++focusTicks_ >= kFocusEverySeconds) {
            focusTicks_ = 0;
            telemetryFocus();
        }
    }
}

// ---- EblView ----------------------------------------------------------------------

void ZNetConsole::pageLine(std::string_view text) {
    print(RadioMemo::OtaBoot, text);
}

void ZNetConsole::runLine(std::string_view text) {
    print(RadioMemo::EblRun, text);
}

void ZNetConsole::progress(int percent, std::string_view percentText,
                           std::string_view elapsedText) {
    // Zero percent stands for "no progress to show": all four controls are hidden and their texts
    // left as they were.
    const bool shown = percent != 0;
    for (const char* c : {"ebl_ota_progressbar", "ebl_pcent_text", "ebl_elapsed", "ebl_dash2"})
        view_->setShown(c, shown);
    if (!shown)
        return;
    view_->setProgress("ebl_ota_progressbar", percent);
    view_->setText("ebl_pcent_text", percentText);
    view_->setText("ebl_elapsed", elapsedText);
}

void ZNetConsole::signal(bool visible, int value) {
    view_->setShown("ota_ebl_rsi", visible);
    if (visible)
        view_->setText("ota_ebl_rsi", std::to_string(value));
}

void ZNetConsole::doneCount(int count) {
    view_->setText("ebl_done_count", std::to_string(count));
}

void ZNetConsole::autoLabels(std::string_view rss, std::string_view version) {
    view_->setText("text_auto_ebl_rss", rss);
    view_->setText("text_auto_ebl_ver", version);
}

void ZNetConsole::targetChanged(uint64_t eui) {
    // The updater reports its own change of target here, so it is not told again. The options are
    // not written either: the saved address stays the last one chosen in the console.
    target_ = eui;
    showTarget();
}

} // namespace vel
