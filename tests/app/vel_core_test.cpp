// The program's core without windows: start-up in an empty or a set-up
// folder, the poll step with a radio on a pseudo-terminal, the pending
// second pass and its order, re-entry, saving and shut-down, and the
// command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/status_texts.h"
#include "app/vel_core.h"
#include "base/clock.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "inverter/inverter_record.h"
#include "platform/sound.h"
#include "support/problem_capture.h"

namespace fs = std::filesystem;
using vel::strf;

namespace {

// Inverter 110076862 at 49 W: a telemetry line with its CRC (restated here,
// not built with the code under test).
const std::string kTelemetryLine = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAAFF\r";
// The serial carried by kTelemetryLine. Finding its record in the table is how the tests know that
// the line has been read.
constexpr uint32_t kSerial = 110076862;

// Binary mode keeps CR LF as it is on disk, since several tests compare it. A file that cannot be
// opened gives an empty string and no failure.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The far side of a serial line: what a USB radio would write.
class RadioPty {
  public:
    // Opens the master side and keeps the name of the other side, which tests pass to the core as
    // CommandLine::device. grantpt and unlockpt must come first, as the other side cannot be
    // opened before them. On failure the test is marked failed and path_ stays empty.
    RadioPty() {
        // Without O_NONBLOCK a write could hang the test when nobody reads; O_NOCTTY keeps the
        // terminal from becoming the controlling one of the test program.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            ADD_FAILURE() << "no pseudo-terminal";
        else
            path_ = ::ptsname(master_);
    }
    ~RadioPty() {
        if (master_ >= 0)
            ::close(master_);
    }
    // A copy would close the same descriptor a second time.
    RadioPty(const RadioPty&) = delete;
    RadioPty& operator=(const RadioPty&) = delete;
    const std::string& path() const { return path_; }
    // All bytes must go out in one write; a short write counts as a failure. The ASSERT leaves
    // just this method, so the calling test runs on.
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

  private:
    int master_ = -1;
    std::string path_;
};

class VelCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The work folder is shared by the whole process, so it is remembered here and set back in
        // TearDown for the tests that follow.
        previousWork_ = vel::workFolder();
        // mkdtemp writes the final name into this array, so it must not be a string literal.
        char tmpl[] = "/tmp/vel_core_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Time stands still at this moment until a test moves it. The dates in the status lines
        // and the periods between saves are counted from it.
        clock_.set({2024, 6, 15, 12, 30, 5, 0});
    }
    void TearDown() override {
        // The core goes first, while its folder still exists and before the work folder is changed
        // under it.
        core_.reset();
        vel::setWorkFolder(previousWork_);
        fs::remove_all(dir_);
    }

    // Builds a core on the temporary folder with recorded sound and priority calls. It does not
    // call initialise, so a test can first put files in the folder, set options or install hooks.
    // A second call replaces the core, and references to the earlier one are then no longer valid.
    vel::VelCore& make() {
        vel::VelCore::Setup s;
        s.workFolder = dir_.string();
        auto sound = std::make_unique<vel::platform::RecordingSound>();
        // The plain pointer is taken before ownership moves into the core, and it is valid just as
        // long as that core lives.
        sound_ = sound.get();
        s.sound = std::move(sound);
        // Returns 0 for success, or an errno value as in the refused-priority test. Each request
        // is recorded, and getNice answers with the last one.
        s.priority.setNice = [this](int nice) {
            nices_.push_back(nice);
            nice_ = nice;
            return 0;
        };
        s.priority.getNice = [this](int* nice) {
            *nice = nice_;
            return 0;
        };
        s.out = &out_;
        // The gateways' port stays on this machine while tests run.
        s.listenAddress = INADDR_LOOPBACK;
        core_ = std::make_unique<vel::VelCore>(std::move(s));
        return *core_;
    }

    // One once-a-second pass through the poll step, as the timers run it.
    void passSecond() {
        // The tick merely notes that a second is due and pollStep does the work, so both calls are
        // needed, in this order.
        core_->secondTick();
        core_->pollStep();
    }

    // Polls until the line sent has been read (the terminal may need a moment).
    void pollFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        // The limit is measured on the real clock, since clock_ does not move by itself and the
        // wait would not end. Nothing is returned when time runs out: the caller has to check its
        // condition again.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            core_->pollStep();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    vel::ScopedOptions opts_;
    vel::test::ProblemCapture problems_;
    // clock_ must stay ahead of scopedClock_, which is built from it and has to be destroyed
    // first.
    vel::FixedClock clock_;
    vel::ScopedClock scopedClock_{clock_};
    fs::path dir_;
    std::string previousWork_;
    std::ostringstream out_;
    vel::platform::RecordingSound* sound_ = nullptr;
    std::vector<int> nices_;
    int nice_ = 0;
    // Declared last and so destroyed first, because the core holds a pointer to out_ and callbacks
    // that use nices_ and nice_.
    std::unique_ptr<vel::VelCore> core_;
};

TEST_F(VelCoreTest, FirstStartWritesDefaultsAndItsLines) {
    vel::VelCore& core = make();
    ASSERT_EQ(core.initialise({}), 0);

    const std::string out = out_.str();
    // Searching backwards from position 0 can match just at the very start, so this checks a
    // prefix.
    EXPECT_EQ(out.rfind("Starting initialization.\nIncreasing files handles.  Max=", 0), 0u) << out;
    EXPECT_EQ(readFile(dir_ / "VEL.INI"), readFile(VEL_TEST_DATA "/VEL.INI.default"));
    // Inverters.ini appears with the first save, not at start.
    EXPECT_FALSE(fs::exists(dir_ / "Inverters.ini"));
    // Day first or month first after the user's language (LocaleGeo is on).
    const std::string date = vel::dayFirstDates() ? "15/06/24" : "06/15/24";
    const std::string log = readFile(dir_ / "VEL" / "Log" / "VEL-Debug.log");
    EXPECT_NE(log.find(date + " 12:30:05 VEL Ver 2.59.1 started.\r\n"), std::string::npos) << log;
    // Files that do not exist yet are no failure: nothing logged, nothing said.
    EXPECT_EQ(log.find("load error"), std::string::npos) << log;
    EXPECT_TRUE(problems_.lines.empty());
}

// Settings files that are there but cannot be read are said, and the files
// are not replaced by the defaults at exit; "Save settings" asked for by the
// user does write them.
TEST_F(VelCoreTest, UnreadableSettingsAreSaidAndKept) {
    // A link to itself and a directory in place of a file also fail when the tests run as root,
    // whom file permissions would not stop.
    fs::create_symlink("VEL.INI", dir_ / "VEL.INI"); // a loop: cannot be opened
    fs::create_directory(dir_ / "Inverters.ini");
    vel::VelCore& core = make();
    ASSERT_EQ(core.initialise({}), 0);
    const std::string velIni = (dir_ / "VEL.INI").string();
    const std::string inverters = (dir_ / "Inverters.ini").string();
    const std::vector<std::string> said = {
        "vel: " + velIni +
            ": cannot be read (Too many levels of symbolic links); running without its settings, "
            "and it is not written over at exit",
        "vel: " + inverters +
            ": cannot be read (Is a directory); running without its settings, and it is not "
            "written over at exit",
    };
    EXPECT_EQ(problems_.lines, said);
    EXPECT_NE(core.statusLine().find("USB IDLE | " + velIni + ": cannot be read"),
              std::string::npos)
        << core.statusLine();

    // Shutdown normally saves both files. A save over the link would leave a regular file in its
    // place, so finding the link and the directory still there shows that both were skipped.
    core.shutdown();
    EXPECT_TRUE(fs::is_symlink(dir_ / "VEL.INI"));
    EXPECT_TRUE(fs::is_directory(dir_ / "Inverters.ini"));
    EXPECT_EQ(problems_.lines, said) << "said once";
}

TEST_F(VelCoreTest, UserAskedSaveWritesOverAnUnreadableFile) {
    fs::create_symlink("VEL.INI", dir_ / "VEL.INI");
    vel::VelCore& core = make();
    ASSERT_EQ(core.initialise({}), 0);
    ASSERT_TRUE(problems_.reporter.text("VEL.INI"));
    // The result is 0 although the unreadable file was skipped, so the return value does not say
    // whether VEL.INI was written.
    EXPECT_EQ(core.saveSettings(), 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "VEL.INI")) << "not on its own";
    // Passing true marks the save as asked for by the user: the link gives way to a real file and
    // the open problem is cleared.
    EXPECT_EQ(core.saveSettings(true), 0);
    EXPECT_FALSE(fs::is_symlink(dir_ / "VEL.INI"));
    EXPECT_EQ(problems_.reporter.text("VEL.INI"), std::nullopt);
}

// A working folder that cannot be written is said at start-up, before any
// setting is lost at exit.
TEST_F(VelCoreTest, WorkingFolderThatCannotBeWrittenIsSaid) {
    // A regular file stands where a parent folder is needed, so creating the work folder fails
    // with "Not a directory".
    std::ofstream(dir_ / "file") << "x";
    const fs::path missing = dir_ / "file" / "work"; // cannot be made either
    vel::VelCore::Setup s;
    s.workFolder = missing.string();
    s.sound = std::make_unique<vel::platform::RecordingSound>();
    s.out = &out_;
    core_ = std::make_unique<vel::VelCore>(std::move(s));
    // Start-up still succeeds: the program runs without being able to save, and the problem is
    // only reported.
    ASSERT_EQ(core_->initialise({}), 0);
    EXPECT_EQ(problems_.reporter.text("workdir"),
              "Working folder " + missing.string() + ": Not a directory; settings cannot be saved");
}

// Without the right to raise its priority the program says so once, on
// standard error and in the debug log, and runs on; the refusal is not kept
// as an open problem (nothing is left to mend). Another value refused is
// said again.
TEST_F(VelCoreTest, RefusedPriorityIsSaidOnceAndNotKeptOpen) {
    vel::VelCore::Setup s;
    s.workFolder = dir_.string();
    s.sound = std::make_unique<vel::platform::RecordingSound>();
    s.out = &out_;
    int asked = 0;
    // Refuses negative nice values just as the system does for a user without the right, and
    // counts how often it is asked.
    s.priority.setNice = [&](int nice) {
        ++asked;
        return nice < 0 ? EPERM : 0;
    };
    s.priority.getNice = [](int* nice) {
        *nice = 0;
        return 0;
    };
    core_ = std::make_unique<vel::VelCore>(std::move(s));
    ASSERT_EQ(core_->initialise({}), 0);
    for (int i = 0; i < 3; ++i)
        passSecond();
    // Three passes lead to one request, so a refused value must be remembered and not tried again
    // each second.
    EXPECT_EQ(asked, 1);
    const std::string text = "ProcessPriority 3 (nice -15) refused: Operation not permitted; VEL "
                             "runs at its current priority (ProcessPriority = 0 in VEL.INI asks "
                             "for none, CAP_SYS_NICE allows it)";
    EXPECT_EQ(problems_.lines, std::vector<std::string>{"vel: " + text});
    EXPECT_TRUE(problems_.reporter.empty());
    EXPECT_EQ(core_->statusLine().find("refused"), std::string::npos);
    const std::string log = readFile(dir_ / "VEL" / "Log" / "VEL-Debug.log");
    EXPECT_NE(log.find(text), std::string::npos) << log;

    // Priority 1 means nice -5, a value not refused before, so it is requested and reported once
    // over the two passes. Priority 0 adds no third message.
    vel::options().processPriority = 1;
    passSecond();
    passSecond();
    EXPECT_EQ(problems_.count("ProcessPriority 1 (nice -5) refused"), 1u);
    vel::options().processPriority = 0;
    passSecond();
    EXPECT_EQ(problems_.lines.size(), 2u);
}

// A radio that cannot be opened: the reason beside "USB IDLE", said once
// however often the port is tried.
TEST_F(VelCoreTest, RadioThatCannotBeOpenedIsSaidBesideTheStatus) {
    const std::string device = (dir_ / "not-a-tty").string();
    // An ordinary file can be opened but is not a terminal, which leads to the "not a serial
    // device" message.
    std::ofstream(device) << "x";
    vel::VelCore& core = make();
    vel::CommandLine cl;
    cl.device = device;
    ASSERT_EQ(core.initialise(cl), 0);
    vel::options().localeGeo = 0; // month first
    // Each pass finds the port closed, yet the message must appear a single time while the status
    // line goes on showing it.
    for (int i = 0; i < 3; ++i)
        passSecond();
    EXPECT_EQ(problems_.lines,
              std::vector<std::string>{"vel: USB " + device + ": not a serial device"});
    EXPECT_EQ(core.statusLine(), "06/15/24 12:30:05 Inverters: 0  AC Output: 0.00 kW  Solar Day: "
                                 "0.00 kWh  USB IDLE | USB " +
                                     device + ": not a serial device");
}

TEST_F(VelCoreTest, StoredSettingsAreLoadedAndLeftAsTheyAre) {
    // The file holds just two settings on purpose: if start-up filled in the missing ones, the
    // comparison of the whole text below would fail.
    const std::string ini = "[General]\r\nPurgeTimer = 42 ; Sets purge timer.\r\n"
                            "InveterHide = On ; Hide inverters.\r\n";
    std::ofstream(dir_ / "VEL.INI", std::ios::binary) << ini;
    std::ofstream(dir_ / "Inverters.ini", std::ios::binary)
        << "[Inverter01]\r\nSerial = 110076862\r\nName = \"Roof east\"\r\nUMAC = 885430784\r\n";

    vel::VelCore& core = make();
    ASSERT_EQ(core.initialise({}), 0);
    EXPECT_EQ(vel::options().purgeTimer, 42u);
    EXPECT_EQ(readFile(dir_ / "VEL.INI"), ini) << "loading never rewrites the file";
    EXPECT_TRUE(core.server().table().hideMode()) << "options applied at start-up";
    // find gives the position of the entry, counted from 0, while the sections in the file count
    // from 1: [Inverter01] is entry 0.
    ASSERT_EQ(core.iniManager().find(kSerial), 0);
    EXPECT_STREQ(core.iniManager().entry(0).name, "Roof east");
}

TEST_F(VelCoreTest, RadioTrafficFillsTheTableAndTheStatus) {
    RadioPty radio;
    vel::VelCore& core = make();
    vel::CommandLine cl;
    cl.device = radio.path();
    ASSERT_EQ(core.initialise(cl), 0);
    vel::options().localeGeo = 0; // month first
    EXPECT_FALSE(core.port().isOpen()) << "the port is opened by the second pass";
    EXPECT_NE(core.statusLine().find("USB IDLE"), std::string::npos);

    // This pass opens the port. The line is sent after that, when the core is there to read it.
    passSecond();
    ASSERT_TRUE(core.port().isOpen());
    radio.send(kTelemetryLine);
    pollFor(std::chrono::seconds(2),
            [&] { return core.server().table().findRecord(kSerial) != nullptr; });
    ASSERT_NE(core.server().table().findRecord(kSerial), nullptr);
    // The server was linked to the sound output: the first inverter chimes.
    EXPECT_EQ(sound_->played, std::vector<std::string>{"VEL-pass.wav"});

    // The totals are worked out anew in this pass: the 49 W of the telemetry line are 0.049 kW,
    // shown as 0.05, and 115200 baud is shown as 115k.
    passSecond();
    EXPECT_EQ(core.statusLine(), "06/15/24 12:30:05 Inverters: 1  AC Output: 0.05 kW  Solar Day: "
                                 "0.00 kWh  USB COM-0 115k (" +
                                     radio.path() + ")");
}

TEST_F(VelCoreTest, SecondPassRunsOnceForMergedTicksInItsOrder) {
    vel::VelCore& core = make();
    std::vector<std::string> calls;
    // Stays false until initialise is over, so that the nested poll is tried just in the pass
    // under test.
    bool running = false;
    vel::ShellHooks hooks;
    hooks.refreshNodeList = [&] { calls.push_back("nodes"); };
    hooks.showLabels = [&](const vel::StatusTexts& t) {
        calls.push_back("labels " + t.inverters + " " + t.usb);
        // A poll from inside the pass (a message box's own loop) returns at once.
        if (running) {
            // If the inner pollStep did not return at once, showLabels would call itself without
            // end. The tick raised here must not bring a pass of its own either, which is why
            // pendingSeconds is expected to be 0 afterwards.
            core.secondTick();
            core.pollStep();
        }
    };
    core.setHooks(hooks);
    ASSERT_EQ(core.initialise({}), 0);
    // Drops hook calls made during start-up, so the list holds just those of the one pass.
    calls.clear();
    running = true;

    // Three ticks before one poll stand for a program that was held up: the missed seconds are
    // merged into one pass and not made up one by one.
    core.secondTick();
    core.secondTick();
    core.secondTick();
    EXPECT_EQ(core.secondCount(), 0u) << "the tick itself runs nothing";
    core.pollStep();
    EXPECT_EQ(core.secondCount(), 1u);
    EXPECT_EQ(core.pendingSeconds(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"nodes", "labels 0 USB IDLE"}));
    EXPECT_EQ(nices_, std::vector<int>{-15}) << "time-critical by default";

    // A changed priority takes effect with the next pass, without a restart.
    vel::options().processPriority = 0;
    passSecond();
    EXPECT_EQ(nices_, (std::vector<int>{-15, 0}));
}

TEST_F(VelCoreTest, InverterConsoleOpensOnTheSecondPassWhenAskedFor) {
    // Set before initialise: this folder has no VEL.INI whose values could replace them.
    vel::options().pic24OtaDebug = 1;
    std::snprintf(vel::options().pic24EuiOta, sizeof vel::options().pic24EuiOta, "%s",
                  "34c69a0006b8f7be");
    vel::VelCore& core = make();
    int shown = 0;
    vel::ShellHooks hooks;
    hooks.showInverterConsole = [&] { ++shown; };
    core.setHooks(hooks);
    ASSERT_EQ(core.initialise({}), 0);
    // The first pass must not open the console, the second does, and later ones do not open it
    // again: the count goes 0, 1, 1.
    passSecond();
    EXPECT_EQ(shown, 0);
    passSecond();
    EXPECT_EQ(shown, 1);
    passSecond();
    EXPECT_EQ(shown, 1);
}

TEST_F(VelCoreTest, ShutdownSavesClosesAndStopsPolling) {
    RadioPty radio;
    vel::VelCore& core = make();
    vel::CommandLine cl;
    cl.device = radio.path();
    ASSERT_EQ(core.initialise(cl), 0);
    passSecond();
    radio.send(kTelemetryLine);
    pollFor(std::chrono::seconds(2),
            [&] { return core.server().table().findRecord(kSerial) != nullptr; });
    for (int i = 0; i < 3; ++i)
        passSecond();

    core.shutdown();
    EXPECT_TRUE(core.closing());
    EXPECT_FALSE(core.port().isOpen());
    // The table is empty after shutdown while the file below holds the inverter, so its data has
    // to be taken over before the table is cleared.
    EXPECT_EQ(core.server().table().inverterCount(), 0u);
    const std::string inverters = readFile(dir_ / "Inverters.ini");
    EXPECT_NE(inverters.find("Serial = 110076862"), std::string::npos);
    // 885430784 is 0x34C69A00 written as a decimal number.
    EXPECT_NE(inverters.find("UMAC = 885430784"), std::string::npos);
    // Just one inverter was heard, yet section 1000 is there: the file is written with its unused
    // places too.
    EXPECT_NE(inverters.find("[Inverter1000]"), std::string::npos);

    const uint32_t passes = core.secondCount();
    passSecond();
    EXPECT_EQ(core.secondCount(), passes) << "no pass once closing";
    core.shutdown(); // a second call changes nothing
}

TEST_F(VelCoreTest, SaveSettingsWritesBothFilesFromMemory) {
    vel::VelCore& core = make();
    int collected = 0;
    vel::ShellHooks hooks;
    // Saving calls this hook before it writes, so that what the hook puts into the options gets
    // into the same save. With the order reversed, the 11 would be missing from the file.
    hooks.collectAppearance = [&] {
        ++collected;
        vel::options().list1FontSize = 11;
    };
    core.setHooks(hooks);
    ASSERT_EQ(core.initialise({}), 0);
    ASSERT_EQ(core.saveSettings(), 0);
    EXPECT_EQ(collected, 1);
    // The blank after 11 keeps a value such as 110 from matching.
    EXPECT_NE(readFile(dir_ / "VEL.INI").find("List1FontSize = 11 "), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "Inverters.ini"));
}

TEST_F(VelCoreTest, DpiChoiceIsReadWithoutTouchingTheOptions) {
    std::ofstream(dir_ / "VEL.INI", std::ios::binary)
        << "[Appearance]\r\nDpiAware1 = 3 ; Sets DPI awareness.\r\n"
           "[General]\r\nPurgeTimer = 42 ; Sets purge timer.\r\n";
    // The value is read straight from the file, without a core. The options keep their defaults of
    // 0 and 300 although the file says 3 and 42, and a missing file gives 0.
    EXPECT_EQ(vel::storedDpiAwareness((dir_ / "VEL.INI").string()), 3u);
    EXPECT_EQ(vel::storedDpiAwareness((dir_ / "missing.ini").string()), 0u);
    EXPECT_EQ(vel::options().dpiAware1, 0u);
    EXPECT_EQ(vel::options().purgeTimer, 300u);
}

// A listing of the folder: names, sizes and modification times.
std::string folderState(const fs::path& dir) {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out += e.path().string() + " ";
        // Size and time are added for regular files alone; a folder or link shows up by its name.
        if (e.is_regular_file())
            out += std::to_string(e.file_size()) + " " +
                   std::to_string(e.last_write_time().time_since_epoch().count());
        out += "\n";
    }
    return out;
}

TEST_F(VelCoreTest, SecondCoreInTheSameFolderStartsNothingAndWritesNothing) {
    vel::VelCore& first = make();
    ASSERT_EQ(first.initialise({}), 0);
    passSecond();
    // Taken after start-up and one pass, so that files made by the first core are already part of
    // the comparison.
    const std::string before = folderState(dir_);

    vel::VelCore::Setup s;
    s.workFolder = dir_.string();
    s.sound = std::make_unique<vel::platform::RecordingSound>();
    std::ostringstream out;
    s.out = &out;
    // A capture of its own, so that the count below covers just what the second core reports.
    vel::test::ProblemCapture said;
    {
        // The block ends the second core before the checks, so its destructor is covered by
        // "writes nothing" as well.
        vel::VelCore second(std::move(s));
        EXPECT_EQ(second.initialise({}), 1);
        // Both cores live in this process, so the process named as the one already running is the
        // test itself.
        EXPECT_NE(second.startFailure().find(strf("process %d", int(::getpid()))),
                  std::string::npos)
            << second.startFailure();
        // Shutting down after a failed start must not save, or it would write over the settings of
        // the core that is running.
        second.shutdown();
    }
    ASSERT_EQ(said.lines.size(), 1u);
    EXPECT_NE(said.lines[0].find("already running in " + dir_.string()), std::string::npos);
    // Not even the "Starting initialization." line may appear, so the folder has to be checked
    // before anything is printed.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(folderState(dir_), before);

    // The first one runs on and still saves.
    passSecond();
    EXPECT_FALSE(first.closing());
    first.shutdown();
    EXPECT_NE(folderState(dir_), before);

    // Once the first is gone, a new one starts.
    core_.reset();
    EXPECT_EQ(make().initialise({}), 0);
}

TEST_F(VelCoreTest, StartRemovesTemporariesOfAKilledSave) {
    // The names are those of the program's two settings files with ".tmp" and six characters
    // added. The third file has the same ending but another base name, so it must be left alone.
    std::ofstream(dir_ / "VEL.INI.tmpq1W2e3") << "half";
    std::ofstream(dir_ / "Inverters.ini.tmpAAAAAA") << "half";
    std::ofstream(dir_ / "mine.tmpAAAAAA") << "someone else's";
    ASSERT_EQ(make().initialise({}), 0);
    EXPECT_FALSE(fs::exists(dir_ / "VEL.INI.tmpq1W2e3"));
    EXPECT_FALSE(fs::exists(dir_ / "Inverters.ini.tmpAAAAAA"));
    EXPECT_TRUE(fs::exists(dir_ / "mine.tmpAAAAAA"));
}

TEST_F(VelCoreTest, SettingsAreSavedEveryFiveMinutesAndAtTheDayChangeWhenChanged) {
    RadioPty radio;
    vel::VelCore& core = make();
    vel::CommandLine cl;
    cl.device = radio.path();
    ASSERT_EQ(core.initialise(cl), 0);
    passSecond();
    // Makes sure the file is absent, so that its appearance later proves a save. fs::remove is
    // content if there was nothing to remove.
    fs::remove(dir_ / "Inverters.ini");
    radio.send(kTelemetryLine);
    pollFor(std::chrono::seconds(2),
            [&] { return core.server().table().findRecord(kSerial) != nullptr; });
    ASSERT_NE(core.server().table().findRecord(kSerial), nullptr);

    // 12:30:05 + 299 s: not yet.
    clock_.set({2024, 6, 15, 12, 35, 4, 0});
    passSecond();
    EXPECT_FALSE(fs::exists(dir_ / "Inverters.ini"));
    // 301 seconds after the start, so the five minutes are over, and the new inverter is the
    // change that makes a save due.
    clock_.set({2024, 6, 15, 12, 35, 6, 0});
    passSecond();
    ASSERT_TRUE(fs::exists(dir_ / "Inverters.ini"));
    EXPECT_NE(readFile(dir_ / "Inverters.ini").find("Serial = 110076862"), std::string::npos);

    // Nothing new: the next period writes nothing.
    fs::remove(dir_ / "Inverters.ini");
    // Both files are gone and still must not be written: what counts is a change in memory since
    // the last save, not the state of the disk.
    fs::remove(dir_ / "VEL.INI");
    // 301 seconds after the save at 12:35:06, so the period is over and the lack of changes is
    // what holds the save back.
    clock_.set({2024, 6, 15, 12, 40, 7, 0});
    passSecond();
    EXPECT_FALSE(fs::exists(dir_ / "Inverters.ini"));
    EXPECT_FALSE(fs::exists(dir_ / "VEL.INI"));

    // The day changes: saved at once, without waiting for the period.
    vel::options().list1FontSize = 12;
    clock_.set({2024, 6, 16, 0, 0, 1, 0});
    passSecond();
    EXPECT_NE(readFile(dir_ / "VEL.INI").find("List1FontSize = 12 "), std::string::npos);
}

TEST(FileHandles, RaisedToAtLeastTheWantedNumber) {
    struct rlimit lim {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    const struct rlimit saved = lim;
    // Lowers the soft limit so that there is something to raise. It may not exceed the hard limit,
    // hence the min.
    lim.rlim_cur = std::min<rlim_t>(100, lim.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
    // The result is kept and the old limit set back before the check, so that other tests in this
    // process are not left with a changed limit.
    const long got = vel::raiseFileHandles(255);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The hard limit caps the result: where it is 200, asking for 255 gives 200.
    EXPECT_EQ(got, std::min<long>(255, long(saved.rlim_max)));
}

TEST(StatusTexts, RadioAndTotals) {
    EXPECT_EQ(vel::usbStatusText(true, 3, 115200), "USB COM-3 115k");
    // The speed is cut to whole thousands and not rounded: 57600 gives 57k, not 58k.
    EXPECT_EQ(vel::usbStatusText(true, 12, 57600), "USB COM-12 57k");
    // With the port closed, its number and speed are left out.
    EXPECT_EQ(vel::usbStatusText(false, 3, 115200), "USB IDLE");
    EXPECT_EQ(vel::powerText(2.444), "2.44 kW");
    EXPECT_EQ(vel::dayEnergyText(100.333), "100.33 kWh");
}

} // namespace
