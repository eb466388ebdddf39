// The radio's port end to end against pseudo-terminals given by device path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <termios.h>
#include <thread>

#include "base/options.h"
#include "serial/baud_table.h"
#include "serial/device_arg.h"
#include "serial/serial_test_support.h"
#include "serial/tcomport.h"
#include "support/problem_capture.h"

namespace {

using namespace std::chrono_literals;
using vel::TComPort;
using vel::test::DebugCapture;
using vel::test::Pty;
using vel::test::TempDir;

// On Linux both ends of a pseudo-terminal share one set of line settings, so the master shows the
// speed that the port set on the slave. If the query fails, the zeroed struct is read and the test
// is marked failed.
speed_t masterSpeed(const Pty& pty) {
    termios t{};
    EXPECT_EQ(::tcgetattr(pty.master(), &t), 0);
    return ::cfgetospeed(&t);
}

// The port looks into a tree that is never created, so no serial device of the machine can slip
// in; tests hand it a pseudo-terminal by path. The folder is declared first because the port's
// paths come from it, and so it is deleted after the port has closed.
struct PortFixture : ::testing::Test {
    TempDir tmp;
    vel::ScopedOptions opts;
    DebugCapture debug;
    vel::test::ProblemCapture problems;
    // No ports of this machine: an empty tree.
    TComPort port{vel::platform::SerialPortDirectory(tmp / "sys", tmp / "dev", tmp / "lock")};

    void SetUp() override {
        vel::copyText(opts.get().logRootFolder, (tmp / "log").c_str());
        port.setDebug(1);
    }
    // Reads the whole log file afresh at each call, so a test that wants to compare positions
    // within it keeps one copy.
    std::string debugLog() { return vel::test::readFile(tmp / "log/Log/VEL-Debug.log"); }

    // One once-a-second check, as the PAN server makes it; it never waits.
    int check() {
        // The limit covers the whole call, including failed openings, because a check that waited
        // would stall its caller every second. It is an EXPECT since a function that returns a
        // value cannot use ASSERT.
        const auto start = std::chrono::steady_clock::now();
        const int opened = port.open_auto();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
        return opened;
    }
};

TEST_F(PortFixture, DevicePathCarriesBytesBothWays) {
    Pty pty;
    port.setDevicePath(pty.slave());
    ASSERT_EQ(check(), 1);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.path(), pty.slave());
    EXPECT_EQ(masterSpeed(pty), B115200);
    // The number is 0 because the port was chosen by path and not by COM number; the path stands
    // where the name would.
    EXPECT_TRUE(debug.sink.has("open 0 baud115200 " + pty.slave()));
    EXPECT_TRUE(debug.sink.has("TComPort::open OK"));

    const std::string line = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAAFF\r";
    pty.send(line);
    EXPECT_EQ(vel::test::readFor(port, line.size()), line);

    // These are bytes a terminal in its default mode might alter or act on: a line feed, a control
    // character, a zero and 0xFF. Six go out here and the carriage return follows through putChar,
    // which makes the seven awaited below.
    const uint8_t cmd[] = {'A', 'T', '\n', 0x06, 0x00, 0xFF};
    EXPECT_EQ(port.write(cmd, sizeof cmd), 6);
    EXPECT_EQ(port.putChar('\r'), 1);
    // The length is given explicitly because the text contains a zero byte, at which a plain C
    // string would end after four characters.
    EXPECT_EQ(pty.receive(7), std::string("AT\n\x06\0\xFF\r", 7)) << "bytes pass untouched";

    uint8_t c = 0;
    EXPECT_EQ(port.getChar(&c), 0) << "nothing waiting: returns at once";
    pty.send("Z");
    EXPECT_EQ(vel::test::readFor(port, 1), "Z");

    EXPECT_EQ(check(), 0) << "already open: nothing new";
    EXPECT_TRUE(port.isOpen());
}

TEST_F(PortFixture, SpeedChanges) {
    Pty pty;
    // The result tells the cases apart: 1 for a closed port, 0 for success, and 3 further down for
    // a rate the line would not take.
    EXPECT_EQ(port.setBaud(230400), 1) << "closed";
    EXPECT_EQ(port.baud(), 115200) << "a closed port keeps its rate";
    EXPECT_TRUE(debug.sink.has("TComPort::setBaud 230400  0"));
    EXPECT_TRUE(debug.sink.has("TComPort::setBaud  Error not open"));

    port.setDevicePath(pty.slave());
    ASSERT_EQ(check(), 1);
    // The rate asked for and the rate used can differ: 9600 is raised to 19200 in both the stored
    // value and the line. The next case asks for 19200 when it is already set and must still
    // report a change. The last case returns to 115200, which the failing request below relies on.
    const struct {
        int asked;
        int stored;
        speed_t line;
    } cases[] = {
        {9600, 19200, B19200},     {19200, 19200, B19200},    {460800, 460800, B460800},
        {921600, 921600, B921600}, {115200, 115200, B115200},
    };
    for (const auto& c : cases) {
        debug.sink.lines.clear();
        EXPECT_EQ(port.setBaud(c.asked), 0) << c.asked;
        EXPECT_EQ(port.baud(), c.stored);
        EXPECT_EQ(masterSpeed(pty), c.line) << c.asked;
        EXPECT_EQ(debug.sink.lines,
                  (std::vector<std::string>{"TComPort::setBaud " + std::to_string(c.asked) + "  1",
                                            "SetCommState()=1",
                                            "Baud changed to " + std::to_string(c.stored)}));
    }
    debug.sink.lines.clear();
    // No standard rate matches 123456. The request fails as a whole, and the line stays at the
    // 115200 left by the last case instead of being half changed.
    EXPECT_EQ(port.setBaud(123456), 3);
    EXPECT_TRUE(debug.sink.has("SetCommState()=0"));
    EXPECT_TRUE(debug.sink.has("SetCommState() ERROR: Could not set com port parameters"));
    EXPECT_EQ(masterSpeed(pty), B115200) << "the line keeps its last good rate";

    // A port opened again opens at the stored rate.
    ASSERT_EQ(port.setBaud(230400), 0);
    // Closing must not reset the stored rate: the new opening starts at 230400, not at the initial
    // 115200.
    port.close();
    ASSERT_EQ(check(), 1);
    EXPECT_EQ(masterSpeed(pty), B230400);
}

TEST_F(PortFixture, PurgeDropsOnlyWhatCameBefore) {
    Pty pty;
    port.setDevicePath(pty.slave());
    ASSERT_EQ(check(), 1);
    // Twelve stale bytes are sent before the purge and six fresh ones after it. A read takes up to
    // 64 bytes at once, so any survivor would show up in front of "fresh".
    pty.send("stale bytes\r");
    port.purge();
    pty.send("fresh\r");
    EXPECT_EQ(vel::test::readFor(port, 6), "fresh\r");
    // A short wait for one more byte shows that nothing old trails behind the fresh line either.
    EXPECT_EQ(vel::test::readFor(port, 1, 20ms), "");
}

TEST_F(PortFixture, UnplugClosesAtNextCheckAndReplugReopensThroughTheLink) {
    const std::string link = tmp / "radio";
    // Held by pointer so that the first radio can be destroyed in mid-test, before the second
    // pseudo-terminal is made.
    auto first = std::make_unique<Pty>();
    ASSERT_EQ(::symlink(first->slave().c_str(), link.c_str()), 0);
    port.setDevicePath(link);
    ASSERT_EQ(check(), 1);
    first->send("hi");
    EXPECT_EQ(vel::test::readFor(port, 2), "hi");

    // The radio goes: reads find nothing more, the next check closes the port.
    first->unplug();
    uint8_t buf[64];
    // A hung-up device reads as no data, the same result as an idle line. The reader therefore
    // cannot tell a loss by itself, and the port stays open until the check closes it.
    EXPECT_EQ(port.read(buf, sizeof buf), 0);
    EXPECT_TRUE(port.isOpen()) << "closing is the check's job";
    EXPECT_EQ(check(), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.read(buf, sizeof buf), 0);
    // After closing, reads and writes return 0 instead of failing, so callers need not test isOpen
    // before every call.
    EXPECT_EQ(port.write(buf, 1), 0);
    EXPECT_NE(debugLog().find("TComPort: " + link + " has gone; port closed"), std::string::npos)
        << debugLog();

    // Nothing there: each check tries once and reports the failure once.
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(check(), 0);
    const std::string log = debugLog();
    const std::string failure = "TComPort: cannot open " + link;
    ASSERT_NE(log.find(failure), std::string::npos) << log;
    // First and last position being equal means the text occurs exactly once, though two checks
    // failed.
    EXPECT_EQ(log.find(failure), log.rfind(failure)) << "reported once, not every second";

    // Plugged back in (often the same pseudo-terminal number): reopened at the
    // next check, and bytes flow again.
    first.reset();
    Pty second;
    ::unlink(link.c_str());
    // The old link had to be removed first, since symlink refuses an existing name. The port keeps
    // the link's path and follows it anew at each opening, which is how it reaches the second
    // pseudo-terminal without a new setting.
    ASSERT_EQ(::symlink(second.slave().c_str(), link.c_str()), 0);
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(port.isOpen());
    second.send("again");
    EXPECT_EQ(vel::test::readFor(port, 5), "again");
    EXPECT_EQ(port.putChar('\n'), 1);
    EXPECT_EQ(second.receive(1), "\n");
}

TEST_F(PortFixture, LossFoundByPresenceCheckAloneToo) {
    // No read in between: the hang-up itself is seen by the check.
    Pty pty;
    port.setDevicePath(pty.slave());
    ASSERT_EQ(check(), 1);
    // Only the master closes; the port is not read before the check, so the loss cannot have been
    // noted by an earlier read.
    pty.unplug();
    EXPECT_EQ(check(), 0);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(PortFixture, VerifyLinesNeedTheirSwitch) {
    Pty pty;
    port.setDevicePath(pty.slave());
    ASSERT_EQ(check(), 1);
    const std::string text = pty.slave(); // a device sysfs does not list
    debug.sink.lines.clear();
    // open_verify gives 1 while the device is there, where open_auto gives 0 for the same state
    // since it opened nothing new. The tree lists no driver, so the type text is just the path.
    EXPECT_EQ(port.open_verify(), 1);
    EXPECT_EQ(debug.sink.lines,
              (std::vector<std::string>{"Type: [ " + text + " ]",
                                        "Warning: Locked but Unknown Type: " + text}))
        << "only the device test's own lines";
    port.setVerifyDebug(1);
    debug.sink.lines.clear();
    EXPECT_EQ(port.open_verify(), 1);
    EXPECT_EQ(debug.sink.lines,
              (std::vector<std::string>{
                  "QueryDosDevice(" + pty.slave() + ")=" + std::to_string(text.size()) + " " + text,
                  "Type: [ " + text + " ]", "Warning: Locked but Unknown Type: " + text,
                  "api_debug_step", "open_verify() OK [LOCKED] COM-0 step=0"}));
}

// Logged once, and said once where the user looks (standard error, status
// line, window) while the device stays unusable.
TEST_F(PortFixture, UnusableDevicesNeverBlockAndAreLoggedOnce) {
    // An empty regular file: it can be opened but has no line settings, so it must be turned down
    // like /dev/null.
    FILE* f = std::fopen((tmp / "file").c_str(), "w");
    std::fclose(f);
    const struct {
        std::string path;
        const char* reason;
        const char* hint; // what the user can do, where there is something
    } cases[] = {
        {"/dev/null", "not a serial device", ""},
        {tmp / "file", "not a serial device", ""},
        {tmp / "vanished", "No such file or directory",
         " (plug the radio in, or set DEVICE in section [USB] of VEL.INI)"},
    };
    for (const auto& c : cases) {
        // Changing the path starts a new problem, so each case gets a message of its own even
        // though the one before was never solved.
        port.setDevicePath(c.path);
        debug.sink.lines.clear();
        EXPECT_EQ(check(), 0) << c.path;
        EXPECT_EQ(check(), 0) << c.path;
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(debug.sink.has("ERROR: Could not open " + c.path));
        const std::string want = "TComPort: cannot open " + c.path + ": " + c.reason;
        const std::string log = debugLog();
        EXPECT_NE(log.find(want), std::string::npos) << log;
        EXPECT_EQ(log.find(want), log.rfind(want));
        const std::string said = "USB " + c.path + ": " + c.reason + c.hint;
        EXPECT_EQ(problems.reporter.text("usb"), said);
        EXPECT_EQ(problems.lines.back(), "vel: " + said);
        // Two checks ran on this path, but the user is told once. The lines of earlier cases stay
        // in the list, hence a count of this exact text and not of all lines.
        EXPECT_EQ(std::count(problems.lines.begin(), problems.lines.end(), "vel: " + said), 1);
    }
}

TEST_F(PortFixture, PermissionDeniedIsExplained) {
    // Root is not bound by a file's permission bits, so the opening would succeed and the test
    // would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens any device";
    Pty pty;
    // With all permission bits cleared even the owner, who runs this test, is refused.
    ASSERT_EQ(::chmod(pty.slave().c_str(), 0), 0);
    port.setDevicePath(pty.slave());
    EXPECT_EQ(check(), 0);
    EXPECT_NE(debugLog().find("(add the user to the dialout group)"), std::string::npos);
    EXPECT_EQ(problems.reporter.text("usb"),
              "USB " + pty.slave() + ": Permission denied (add the user to the dialout group)");
}

TEST_F(PortFixture, HeldByAnotherProgramIsNotShared) {
    Pty pty;
    // Both ports use the same lock folder. They live in one process, yet the second must be
    // refused just as if another program had the device.
    TComPort other{vel::platform::SerialPortDirectory(tmp / "sys", tmp / "dev", tmp / "lock")};
    other.setDevicePath(pty.slave());
    ASSERT_EQ(other.open_auto(), 1);
    port.setDevicePath(pty.slave());
    EXPECT_EQ(check(), 0);
    EXPECT_NE(debugLog().find("in use by another program"), std::string::npos);
    EXPECT_EQ(problems.reporter.text("usb"), "USB " + pty.slave() + ": in use by another program");
    other.close();
    EXPECT_EQ(check(), 1);
    // The reporter gives no value at all once the problem is over, so a later failure would count
    // as new.
    EXPECT_EQ(problems.reporter.text("usb"), std::nullopt) << "mended once the port opens";
}

TEST_F(PortFixture, CommandLineDeviceWinsOverTheSetting) {
    Pty a, b;
    vel::copyText(opts.get().device, ("  " + a.slave() + " ").c_str());
    port.applyOptions(opts.get());
    EXPECT_EQ(port.devicePath(), a.slave()) << "blanks around the setting dropped";
    const char* argv[] = {"vel", "DEBUG", "--device", b.slave().c_str()};
    port.setCommandLineDevice(vel::deviceFromCommandLine(4, argv));
    // The options are applied a second time on purpose: they still name the first device, and must
    // not displace the one from the command line, whatever the order of calls.
    port.applyOptions(opts.get());
    EXPECT_EQ(port.devicePath(), b.slave());
    ASSERT_EQ(check(), 1);
    b.send("b");
    EXPECT_EQ(vel::test::readFor(port, 1), "b");
}

TEST(DeviceArgument, Forms) {
    // Both spellings work, with the value in the next argument or after an equals sign. The last
    // one given wins, so /dev/a followed by --device=/dev/b yields /dev/b. A longer word that
    // merely begins the same, like --devicex, does not count.
    const struct {
        std::vector<const char*> argv;
        const char* want;
    } cases[] = {
        {{"vel"}, ""},
        {{"vel", "--device", "/dev/ttyUSB0"}, "/dev/ttyUSB0"},
        {{"vel", "--device=/dev/serial/by-id/x"}, "/dev/serial/by-id/x"},
        {{"vel", "--device"}, ""},
        {{"vel", "--devicex", "/dev/a"}, ""},
        {{"vel", "--device", "/dev/a", "--device=/dev/b"}, "/dev/b"},
        {{"vel", "COM=3", "DEBUG"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vel::deviceFromCommandLine(static_cast<int>(c.argv.size()), c.argv.data()),
                  c.want);
}

TEST(BaudTable, IndexesTextsAndRates) {
    const char* texts[] = {"19.2K ", "115 K ", "230 K ", "460 K ", "921 K"};
    const int rates[] = {19200, 115200, 230400, 460800, 921600};
    // Index, text and rate must agree in order, and going from rate to index must lead back. The
    // trailing blanks belong to the texts; only the last has none.
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(vel::baudText(i), texts[i]);
        EXPECT_EQ(vel::baudForIndex(i), rates[i]);
        EXPECT_EQ(vel::indexForBaud(rates[i]), i);
    }
    // An index outside 0 to 4 falls back to 115200, but has no text: callers of baudText must be
    // ready for a null pointer.
    EXPECT_EQ(vel::baudForIndex(5), 115200);
    EXPECT_EQ(vel::baudForIndex(-1), 115200);
    EXPECT_EQ(vel::baudText(5), nullptr);
    // Unlisted rates map to index 1, which is 115200. That differs from setBaud, which turns 9600
    // into 19200.
    EXPECT_EQ(vel::indexForBaud(9600), 1);
    EXPECT_EQ(vel::indexForBaud(57600), 1);
}

} // namespace

// During an upload the worker claims the port: the main thread's reads,
// writes, speed changes and closes are refused and said in the debug log
// (direct writes of the engineer's own bytes excepted), and the port is
// whole again once the worker lets go.
TEST_F(PortFixture, ClaimedPortRefusesOtherThreads) {
    Pty pty;
    port.setDevicePath(pty.slave());
    ASSERT_EQ(check(), 1);

    // The mutex guards the two flags, and the condition variable carries both signals: the worker
    // says it has claimed the port, and later the main thread says it may let go.
    std::mutex m;
    std::condition_variable cv;
    bool claimed = false;
    bool release = false;
    // Until the join below, this test body uses EXPECT and not ASSERT: an early return would
    // destroy a thread that is still joinable, which ends the whole program.
    std::thread worker([&] {
        port.claimExclusive();
        const uint8_t b[] = {'W'};
        EXPECT_EQ(port.write(b, 1), 1) << "the claiming thread keeps the port";
        {
            std::lock_guard<std::mutex> lock(m);
            claimed = true;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lock(m);
        // The flag is tested under the lock, so a signal sent before the wait begins is not lost,
        // and a spurious wake-up goes back to waiting. The claim belongs to the thread, so the
        // worker that took it also gives it up.
        cv.wait(lock, [&] { return release; });
        port.releaseExclusive();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return claimed; });
    }
    EXPECT_EQ(pty.receive(1), "W");
    pty.send("X");
    // Gives the byte time to arrive. Otherwise the read below could return 0 because nothing was
    // there yet, and would say nothing about the claim.
    std::this_thread::sleep_for(50ms);
    const uint8_t b[] = {'M'};
    uint8_t c = 0;
    EXPECT_TRUE(port.claimedByOther());
    EXPECT_EQ(port.write(b, 1), 0);
    EXPECT_EQ(port.read(&c, 1), 0);
    // Any result but 0 will do here, as long as the speed change is refused.
    EXPECT_NE(port.setBaud(19200), 0);
    // The engineer's own key strokes still go out.
    const uint8_t typed[] = {'2', '\r'};
    EXPECT_EQ(port.writeDirect(typed, 2), 2);
    EXPECT_EQ(pty.receive(2), "2\r");
    // The close is ignored without an error. If it went through, the upload would lose the port in
    // the middle of its work.
    port.close();
    EXPECT_TRUE(port.isOpen());
    // The regular check, too, must neither close nor reopen the port, and must return within its
    // time limit and not wait for the worker.
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(debug.sink.has("TComPort::write refused: the XModem upload holds the port"));
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // Joining guarantees that the claim has been released before the checks below run; the
    // notification alone would leave that open.
    worker.join();

    EXPECT_FALSE(port.claimedByOther());
    // The refused read left the byte in the queue, so nothing the radio sent during the claim is
    // lost to the reader.
    EXPECT_EQ(vel::test::readFor(port, 1), "X") << "the byte waited for its reader";
    EXPECT_EQ(port.write(b, 1), 1);
    EXPECT_EQ(pty.receive(1), "M");
}
