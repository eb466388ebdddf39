#include "app/vel_core.h"

#include "consoles/network_keys.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>

#include "base/clock.h"
#include "base/debug.h"
#include "base/log_batch.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/problems.h"
#include "base/text.h"
#include "platform/net_info.h"
#include "platform/paths.h"
#include "platform/safe_open.h"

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
      ethGateway_([this](std::string_view line) { server_.handlePacketXml(line); }),
      sound_(soundOrDefault(std::move(setup.sound))), priority_(std::move(setup.priority)),
      listenAddress_(setup.listenAddress), firewallTools_(std::move(setup.firewall)) {
    // Logs and a relative log root are found from the same folder.
    setWorkFolder(workFolder_);
    setDebugOutput(false);
    server_.setLinks({window, &iniManager_, &nodes_, sound_.get()});
    server_.links().gateway = &gatewayLink_;
    server_.links().forward = &forwarder_;
    server_.links().xmodem = &xmodemLink_;
    xmodem_.startThread();
    server_.links().inverterConsole = &inverterConsole_;
    server_.links().radioConsole = &radioConsole_;
}

VelCore::~VelCore() {
    xmodem_.xmStop();
    xmodem_.stopThread();
}

int VelCore::initialise(const CommandLine& commandLine) {
    // Before anything is written: a second VEL in this folder leaves every
    // file as the first one has it.
    std::string why;
    const std::string lockPath = platform::joinPath(workFolder_, kLockFileName);
    switch (lock_.acquire(lockPath, why)) {
    case platform::InstanceLock::Result::Taken:
        break;
    case platform::InstanceLock::Result::HeldByOther:
        startFailure_ = lock_.holder() != 0
                            ? strf("another VEL (process %d) is already running in %s",
                                   int(lock_.holder()), workFolder_.c_str())
                            : strf("another VEL is already running in %s", workFolder_.c_str());
        problems().report("lock", startFailure_);
        refusedStart_ = true;
        return 1;
    case platform::InstanceLock::Result::Failed:
        // A folder without room for the lock file cannot hold the settings
        // either: that is said as the working folder's problem below, and
        // the program runs on without its files.
        break;
    }
    // Temporary files of a save that was killed half-way.
    for (const auto& name :
         platform::removeStaleTemporaries(workFolder_, {"VEL.INI", "Inverters.ini"}))
        debugLogAppend(dateTimeStamp(dayFirstDates()) + "Removed " + name +
                       " left by a stopped save");

    out_ << "Starting initialization." << std::endl;

    commandLine_ = commandLine;
    if (commandLine_.comPortArg != 0)
        VEL_DEBUG(options().mainFormDebug, "comPort=%d", commandLine_.comPortArg);

    out_ << "Increasing files handles.  Max=" << raiseFileHandles(kWantedFileHandles) << std::endl;

    loadSettingsFiles();
    loadRadioKeys();

    debugLogAppend(dateTimeStamp(dayFirstDates()) + "VEL Ver " + kProgramVersion + " started.");

    // A device given on the command line wins over the DEVICE setting.
    port_.setCommandLineDevice(commandLine_.device);
    // A service takes only the radio it is given; the window program looks
    // for one by its bridge.
    port_.setListCommand(commandLine_.service ? "veld --list-ports" : "vel --list-ports");
    if (commandLine_.service)
        port_.requireChosenDevice();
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

void VelCore::loadRadioKeys() {
    const NetworkKeys keys = loadNetworkKeys(platform::joinPath(workFolder_, kNetworkKeysFile));
    for (const std::string& p : keys.problems) {
        out_ << p << '\n';
        errorLog(p);
    }
    radioConsole_.setNetworkKeys(keys.keys);
}

void VelCore::loadSettingsFiles() {
    checkWorkFolder(true);
    // A first start writes every setting with its default, so the file can
    // be edited before the next one. A file that is there but cannot be read
    // is left alone: writing the defaults over it would lose the user's
    // settings.
    velIniUnread_ = velIni_.load(velIniPath_) != 0 && velIni_.loadError() != ENOENT;
    if (velIniUnread_)
        reportUnreadable("VEL.INI", velIniPath_, velIni_.engine().loadErrorText());
    else if (velIni_.loadError() == ENOENT)
        checkWorkFolder(velIni_.write(velIniPath_) == 0);
    invertersIniUnread_ =
        iniManager_.read1(invertersIniPath_) != 0 && iniManager_.readError() != ENOENT;
    if (invertersIniUnread_)
        reportUnreadable("Inverters.ini", invertersIniPath_, iniManager_.readErrorText());
}

void VelCore::reportUnreadable(const char* cause, const std::string& path, const std::string& why) {
    problems().report(cause, strf("%s: cannot be read (%s); running without its settings, and "
                                  "it is not written over at exit",
                                  path.c_str(), why.c_str()));
}

void VelCore::checkWorkFolder(bool written) {
    if (::access(workFolder_.c_str(), W_OK | X_OK) != 0) {
        problems().report("workdir", strf("Working folder %s: %s; settings cannot be saved",
                                          workFolder_.c_str(), std::strerror(errno)));
    } else if (!written) {
        problems().report("workdir", strf("Working folder %s: VEL.INI or Inverters.ini could "
                                          "not be written (see VEL-Debug.log)",
                                          workFolder_.c_str()));
    } else {
        problems().clear("workdir");
    }
}

void VelCore::configSetOptions() {
    server_.setHide(options().inverterHide != 0);
    if (hooks_.configSetOptions)
        hooks_.configSetOptions();
    ethGateway_.applyOptions();
}

int64_t VelCore::monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void VelCore::pollStep() {
    if (closing_ || pollBusy_ != 0)
        return;
    Busy busy(pollBusy_);
    // The step's log lines go out together when it ends.
    LogBatchScope logBatch;
    takeNetEvents();
    radioStep();
    ethGateway_.poll(monotonicMs());
}

void VelCore::radioStep() {
    if (closing_ || radioBusy_ != 0)
        return;
    Busy busy(radioBusy_);
    server_.setIntakeDeadline(std::chrono::steady_clock::now() + kIntakeBudget);
    for (int i = 0; i < 4; ++i) {
        server_.pollSerial();
        // Runs whether or not its window is shown: an upgrade's time-outs
        // must go on until it ends.
        inverterConsole_.poll();
        server_.pollSerial();
    }
    radioConsole_.poll();
    if (hooks_.xmodemPoll)
        hooks_.xmodemPoll();
    if (pendingSeconds_ != 0) {
        secondPass();
        pendingSeconds_ = 0;
    }
}

void VelCore::secondPass() {
    // The IP input counts as active while no radio is open and gateway lines
    // came within the last minute.
    const bool radioOpen = port_.isOpen();
    ethGateway_.secProc(monotonicMs(), radioOpen, !radioOpen && server_.rx().ipAlive);
    netSecondPass();
    followPriority();
    listen_.secProc();
    forwarder_.secondPass();
    server_.secProc();
    periodicSave();
    pruneLogs();
    if (hooks_.refreshNodeList)
        hooks_.refreshNodeList();
    refreshLabels();
    publishSite();
    httpSecond();
    ++secondCount_;
    if (secondCount_ == 2 && options().pic24OtaDebug != 0 && options().pic24EuiOta[0] != '\0' &&
        hooks_.showInverterConsole)
        hooks_.showInverterConsole();
    if (hooks_.secondDone)
        hooks_.secondDone();
}

void VelCore::publishSite() {
    mqtt_.apply(MqttSettings::fromOptions(options()));
    if (!mqtt_.wantsSnapshot())
        return;
    // After the labels: the totals' day energy is final once they are shown.
    takeSiteSnapshot(server_.table(), server_.siteTotals(), std::time(nullptr), snapshot_);
    mqtt_.secondPass(snapshot_, secondCount_);
}

void VelCore::followPriority() {
    const uint32_t wanted = options().processPriority;
    const int refused = priority_.follow(wanted);
    if (refused == 0) {
        priorityRefusalSaid_.reset();
        return;
    }
    // A refusal leaves nothing to mend: VEL runs on at the priority it has.
    // It is said once per value asked for, not kept among the open problems
    // where it would push the radio's out of sight.
    if (priorityRefusalSaid_ == wanted)
        return;
    priorityRefusalSaid_ = wanted;
    const std::string text =
        strf("ProcessPriority %u (nice %d) refused: %s; VEL runs at its current priority "
             "(ProcessPriority = 0 in VEL.INI asks for none, CAP_SYS_NICE allows it)",
             wanted, platform::niceForPriorityIndex(wanted), std::strerror(refused));
    problems().note(text);
    errorLog(text);
}

void VelCore::pruneLogs() {
    const uint32_t days = options().logKeepDays;
    if (!retention_.secondPass(julianDay(clock().now()), days, logRoot(), std::time(nullptr)))
        return;
    const PruneResult& r = retention_.last();
    if (r.monthFolders + r.files + r.failures > 0)
        debugLogAppend(dateTimeStamp(dayFirstDates()) +
                       strf("Logs older than %u days: %d month folders and %d files deleted, %d "
                            "could not be",
                            unsigned(days), r.monthFolders, r.files, r.failures));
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
    t.xmlFresh = ethGateway_.isFresh(monotonicMs());
    t.xml = t.xmlFresh ? strf("XML GATEWAY %s", options().xmlIp4) : std::string("XML IDLE");
    netLabels(t);
    SiteTotals& totals = server_.siteTotals();
    totals.finish();
    t.power = powerText(totals.kw());
    t.dayEnergy = dayEnergyText(totals.kwh());
    t.inverters = strf("%d", static_cast<int>(server_.shownCount()));
    t.mqtt = mqtt_.statusText();
    t.mqttConnected = mqtt_.connected();
    return t;
}

void VelCore::refreshLabels() {
    readMemory();
    lastTexts_ = statusTexts();
    if (hooks_.showLabels)
        hooks_.showLabels(lastTexts_);
}

int VelCore::saveSettings(bool overwriteUnread) {
    if (hooks_.collectAppearance)
        hooks_.collectAppearance();
    // Both engines write a temporary file and rename it over the old one,
    // so the old settings stay until the new ones are complete.
    int result = 0;
    if (!velIniUnread_ || overwriteUnread) {
        result = velIni_.write(velIniPath_);
        if (result == 0) {
            velIniUnread_ = false;
            problems().clear("VEL.INI");
            // Values replaced by their defaults are in the file now.
            problems().clearPrefix("VEL.INI:");
        }
    }
    velIni_.engine().debug = 0;
    iniManager_.saveRecordsToIni(server_.table().inverterList(), false);
    if (!invertersIniUnread_ || overwriteUnread) {
        if (iniManager_.write(invertersIniPath_) != 0) {
            result = 1;
        } else {
            invertersIniUnread_ = false;
            problems().clear("Inverters.ini");
        }
    }
    checkWorkFolder(result == 0);
    return result;
}

int VelCore::saveChangedSettings() {
    if (hooks_.collectAppearance)
        hooks_.collectAppearance();
    bool written = false;
    int result = 0;
    if (!velIniUnread_ && velIni_.writeIfChanged(velIniPath_, written) != 0)
        result = 1;
    iniManager_.saveRecordsToIni(server_.table().inverterList(), false);
    if (!invertersIniUnread_ && iniManager_.writeIfChanged(invertersIniPath_, written) != 0)
        result = 1;
    return result;
}

void VelCore::periodicSave() {
    const LocalTime t = clock().now();
    const int32_t day = julianDay(t);
    const int64_t stamp = int64_t(day) * 86400 + t.msOfDay() / 1000;
    if (lastSaveStamp_ < 0) {
        lastSaveStamp_ = stamp;
        saveDay_ = day;
        return;
    }
    // A clock set back starts the period again rather than waiting it out.
    if (day == saveDay_ && stamp >= lastSaveStamp_ && stamp - lastSaveStamp_ < kPeriodicSaveSeconds)
        return;
    lastSaveStamp_ = stamp;
    saveDay_ = day;
    saveChangedSettings();
}

void VelCore::shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    // A core that never started (another VEL holds the folder) saves nothing.
    if (refusedStart_) {
        closing_ = true;
        server_.close();
        return;
    }
    setDebugOutput(false);
    saveSettings();
    closing_ = true;
    // A transfer in progress is stopped; the worker lets go of the port
    // before the port closes.
    xmodem_.xmStop();
    xmodem_.stopThread();
    // The Ethernet gateway poller stops and the five TCP engines close here
    // once they exist.
    ethGateway_.stop();
    mqtt_.stop();
    http_.stop();
    netShutdown();
    if (hooks_.hideDebugWindow)
        hooks_.hideDebugWindow();
    server_.close();
}

std::string VelCore::statusLine(bool stamped) {
    const StatusTexts t = statusTexts();
    std::string radio = t.usb;
    if (t.usbOpen && !port_.openedDevice().empty())
        radio += " (" + port_.openedDevice() + ")";
    std::string line = (stamped ? dateTimeStamp(dayFirstDates()) : std::string()) +
                       "Inverters: " + t.inverters + "  AC Output: " + t.power +
                       "  Solar Day: " + t.dayEnergy + "  " + radio;
    if (!t.mqtt.empty())
        line += "  " + t.mqtt;
    // What needs a user goes beside the texts, never in their place.
    const std::string problemText = problemSummary(problems().byImportance());
    if (!problemText.empty())
        line += " | " + problemText;
    return line;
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
