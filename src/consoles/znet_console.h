#pragma once
// The radio engineering console's logic, without a window: the addresses it
// works on (target, USB radio, router, clone target), its memos, the entries
// the PAN server calls for what the USB radio says, the bootloader watch,
// the frame dispatch, the "USB Bootloader" and "USB Settings" pages, the
// radio firmware update it hosts, and the once-a-second tick. The remote
// radio tools plug in as extensions (ZNetConsoleExtension): they see the
// frames addressed to the target, the radio VID replies and the tick.
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "consoles/znet_console_io.h"
#include "firmware/ebl_update.h"
#include "pan/pan_links.h"

namespace vel {

class ZNetConsole;

// One box of the USB radio's " Debug Options": frame 2 with its code and the
// box's state. label "" prints nothing.
struct UsbDebugSwitch {
    int code;
    const char* control;
    const char* caption;
    const char* label;
};
std::span<const UsbDebugSwitch> usbDebugSwitches();

// A set of tools of the console that live in their own files. Every hook
// has a do-nothing default.
class ZNetConsoleExtension {
  public:
    virtual ~ZNetConsoleExtension() = default;
    // A frame from the router radio while the router is switched on; true
    // when it was handled.
    virtual bool routerFrame(const ZNetPacket& /*p*/) { return false; }
    // A frame that passed the MAC filter and is not PIC24 upgrade traffic;
    // true when it was handled (the console's own texts are then skipped).
    virtual bool targetFrame(const ZNetPacket& /*p*/) { return false; }
    // Any frame, before the MAC filter; true when it was handled.
    virtual bool anyFrame(const ZNetPacket& /*p*/) { return false; }
    virtual void em250VidPacket(const uint8_t* /*payload*/, int /*length*/) {}
    virtual void inverterVidReply(uint32_t /*serial*/, uint8_t /*vid*/,
                                  std::string_view /*value*/) {}
    // Opening steps: first is set the first time the console is shown.
    virtual void opened(bool /*first*/) {}
    virtual void secondTick() {}
    // A transfer that version reads must not disturb.
    virtual bool busy() const { return false; }
};

class ZNetConsole : public RadioConsoleLink, private EblView, private LineSink {
  public:
    static constexpr const char* kCaption = "EM250 Gateway Enginerring Console";
    static constexpr uint64_t kBroadcastEui = ~uint64_t(0);
    static constexpr uint64_t kMulticastEui = 0;
    static constexpr int kPages = 5;
    static constexpr int kClonePage = 4;
    static constexpr int kBootRequestTimeout = 9; // seconds; the tenth gives up
    static constexpr int kBootRequestQuiet = 3;   // seconds before the timer is printed
    static constexpr uint64_t kBaudSwitchDelayMs = 100;
    static constexpr int kFocusEverySeconds = 10;
    static constexpr uint32_t kMinFocusSerial = 1000000;
    static constexpr int kNetworkKeys = 5;
    static constexpr std::size_t kKeyLength = 16;
    static constexpr int kUsbBaudRates[5] = {19200, 115200, 230400, 460800, 921600};

    using MsClock = std::function<uint64_t()>;

    ZNetConsole(RadioCommandSender& sender, ZNetConsoleView& view, MsClock clock,
                ZigbeeNodeList* nodes = nullptr);
    ~ZNetConsole() override;

    void setView(ZNetConsoleView& view) { view_ = &view; }
    void setHost(ZNetConsoleHost* host) { host_ = host; }
    void addExtension(ZNetConsoleExtension& ext) { extensions_.push_back(&ext); }
    // The five network key texts of the installation, in entry order.
    void setNetworkKeys(std::vector<std::string> keys);
    const std::vector<std::string>& networkKeys() const { return keys_; }
    // "[n] " + key n: the entries of both key lists.
    std::vector<std::string> keyEntries() const;

    // ---- Life --------------------------------------------------------------
    // The creation steps that write to the window (banners, first page).
    void created();
    // The menu item or "Start USB bootloader": the opening steps; the view
    // is shown after them.
    void open();
    bool opened() const { return opened_; }
    // The window was hidden (telemetry focus stops).
    void hidden();

    // ---- Addresses ---------------------------------------------------------
    uint64_t targetEui() const { return target_; }
    uint64_t usbEui() const { return usbEui_; }
    uint64_t routerEui() const { return router_; }
    uint64_t cloneEui() const { return clone_; }
    // Typing in Edit_mac: the text read as a hexadecimal MAC.
    void macEdited(std::string_view text);
    // "Calculate MAC": the serial number at the start of the text.
    void calculateMac(std::string_view serialText);
    // The node list picker's choice (or the inverter console's hand-over).
    void setTarget(uint64_t eui);
    void setRouter(uint64_t eui);
    void setCloneTarget(uint64_t eui);
    // The router group's "ON" box.
    void setRouterOn(bool on) { routerOn_ = on; }
    bool routerOn() const { return routerOn_; }
    // "SWAP": target and router change places.
    void swapRouter();

    // ---- Console-wide controls ----------------------------------------------
    void targetReset();
    void setMacFilter(bool on) { macFilter_ = on; }
    bool macFilter() const { return macFilter_; }
    void setRawPrint(bool on) { rawPrint_ = on; }
    bool rawPrint() const { return rawPrint_; }
    void setBeepMute(bool on) { beepMute_ = on; }
    bool beepMute() const { return beepMute_; }
    void setSound(bool on) { sound_ = on; }
    void pic24Console();
    void okClick();
    void cancelClick();
    // The visible page index (0..4).
    void pageChanged(int index);
    int pageNumber() const { return pageNumber_; }
    RadioMemo activeMemo() const;
    void say(std::string_view text) { view_->memoLine(activeMemo(), text); }
    void print(RadioMemo memo, std::string_view text) { view_->memoLine(memo, text); }

    // ---- Page "USB Bootloader" ----------------------------------------------
    // The firmware file dialogs' choices ("" cancelled).
    void setUsbFirmware(const std::string& path);
    void setOtaFirmware(const std::string& path);
    void startUsbBootloader();
    void startXModem();
    void resetTarget2();
    void getVersion3();
    void toggleBaud();
    void setUsbAutoReset(bool on);
    void setXModemAutoStart(bool on);
    void setP24Mode(bool on) { p24Mode_ = on; }
    void toggleToolbox();
    void usbReset();
    void abortCtrlC();
    void sendAtCr();
    void send3CrLf();
    void sendAtBload();
    // The caption of the baud toggle for the port's speed now.
    std::string baudToggleCaption() const;

    // ---- Page "USB Settings" ------------------------------------------------
    void advertiseClicked(bool on);
    void advertiseRead();
    void advertiseWrite(bool on);
    // Channel list: 0 "UNLOCKED", i = channel i + 10.
    void channelLock(int index);
    void channelRead();
    void usbBaud(int index);
    void txPower(int index);
    void queryNeighborRead();
    void queryNeighborWrite(bool on);
    void keyRead();
    // Refused (false, and said) unless the entry's key is exactly 16 characters.
    bool keyWrite(int entry);
    void masterSwitch();
    // A box of " Debug Options" by its code.
    void debugSwitch(int code, bool on);
    void unicastMode(int index);
    void printBinding();
    void leaveNetwork();
    void usbLogFile(bool on, bool hexDumpOn);
    void setRadioPackets(bool on) { radioPackets_ = on; }
    void debugRefresh();
    uint8_t debugBits() const;

    // ---- RadioConsoleLink ---------------------------------------------------
    void bootloaderText(int mode, std::string_view text) override;
    void atReply(std::string_view text) override;
    void blReply(std::string_view text) override;
    void eblText(std::string_view text) override;
    void diagnosticText(std::string_view text) override;
    void setFirmwareVersionText(std::string_view text) override { radioVersion_ = text; }
    void znetPacket(const uint8_t* payload, int length) override;
    bool waitingForBootloaderOutput() const override { return bootTimer_ != 0; }
    void em250VidPacket(const uint8_t* payload, int length) override;
    void inverterVidReply(uint32_t serial, uint8_t vid, std::string_view value) override;
    void bootNotice(int code) override;
    void setPanEui(uint64_t eui) override;
    bool transferBusy() const override;
    bool wantsTick() const override;
    bool holdsPortSpeed() const override;
    void secondTick() override;

    // The XModem upload's result (Idle .. SentOk as numbers 0 .. 4).
    void xmodemResult(int state);
    // From the poll step: the delayed speed change of the baud toggle.
    void poll();

    // ---- State for tests and the window ---------------------------------------
    int bootRequestTimer() const { return bootTimer_; }
    int menuDetected() const { return menuDetected_; }
    const std::string& radioVersion() const { return radioVersion_; }
    const std::string& routerText() const { return routerText_; }
    void setRouterText(std::string text) { routerText_ = std::move(text); }
    int channelAcks() const { return channelAcks_; }
    EblUpdate& ebl() { return ebl_; }
    RadioCommandSender& sender() { return sender_; }
    ZNetConsoleView& view() { return *view_; }
    uint64_t nowMs() const { return clock_(); }
    bool debugSwitchOn(int code) const;

  private:
    // EblView
    void pageLine(std::string_view text) override;
    void runLine(std::string_view text) override;
    void targetChanged(uint64_t eui) override;
    void progress(int percent, std::string_view percentText, std::string_view elapsedText) override;
    void signal(bool visible, int value) override;
    void doneCount(int count) override;
    void autoLabels(std::string_view rss, std::string_view version) override;
    void playClick() override { view_->playClick(); }
    // The XModem upload's texts: the bootloader page's memo.
    void writeLine(std::string_view line) override { print(RadioMemo::UsbBoot, line); }

    void showTarget();
    void storeEui(char* option, std::size_t size, uint64_t eui);
    void showFirmwarePaths(bool first);
    void loadOtaImage();
    void bootloaderMenu(int mode, std::string_view text);
    void bootTick();
    void clearWatch();
    void usb(uint8_t cm1, uint8_t cm2, uint16_t par1, const uint8_t* data = nullptr, int n = 0);
    void setBaudNow(int baud, bool configured);
    void rawWrite(std::string_view bytes, RadioMemo memo, bool needsOpenPort);

    // Frame dispatch (znet_console_frames.cpp).
    bool usbFrame(const ZNetPacket& p);
    void clockReport(const ZNetPacket& p);
    void joinReport(const ZNetPacket& p);
    void targetFrame(const ZNetPacket& p);
    int keyEntry(std::string_view key) const;
    void telemetryFocus();

    RadioCommandSender& sender_;
    ZNetConsoleView* view_;
    MsClock clock_;
    ZNetConsoleHost* host_ = nullptr;
    std::vector<ZNetConsoleExtension*> extensions_;
    EblUpdate ebl_;
    std::vector<std::string> keys_;

    uint64_t target_ = 0;
    uint64_t usbEui_ = 0;
    uint64_t router_ = 0;
    uint64_t clone_ = 0;
    bool routerOn_ = false;
    bool opened_ = false;
    int pageIndex_ = 0;
    int pageNumber_ = 1;
    bool macFilter_ = true;
    bool rawPrint_ = false;
    bool beepMute_ = false;
    bool sound_ = false;
    bool p24Mode_ = false;
    bool toolbox_ = false;
    bool radioPackets_ = false;
    bool usbLog_ = false;
    std::array<bool, 64> debug_{};

    int menuDetected_ = 0;
    int bootTimer_ = 0;
    std::string radioVersion_;
    std::string routerText_;
    int channelAcks_ = 0;
    int masterState_ = -1;
    uint32_t lastRunSecs_ = 0;
    bool clockSeen_ = false;
    uint64_t baudSwitchAt_ = 0; // the toggle's delayed change (0 none)
    int baudSwitchTo_ = 0;
    int focusTicks_ = -1; // -1: not focusing
    int ticks_ = 0;
};

} // namespace vel
