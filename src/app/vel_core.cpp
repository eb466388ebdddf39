#include "app/vel_core.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <iostream>

#include "base/debug.h"
#include "base/log_batch.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "platform/net_info.h"
#include "platform/paths.h"

namespace vel {
namespace {

// Counts a handler in for its scope, so a nested call (a message box's own
// event loop runs the poll timer) can see it and return at once.
class Busy {
  public:
    explicit Busy(int& count) : count_(count) { ++count_; }
    ~Busy() { --count_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    int& count_;
};

LineSink& discardLines() {
    struct Discard : LineSink {
        void writeLine(std::string_view) override {}
    };
    static Discard sink;
    return sink;
}

std::unique_ptr<platform::SoundOutput> soundOrDefault(std::unique_ptr<platform::SoundOutput> s) {
    if (s)
        return s;
    return std::make_unique<platform::AplaySound>();
}

} // namespace

VelCore::VelCore(Setup setup, PanWindowLink* window)
    : out_(setup.out ? *setup.out : std::cout), err_(setup.err ? *setup.err : std::cerr),
      workFolder_(setup.workFolder.empty() ? workFolder() : setup.workFolder),
      velIniPath_(platform::joinPath(workFolder_, "VEL.INI")),
      invertersIniPath_(platform::joinPath(workFolder_, "Inverters.ini")), server_(port_),
      sound_(soundOrDefault(std::move(setup.sound))), priority_(std::move(setup.priority)),
      listenAddress_(setup.listenAddress), firewallTools_(std::move(setup.firewall)) {
    // Logs and a relative log root are found from the same folder.
    setWorkFolder(workFolder_);
    setDebugOutput(false);
    server_.setLinks({window, &iniManager_, &nodes_, sound_.get()});
    server_.links().gateway = &gatewayLink_;
}

VelCore::~VelCore() = default;

int VelCore::initialise(const CommandLine& commandLine) {
    out_ << "Starting initialization." << std::endl;

    commandLine_ = commandLine;
    if (commandLine_.comPortArg != 0)
        VEL_DEBUG(options().mainFormDebug, "comPort=%d", commandLine_.comPortArg);

    out_ << "Increasing files handles.  Max=" << raiseFileHandles(kWantedFileHandles) << std::endl;

    // A first start writes every setting with its default, so the file can
    // be edited before the next one.
    if (velIni_.load(velIniPath_) != 0)
        velIni_.write(velIniPath_);
    iniManager_.read1(invertersIniPath_);

    debugLogAppend(dateTimeStamp(dayFirstDates()) + "VEL Ver " + kProgramVersion + " started.");

    // A device given on the command line wins over the DEVICE setting.
    port_.setCommandLineDevice(commandLine_.device);
    port_.applyOptions(options());

    // The inverter console takes its settings here once it exists.
    if (hooks_.loadDebugDialog)
        hooks_.loadDebugDialog();
    if (hooks_.applyListFont)
        hooks_.applyListFont();
    if (options().debug != 0 && hooks_.showDebugWindow)
        hooks_.showDebugWindow();

    startListening();
    // The PAN server goes to the inverter console here once it exists.

    readMemory();
    refreshLabels();
    configSetOptions();

    // Changing the system's firewall is the user's choice: only when asked.
    if (options().firewallAtStart != 0 && options().listenPort1 != 0)
        firewallLink_.addRules(hooks_.firewallMessages ? *hooks_.firewallMessages : discardLines());
    return 0;
}

void VelCore::configSetOptions() {
    server_.setHide(options().inverterHide != 0);
    if (hooks_.configSetOptions)
        hooks_.configSetOptions();
    // The Ethernet gateway takes over its options here once it exists.
}

void VelCore::pollStep() {
    if (closing_ || pollBusy_ != 0)
        return;
    Busy busy(pollBusy_);
    // The step's log lines go out together when it ends.
    LogBatchScope logBatch;
    takeNetEvents();
    radioStep();
    // 4. The Ethernet gateway's poll: not built yet.
}

void VelCore::radioStep() {
    if (closing_ || radioBusy_ != 0)
        return;
    Busy busy(radioBusy_);
    server_.setIntakeDeadline(std::chrono::steady_clock::now() + kIntakeBudget);
    for (int i = 0; i < 4; ++i) {
        server_.pollSerial();
        // The inverter console's poll goes here once it exists.
        server_.pollSerial();
    }
    // The XModem transfer's poll goes here once it exists.
    if (pendingSeconds_ != 0) {
        secondPass();
        pendingSeconds_ = 0;
    }
}

void VelCore::secondPass() {
    // The Ethernet gateway's second work goes first once it exists.
    netSecondPass();
    priority_.follow(options().processPriority);
    listen_.secProc();
    // The forwarding step of destinations 1..4 goes here.
    server_.secProc();
    if (hooks_.refreshNodeList)
        hooks_.refreshNodeList();
    refreshLabels();
    ++secondCount_;
    if (secondCount_ == 2 && options().pic24OtaDebug != 0 && options().pic24EuiOta[0] != '\0' &&
        hooks_.showInverterConsole)
        hooks_.showInverterConsole();
}

void VelCore::readMemory() {
    struct sysinfo info {};
    if (::sysinfo(&info) == 0)
        freeMemoryKb_ = static_cast<uint64_t>(info.freeram) * info.mem_unit / 1024;
}

StatusTexts VelCore::statusTexts() {
    StatusTexts t;
    t.now = clock().now();
    const platform::NetInfo net = platform::localNetInfo();
    t.ipAddr = strf("Ip-Adr[%s]", net.addresses.empty() ? "" : net.addresses.front().c_str());
    t.usbOpen = port_.isOpen();
    t.usb = usbStatusText(t.usbOpen, port_.currentPort(), port_.baud());
    t.speed = speedText(port_.baud());
    // The Ethernet gateway is not built yet: idle.
    t.xml = "XML IDLE";
    netLabels(t);
    SiteTotals& totals = server_.siteTotals();
    totals.finish();
    t.power = powerText(totals.kw());
    t.dayEnergy = dayEnergyText(totals.kwh());
    t.inverters = strf("%d", static_cast<int>(server_.shownCount()));
    return t;
}

void VelCore::refreshLabels() {
    readMemory();
    const StatusTexts t = statusTexts();
    if (hooks_.showLabels)
        hooks_.showLabels(t);
}

int VelCore::saveSettings() {
    if (hooks_.collectAppearance)
        hooks_.collectAppearance();
    // Both engines write a temporary file and rename it over the old one,
    // so the old settings stay until the new ones are complete.
    int result = velIni_.write(velIniPath_);
    velIni_.engine().debug = 0;
    iniManager_.saveRecordsToIni(server_.table().inverterList(), false);
    if (iniManager_.write(invertersIniPath_) != 0)
        result = 1;
    return result;
}

void VelCore::shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    setDebugOutput(false);
    saveSettings();
    closing_ = true;
    // The Ethernet gateway poller stops here once it exists.
    netShutdown();
    if (hooks_.hideDebugWindow)
        hooks_.hideDebugWindow();
    server_.close();
}

std::string VelCore::statusLine() {
    const StatusTexts t = statusTexts();
    std::string radio = t.usb;
    if (t.usbOpen && !port_.openedDevice().empty())
        radio += " (" + port_.openedDevice() + ")";
    return dateTimeStamp(dayFirstDates()) + "Inverters: " + t.inverters +
           "  AC Output: " + t.power + "  Solar Day: " + t.dayEnergy + "  " + radio;
}

long raiseFileHandles(long wanted) {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return -1;
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < static_cast<rlim_t>(wanted)) {
        rlim_t target = static_cast<rlim_t>(wanted);
        if (lim.rlim_max != RLIM_INFINITY && target > lim.rlim_max)
            target = lim.rlim_max;
        struct rlimit raised = lim;
        raised.rlim_cur = target;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim = raised;
    }
    return lim.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(lim.rlim_cur);
}

uint32_t storedDpiAwareness(const std::string& velIniPath) {
    if (!platform::fileExists(velIniPath))
        return 0;
    Number dpi = 0;
    const IniItem items[] = {
        {"Appearance", "DpiAware1", "", kIniNumber, &dpi, sizeof dpi},
        kIniEnd,
    };
    TIniFile1 ini;
    ini.load(velIniPath, items);
    return dpi;
}

} // namespace vel
