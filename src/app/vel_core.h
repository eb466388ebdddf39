#pragma once
// The program's shell without its window: what it owns for its whole life
// (the settings files, the radio node list, the radio's port, the PAN server,
// the sound output), start-up, the poll step that drives everything from the
// main thread, the once-a-second pass, saving the settings and shut-down.
// The main window and the headless mode both run this same core; the window
// plugs its parts in through ShellHooks.
//
// Life: constructed -> initialise() -> running (pollStep every 10 ms,
// secondTick every 1000 ms) -> shutdown() (closing: no more polling) ->
// destroyed.
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/config_links.h"
#include "app/http_feed.h"
#include "app/status_texts.h"
#include "base/option_table.h"
#include "base/version.h"
#include "consoles/inverter_console.h"
#include "consoles/pan_command_sender.h"
#include "consoles/radio_command_sender.h"
#include "consoles/remote_extension.h"
#include "consoles/znet_console.h"
#include "firmware/xmodem_lines.h"
#include "firmware/xmodem_link.h"
#include "firmware/xmodem_thread.h"
#include "inverter/inverter_ini.h"
#include "inverter/log_retention.h"
#include "inverter/site_snapshot.h"
#include "net/eth_gateway.h"
#include "net/forwarder.h"
#include "net/mqtt_publisher.h"
#include "net/tcp.h"
#include "net/tcp_forward_engine.h"
#include "pan/zigbee_nodes.h"
#include "pan/zpanserver.h"
#include "platform/firewall.h"
#include "platform/instance_lock.h"
#include "platform/priority.h"
#include "platform/sound.h"
#include "serial/tcomport.h"

namespace vel {

inline constexpr const char* kProgramTitle = "Velmora";
// File handles the program asks for at start-up.
inline constexpr long kWantedFileHandles = 255;
// Inverters.ini and VEL.INI are also saved this often while running (and at
// the day change), when something changed: a power cut or a kill loses at
// most this much.
inline constexpr int kPeriodicSaveSeconds = 300;
// The lock file that keeps a second VEL out of the same working folder.
inline constexpr const char* kLockFileName = "VEL.lock";

// The window's parts of start-up and of the once-a-second pass; a hook left
// empty is skipped (headless mode sets none of the window ones).
struct ShellHooks {
    std::function<void()> loadDebugDialog;   // its boxes from the options
    std::function<void()> applyListFont;     // List1FontSize, List1FontStyle
    std::function<void()> showDebugWindow;   // Debug = On at start-up
    std::function<void()> hideDebugWindow;   // shut-down
    std::function<void()> configSetOptions;  // the window's share of applying options
    std::function<void()> collectAppearance; // list font and theme into the options
    std::function<void(const StatusTexts&)> showLabels;
    std::function<void()> refreshNodeList;     // the radio node list window
    std::function<void()> showInverterConsole; // second pass with Pic24OtaDebug
    // Where start-up's firewall step writes (the configuration dialog's
    // message area); none: its lines are dropped.
    LineSink* firewallMessages = nullptr;
    std::function<void()> xmodemPoll; // the transfer window, every poll step
    std::function<void()> secondDone; // end of the once-a-second pass
};

class VelCore {
  public:
    struct Setup {
        std::string workFolder;                       // "" = the current folder
        std::unique_ptr<platform::SoundOutput> sound; // none = the system's player
        platform::PriorityCalls priority = platform::systemPriorityCalls();
        std::ostream* out = nullptr; // start-up lines; none = standard output
        std::ostream* err = nullptr; // failures; none = standard error
        // Where the IP gateways' listening port is bound (host order); tests
        // keep it on loopback.
        uint32_t listenAddress = INADDR_ANY;
        // The firewall tools and the right to use them (tests: stand-ins).
        platform::FirewallTools firewall = platform::FirewallTools::system();
    };

    // `window` receives the inverter list's row count and repaints; it may be
    // absent (headless), and it may not be ready yet while it is constructed.
    explicit VelCore(Setup setup, PanWindowLink* window = nullptr);
    ~VelCore();
    VelCore(const VelCore&) = delete;
    VelCore& operator=(const VelCore&) = delete;

    void setHooks(ShellHooks hooks) { hooks_ = std::move(hooks); }

    // Start-up after every window exists; 0 when the program may run. 1
    // without writing anything when another VEL runs in the same working
    // folder (startFailure() says which).
    int initialise(const CommandLine& commandLine);
    // Why initialise() refused to start ("" when it did not).
    const std::string& startFailure() const { return startFailure_; }

    // The main thread's poll: every 10 ms (and, in a window, whenever the
    // event loop is idle enough to run the timer).
    void pollStep();
    // The radio's descriptor to wake on while the poll step reads it (-1:
    // none), whether the step must also run on its 10 ms tick, and the bytes
    // read from the radio so far (for the headless loop).
    int wakeFd() const { return closing_ ? -1 : server_.serialWakeFd(); }
    bool wantsTick() const { return server_.wantsRegularPoll(); }
    uint64_t intakeCount() const { return server_.serialBytesRead(); }
    // The last step left bytes in the radio's port (its time ran out).
    bool intakeBacklog() const { return server_.serialBacklog(); }
    // How long one step may go on reading a radio that keeps sending: the
    // rest of the step (and the window) must not wait longer than this.
    static constexpr std::chrono::milliseconds kIntakeBudget{4};
    // The one-second timer: only marks a pass as pending; the next poll
    // step runs it (ticks that come while one is pending merge).
    void secondTick() { ++pendingSeconds_; }
    // The once-a-second pass (also run by pollStep when a tick is pending).
    void secondPass();

    // Applying the options: the server's hide mode, then the window's share.
    void configSetOptions();
    // Status texts now (available memory and the day's totals refreshed),
    // shown through the showLabels hook.
    void refreshLabels();

    // VEL.INI and Inverters.ini written from what is in memory now. Each
    // file replaces the old one only once it is written whole. A file that
    // was there at start-up but could not be read is written only when
    // overwriteUnread is set (the user asked to save). 0 when everything
    // that was to be written was.
    int saveSettings(bool overwriteUnread = false);
    // The same for whichever file changed since it was last written (an
    // unreadable one left alone); the periodic save. 0 when nothing failed.
    int saveChangedSettings();
    // Debug off, save, closing flag, server closed (records deleted, port
    // closed). Safe to call twice.
    void shutdown();

    // One line for headless runs: inverters, AC output, day energy, radio.
    // Without the date-time stamp when the output is a journal, which stamps
    // every line itself.
    std::string statusLine(bool stamped = true);

    bool closing() const { return closing_; }
    int pendingSeconds() const { return pendingSeconds_; }
    uint32_t secondCount() const { return secondCount_; }
    const CommandLine& commandLine() const { return commandLine_; }
    uint64_t availableMemoryKb() const { return freeMemoryKb_; }

    const std::string& velIniPath() const { return velIniPath_; }
    const std::string& invertersIniPath() const { return invertersIniPath_; }
    VelIniFile& velIni() { return velIni_; }
    TInverterIniManager& iniManager() { return iniManager_; }
    ZigbeeNodeList& nodes() { return nodes_; }
    TComPort& port() { return port_; }
    // The XModem worker: one thread for the program's life.
    XModemThread& xmodem() { return xmodem_; }
    XModemPanLink& xmodemLink() { return xmodemLink_; }
    ZPanServer& server() { return server_; }
    // The inverter engineering console's logic (its window binds to it).
    InverterConsole& inverterConsole() { return inverterConsole_; }
    // The radio engineering console's logic (its window binds to it).
    ZNetConsole& radioConsole() { return radioConsole_; }
    RemoteToolsExtension& remoteTools() { return remoteTools_; }
    platform::SoundOutput& sound() { return *sound_; }
    TEthTcpGateway& ethGateway() { return ethGateway_; }
    MqttPublisher& mqtt() { return mqtt_; }
    // The site as the last once-a-second pass left it (taken only while a
    // reader wants it).
    const SiteSnapshot& siteSnapshot() const { return snapshot_; }
    // The local HTTP endpoint ([HTTP] in VEL.INI), off unless enabled.
    HttpFeed& http() { return http_; }
    // Milliseconds of the monotonic clock, the time the gateway client runs on.
    static int64_t monotonicMs();

    // ---- TCP engines (vel_core_net.cpp) ------------------------------------
    // The listening engine of the IP site gateways, and forward engines 1..4.
    TCP& listenEngine() { return listen_; }
    TCP& forwardEngine(int n) { return fwd_[static_cast<std::size_t>(n - 1)]; }
    // Sends bytes as one data event: destination 1 the IP gateway that spoke
    // last, 2..5 forward destinations 1..4. The engine's result code.
    int netPutEvent(int destination, const uint8_t* data, int length);
    void netHandleEvent(const TcpEvent& event);
    void netConnectOn(const TcpEvent& event);
    // The inbound connection replies go to (0 = none).
    uint16_t currentInboundConId() const { return currentInConId_; }
    // Readable while the listening engine has events waiting.
    int netWakeFd() const { return listen_.wakeFd(); }
    // The last step's time budget ran out with gateway events still waiting.
    bool netBacklog() const { return netBacklog_; }
    // "Firewall - add rules" of the configuration dialog.
    FirewallRules& firewallRules() { return firewallLink_; }

  private:
    // The IP gateway's connection as the PAN server sends commands back.
    class GatewayLink : public GatewayTxLink {
      public:
        explicit GatewayLink(VelCore& core) : core_(core) {}
        bool gatewayConnected() const override;
        int putTcp(const uint8_t* data, int length) override;

      private:
        VelCore& core_;
    };
    class FirewallLink : public FirewallRules {
      public:
        explicit FirewallLink(VelCore& core) : core_(core) {}
        int addRules(LineSink& out) override;

      private:
        VelCore& core_;
    };

    void startListening();
    void takeNetEvents();
    void netSecondPass();
    void netLabels(StatusTexts& t);
    void netShutdown();
    // The HTTP endpoint's second: its settings followed, its snapshot out.
    void httpSecond();
    void radioStep();
    void loadSettingsFiles();
    // The radio console's network key list (NetworkKeys.txt beside VEL.INI).
    void loadRadioKeys();
    void reportUnreadable(const char* cause, const std::string& path, const std::string& why);
    // Says or ends the working folder's problem; `written`: the last save
    // (or none yet) went through.
    void checkWorkFolder(bool written);
    void followPriority();
    void readMemory();
    void periodicSave();
    void pruneLogs(); // once a day, when LogKeepDays asks for it
    void publishSite();
    StatusTexts statusTexts();

    std::ostream& out_;
    std::ostream& err_;
    std::string workFolder_;
    std::string velIniPath_;
    std::string invertersIniPath_;
    VelIniFile velIni_;
    TInverterIniManager iniManager_;
    ZigbeeNodeList nodes_;
    TComPort port_;
    ZPanServer server_;
    ComPortLine xmodemLine_{port_};
    XModemThread xmodem_{xmodemLine_};
    XModemPanLink xmodemLink_{xmodem_};
    PanCommandSender consoleSender_{server_};
    SilentConsoleView silentConsole_;
    InverterConsole inverterConsole_{
        consoleSender_, silentConsole_, &steadyMilliseconds,
        [this](uint32_t serial) { return server_.table().findRecord(serial); }};
    PanRadioSender radioSender_{server_, port_};
    SilentRadioConsoleView silentRadio_;
    ZNetConsole radioConsole_{radioSender_, silentRadio_, &steadyMilliseconds, &nodes_};
    // The console's tools for remote radios; registers itself with it.
    RemoteToolsExtension remoteTools_{radioConsole_, &nodes_};
    // Its lines go to the server: declared after it, stopped before it.
    TEthTcpGateway ethGateway_;
    std::unique_ptr<platform::SoundOutput> sound_;
    // Reads the snapshot only; stopped at shut-down before the server closes.
    MqttPublisher mqtt_;
    SiteSnapshot snapshot_;
    platform::ThreadPriority priority_;
    // The ProcessPriority whose refusal was said last (none: not refused).
    std::optional<uint32_t> priorityRefusalSaid_;
    ShellHooks hooks_;
    LogRetention retention_;
    // Stopped before the server it reads from goes.
    HttpFeed http_;
    StatusTexts lastTexts_;
    int64_t startedUnix_ = std::time(nullptr);
    CommandLine commandLine_;
    platform::InstanceLock lock_;
    std::string startFailure_;
    bool refusedStart_ = false;  // another VEL holds the working folder
    int64_t lastSaveStamp_ = -1; // seconds, by the program's clock
    int32_t saveDay_ = 0;        // Julian day of the last save

    TCP listen_;
    std::array<TCP, 4> fwd_;
    std::array<TcpForwardEngine, 4> fwdEngines_{
        TcpForwardEngine(fwd_[0]), TcpForwardEngine(fwd_[1]), TcpForwardEngine(fwd_[2]),
        TcpForwardEngine(fwd_[3])};
    Forwarder forwarder_{{&fwdEngines_[0], &fwdEngines_[1], &fwdEngines_[2], &fwdEngines_[3]}};
    uint32_t listenAddress_ = INADDR_ANY;
    platform::FirewallTools firewallTools_;
    GatewayLink gatewayLink_{*this};
    FirewallLink firewallLink_{*this};
    uint16_t currentInConId_ = 0;
    uint32_t lastInPeer_ = 0; // host order
    int listenCount_ = 0;
    bool netBacklog_ = false;
    uint32_t listenSeconds_ = 0; // passes with a gateway connected

    bool velIniUnread_ = false;       // there at start-up, but not readable
    bool invertersIniUnread_ = false; // the same for Inverters.ini
    bool closing_ = false;
    bool shutDown_ = false;
    int pollBusy_ = 0;  // the whole poll step
    int radioBusy_ = 0; // the radio and console step
    int pendingSeconds_ = 0;
    uint32_t secondCount_ = 0;
    uint64_t freeMemoryKb_ = 0;
};

// Raises the soft limit of open files to at least `wanted` (up to the hard
// limit); the resulting soft limit.
long raiseFileHandles(long wanted);

// The DpiAware1 value of a VEL.INI (0 when the file or key is missing),
// read without touching the program's option block: the scaling must be
// chosen before the application object exists, long before start-up loads
// the settings.
uint32_t storedDpiAwareness(const std::string& velIniPath);

} // namespace vel
