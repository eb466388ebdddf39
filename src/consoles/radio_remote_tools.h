#pragma once
// The radio console's tools for one remote EM250 radio (the target): its
// options and those of its PIC24, pings, version queries, network keys and
// resets; the router (proxy) tools and the radio command buttons of the
// bootloader page; and the displays of what the radios answer (keep-alive
// dashboard, ping reply, radio variables, PIC24 firmware text). The console
// owns the addresses and hands them in; the form binds its controls to the
// methods here. Time comes in as milliseconds through the once-a-second tick.
#include <cstdint>
#include <string>
#include <string_view>

#include "consoles/remote_command_sender.h"

namespace vel {

class ZigbeeNodeList;

enum class RemoteMemo {
    Active,   // the memo of the page on show
    Settings, // Memo_inv_set
};

class RemoteToolsView {
  public:
    virtual ~RemoteToolsView() = default;
    virtual void line(RemoteMemo memo, std::string_view text) = 0;
    // The large signal number: shown with a new value, or hidden.
    virtual void rssi(bool /*visible*/, int /*value*/) {}
    virtual void beep(int /*hz*/, int /*ms*/) {}
    virtual void em250FirmwareText(std::string_view /*text*/) {}
    virtual void p24FirmwareText(std::string_view /*text*/) {}
    // The interval edit's text and its group's caption.
    virtual void reportInterval(std::string_view /*edit*/, std::string_view /*caption*/) {}
    // The remote radio's dashboard line, shown on the three remote pages.
    virtual void dashboard(std::string_view /*text*/) {}
    // The caption of the group "Router".
    virtual void routerCaption(std::string_view /*text*/) {}
    virtual void geoMuteCaption(std::string_view /*text*/) {}
    // The target and router swapped places.
    virtual void addressesSwapped() {}
};

// The console's addresses as the tools see them.
struct RemoteAddresses {
    uint64_t target = 0;
    uint64_t router = 0;
    bool routerOn = false; // the router group's "ON"
};

class RadioRemoteTools {
  public:
    static constexpr uint64_t kBroadcastEui = ~uint64_t(0);
    static constexpr int kP24QuerySeconds = 6;
    // The signal number hides this many ticks after it was last shown.
    static constexpr int kRssiShowTicks = 10;
    static constexpr int kMinReportSeconds = 4;
    // The interval travels as one byte.
    static constexpr int kMaxReportSeconds = 255;
    static constexpr std::size_t kKeyLength = 16;
    static constexpr int kPingBeepFactorHz = 35;
    static constexpr int kPingBeepMs = 200;

    // Radio variables read by number.
    static constexpr uint16_t kVidSwVersion = 7;
    static constexpr uint16_t kVidReportInterval = 257;
    static constexpr int kVidPacketBytes = 18;

    RadioRemoteTools(RemoteCommandSender& sender, RemoteToolsView& view,
                     ZigbeeNodeList* nodes = nullptr);
    // The form's display, built after the tools it binds to.
    void setView(RemoteToolsView& view) { view_ = &view; }

    RemoteAddresses addresses;

    // ---- Page "OTA EM250 Settings" ---------------------------------------------
    void toggleMacFilter();
    void toggleVelDebug();
    void otaDebugToggle();
    void otaPing();
    void geoPing();
    void toggleGeoMute();
    void unicastPing();
    void broadcastPing();
    void p24Bootload();
    void em250Reset();
    void p24Lockup();
    void p24Reset();
    void setUnicastTelem(int index);
    void readUnicastTelem();
    void setRouterMode(int index);
    void readRouterMode();
    void readReportInterval();
    // The edit's text in seconds; false (nothing sent) when it does not fit.
    bool writeReportInterval(std::string_view editText);
    void readKey();
    // Entry number and its key text; false (nothing sent) for a key that is
    // not exactly 16 characters.
    bool writeKey(int entry, std::string_view key, bool broadcast);
    void setBaud(int index);
    void readBaud();
    void queryEm250Firmware();
    void queryP24Firmware(bool broadcast);
    void setTelemInterval(int index);
    void readTelemInterval();
    void broadcastTelemInterval(int index);
    void setRfPower(int index);
    void readRfPower();
    void setP24Wdt(int index);
    void queryP24Wdt();
    void telemPingEbl();
    void telemPingUnicast();
    // The page's OTA debug boxes: code 1, 3 to 14 and the box's state.
    void otaDebugSwitch(int code, bool on);

    // ---- Router tools and radio commands of the bootloader page ------------------
    void proxyPing();
    void proxyQuery();
    void routerReset();
    void routerVersion();
    void swapAddresses();
    void routerDebug();
    void routerReport();
    void targetReport();
    void bootloadOld(); // also "Bootload New" of the clone page
    void bl1();
    void bl2();
    void test();
    void autoUp();
    void autoDown();

    // ---- Replies ---------------------------------------------------------------------
    // Keep-alive (cm1 26) of the router or another radio.
    void keepAlive(const ZNetPacket& p);
    // Ping reply (cm1 27), par1 the "tm" flag.
    void pingReply(const ZNetPacket& p);
    // An 18-byte radio variable packet.
    void vidPacket(const uint8_t* payload, int length);
    // An inverter's variable reply; only the PIC24 firmware query takes it.
    void inverterVidReply(uint32_t serial, uint8_t vid, std::string_view text);
    void secondTick();

    // ---- State -------------------------------------------------------------------------
    bool macFilter() const { return macFilter_; }
    void setMacFilter(bool on) { macFilter_ = on; }
    bool rawPrint() const { return rawPrint_; }
    void setRawPrint(bool on) { rawPrint_ = on; }
    bool beepMuted() const { return beepMute_; }
    void setBeepMuted(bool on) { beepMute_ = on; }
    uint8_t stepCode() const { return stepCode_; }
    int p24Countdown() const { return p24Countdown_; }
    const std::string& routerText() const { return routerText_; }
    // Replies are taken only while the console is enabled.
    void setEnabled(bool on) { enabled_ = on; }

  private:
    void say(std::string_view text) const;
    void frame(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, bool unicast,
               const uint8_t* data = nullptr, int length = 0);
    void toTarget(uint8_t cm1, uint8_t cm2, uint16_t par1, bool unicast) {
        frame(addresses.target, cm1, cm2, par1, unicast);
    }
    void radioCommand(uint64_t eui, uint16_t code, const uint8_t* data = nullptr, int length = 0);
    void stepCommand();
    void showPing(int r, bool tm, uint32_t serial);
    std::string targetSerial() const;
    std::string routerSerial() const;

    RemoteCommandSender& sender_;
    RemoteToolsView* view_;
    ZigbeeNodeList* nodes_;
    bool enabled_ = true;
    bool macFilter_ = true;
    bool rawPrint_ = false;
    bool beepMute_ = false;
    uint8_t stepCode_ = 0;
    int p24Countdown_ = 0;
    int rssiCounter_ = 0;
    int lastRssi_ = -1;
    std::string routerText_;
};

} // namespace vel
