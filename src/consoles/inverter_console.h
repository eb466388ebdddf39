#pragma once
// The inverter engineering console's logic, without a window: reads and
// writes of an inverter's settings by VID, the read and write sequences with
// their retries, the tuning chain, the PIC24 command line and tool buttons,
// the keep-alive dashboards, telemetry focus, router tools, and the PIC24
// over-the-air upgrade engine it hosts. Driven by the PAN server's replies
// and frames and by time; everything it sends goes through an injected
// sender, everything it shows through an injected view. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "consoles/vid_catalogue.h"
#include "firmware/pic24_upgrade.h"
#include "firmware/znet_packet.h"
#include "inverter/inverter_mac.h"
#include "pan/pan_links.h"

namespace vel {

class TInverterRecord;

// What the console asks of the PAN server.
class InverterCommandSender : public ZNetSender {
  public:
    virtual void readVid(const InverterMac& mac, uint8_t vid) = 0;
    virtual void writeVid(const InverterMac& mac, uint8_t vid, std::string_view text) = 0;
    // Inverter command (class 'c') with a value byte and no data.
    virtual void runCommand(const InverterMac& mac, uint16_t code, uint8_t value) = 0;
};

// The memos of the console: the first seven are the memos of the pages of
// the same index (page 5's memo is the PIC24 console output).
enum class ConsoleMemo {
    Name = 0,
    Geo = 1,
    Tuning = 2,
    Lifetime = 3,
    Pic24 = 4,
    P24cout = 5,
    Settings = 6,
    Pwm,
    Mppt,
    MpptAuto,
    MpptRamp,
};

// The window as the logic sees it. Controls are named by their objectName.
class InverterConsoleView {
  public:
    virtual ~InverterConsoleView() = default;
    virtual void memoLine(ConsoleMemo memo, std::string_view text) = 0;
    virtual void clearMemo(ConsoleMemo memo) = 0;
    virtual std::vector<std::string> memoLines(ConsoleMemo memo) = 0;
    // The page shown (0..6).
    virtual int activePage() const = 0;
    virtual bool visible() const { return true; }
    virtual void setText(std::string_view /*control*/, std::string_view /*text*/) {}
    virtual void setComboIndex(std::string_view /*control*/, int /*index*/) {}
    virtual void setShown(std::string_view /*control*/, bool /*shown*/) {}
    virtual void setColour(std::string_view /*control*/, bool /*good*/) {}
    // The progress bar of a sequence's page (1 Geo, 2 Tuning, 3 Lifetime).
    virtual void setSequenceProgress(int /*page*/, int /*value*/, bool /*shown*/) {}
    virtual void setCaption(std::string_view /*caption*/) {}
    virtual void otaProgress(bool /*visible*/, int /*percent*/, std::string_view /*status*/) {}
    virtual void playClick() {}
    virtual void beep(int /*hz*/, int /*ms*/) {}
};

// Milliseconds of the steady clock: the console's time outside tests.
uint64_t steadyMilliseconds();

// A view that shows nothing: the console runs without its window (headless,
// or before the window exists).
class SilentConsoleView : public InverterConsoleView {
  public:
    void memoLine(ConsoleMemo, std::string_view) override {}
    void clearMemo(ConsoleMemo) override {}
    std::vector<std::string> memoLines(ConsoleMemo) override { return {}; }
    int activePage() const override { return 0; }
    bool visible() const override { return false; }
};

// One button of the PIC24 console page that sends a ZNet command.
struct ConsoleFrameButton {
    const char* caption;
    uint8_t cm1, cm2;
    uint16_t par1, par2;
    bool unicast;
    const char* memoText; // printed first ("" none)
};
std::span<const ConsoleFrameButton> consoleFrameButtons();

// One button that makes a remote call (command 71).
struct ConsoleCallButton {
    const char* caption;
    uint8_t call;
    uint16_t par1, par2;
    const char* data;     // "" none
    const char* memoText; // "" none
};
std::span<const ConsoleCallButton> consoleCallButtons();

class InverterConsole : public InverterConsoleLink, private Pic24View {
  public:
    static constexpr int kRetryAfterSeconds = 6;
    static constexpr int kMaxRetries = 4;
    static constexpr int kRssiHideSeconds = 12;
    static constexpr int kFocusEverySeconds = 10;
    static constexpr uint8_t kKeepAliveBytes = 58; // offsets up to 57 are read
    static constexpr int kMaxCliText = 64;

    struct Sequencer {
        bool active = false;
        int page = 0;
        uint8_t vid = 0;
        int retries = 0;
        int seconds = 0;
        bool secondPass = false;
        void clear() { *this = Sequencer{}; }
    };

    using MsClock = std::function<uint64_t()>;
    using RecordLookup = std::function<TInverterRecord*(uint32_t serial)>;

    InverterConsole(InverterCommandSender& sender, InverterConsoleView& view, MsClock clock,
                    RecordLookup records = {});
    // The window, once it exists (the console runs without one until then).
    void setView(InverterConsoleView& view) { view_ = &view; }

    // ---- Target ------------------------------------------------------------
    // Opened for an inverter of the list: target, caption and Name page.
    void openFor(const InverterMac& mac);
    // "Set MAC" with the node picked in the node list; refused while an
    // upgrade needs the target.
    bool setTargetMac(uint64_t eui);
    const InverterMac& target() const { return target_; }
    uint32_t serial() const { return target_.serial; }
    // Responses are taken only while the console is enabled (it has been shown).
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    void setRouter(uint64_t eui, bool on);
    uint64_t routerEui() const { return routerEui_; }
    // Name page: name and hide flag into the target's record ("Save Changes").
    void saveName(const std::string& name, bool hide);
    // " Log Beta Telemetry 2018": the target's 2018 telemetry log on or off.
    void setTelemetryLog(bool on);
    void setConsoleDebug(bool on);
    bool consoleDebug() const { return upgrade_.settings.consoleDebug; }

    // ---- Single VIDs -------------------------------------------------------
    void readVid(uint8_t vid);
    void writeVid(uint8_t vid, std::string_view value);
    // "INVERTER ON"/"OFF" of the Geo page: VID '1' without a memo line.
    void inverterOnOff(bool on);
    // Run command 'T' with '1' or '0'.
    void runStartStop(bool start);
    const std::string& value(uint8_t vid) const { return values_[vid]; }

    // ---- Sequences ---------------------------------------------------------
    // Tuning check boxes by VID.
    void setTuningChecked(uint8_t vid, bool on);
    bool tuningChecked(uint8_t vid) const;
    bool autoReadGeo();
    bool autoReadTuning();
    bool autoReadLifetime();
    bool readInverter(); // Report page
    // Geo: the country list index, the engineering list index (-1 none) and
    // the power limit text.
    bool autoWriteGeo(int countryIndex, int engineeringIndex, std::string_view powerLimit);
    // Tuning: the nine fields by VID (empty or non-numeric checked fields refuse).
    bool autoWriteTuning(const std::vector<std::pair<uint8_t, std::string>>& fields);
    bool resetLifetime(); // after the window's two confirmations
    void tuningDefaults(int modelIndex);
    const Sequencer& readSequencer() const { return read_; }
    const Sequencer& writeSequencer() const { return write_; }

    // ---- PIC24 console page ------------------------------------------------
    void sendCli(std::string_view text, bool unicast);
    const std::string& lastCli() const { return lastCli_; }
    void frameButton(const ConsoleFrameButton& b);
    void callButton(const ConsoleCallButton& b);
    // MPPT writes; false (and the error line) when the value is refused.
    bool mpptProfile(int index); // "60", "72", "24", "36"
    bool mpptRampDelay(int value);
    bool mpptUp(int comboIndex);
    bool mpptDown(int comboIndex);
    bool mpptTrigger(int comboIndex);
    void dcTrigger(int value);
    void mpptReset();
    void sineReport();
    void wattTable();
    void pingRouter();
    void resetRouter();
    void routerPingTarget();

    // ---- Upgrade -----------------------------------------------------------
    Pic24Upgrade& upgrade() { return upgrade_; }

    // ---- Time --------------------------------------------------------------
    // From the poll loop, whether or not the window is shown: a transfer's
    // time-outs must run until it ends.
    void poll();
    // The console became visible (telemetry focus goes out at once).
    void shown();

    // ---- InverterConsoleLink -----------------------------------------------
    void znetPacket(const uint8_t* payload, int length) override;
    void vidReadReply(uint32_t serial, uint8_t vid, const char* value, int length) override;
    void vidWriteAck(uint32_t serial, uint8_t vid, const char* value, int size) override;
    void secondTick() override;
    bool wantsTick() const override { return upgrade_.busy(); }

  private:
    // Pic24View
    void memosLine(std::string_view text) override;
    void pic24Line(std::string_view text) override;
    void activeLine(std::string_view text) override;
    void consoleLine(std::string_view text) override;
    void progress(bool visible, int percent, std::string_view status) override;
    void telemText(std::string_view text) override;
    void signalStrength(uint8_t status) override;
    void playClick() override;
    void flashBlockShown(uint32_t bid) override;

    ConsoleMemo activeMemo() const;
    void line(std::string_view text) { activeLine(text); }
    void printReadValue(uint8_t vid, const std::string& value);
    void updateField(uint8_t vid, const std::string& value);
    bool startSequence(Sequencer& seq, int page, ConsoleMemo memo, const char* what);
    void sendRead(uint8_t vid);
    void sendWrite(uint8_t vid);
    void completeRead();
    void completeWrite();
    uint8_t nextChecked(uint8_t from) const;
    uint8_t nextReadVid(int page, uint8_t vid) const;
    void advanceWrite(uint8_t acked);
    void retry(Sequencer& seq, bool write);
    void keepAlive(const ZNetPacket& p);
    void remoteReply(const ZNetPacket& p);
    void consoleText(const ZNetPacket& p, bool em250);
    void routerPacket(const ZNetPacket& p);
    void sendFrame(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t p1, uint16_t p2, bool unicast,
                   const uint8_t* data = nullptr, int n = 0);
    void dashboardAcDc();
    ConsoleMemo pageMemo(int page) const;

    InverterCommandSender& sender_;
    InverterConsoleView* view_;
    MsClock clock_;
    RecordLookup records_;
    Pic24Upgrade upgrade_;

    InverterMac target_{};
    uint64_t routerEui_ = 0;
    bool routerOn_ = false;
    bool enabled_ = false;
    std::array<std::string, 256> values_{};
    std::array<bool, 256> tuningChecks_{};
    Sequencer read_;
    Sequencer write_;
    std::array<bool, 3> geoSkip_{}; // country, engineering, power limit left out
    std::string lastCli_;
    int rssiAge_ = -1;
    int focusTicks_ = 0;
};

} // namespace vel
