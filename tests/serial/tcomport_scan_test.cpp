// Finding the radio among the serial devices of a fake sysfs tree whose
// device nodes lead to pseudo-terminals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "base/options.h"
#include "serial/serial_test_support.h"
#include "serial/tcomport.h"
#include "support/problem_capture.h"

namespace {

using vel::TComPort;
using vel::test::CaptureSink;
using vel::test::DebugCapture;
using vel::test::FakeSysfs;
using vel::test::Pty;
using vel::test::TempDir;

// COM2 an FTDI cable, COM4 and COM7 radio bridges, COM42 a CDC radio, COM76
// a built-in UART that is no terminal here.
struct SiteFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the port closes first, then the pseudo-terminals
    // hang up, and the folder holding the tree, locks and logs is deleted last. The fake tree is
    // built from tmp's path, so tmp must stay declared before it.
    TempDir tmp;
    FakeSysfs fs{tmp.path()};
    vel::ScopedOptions opts;
    DebugCapture debug;
    vel::test::ProblemCapture problems;
    Pty ftdi, prolific, silabs, acm;
    std::unique_ptr<TComPort> port;

    // Each bridge name links to the slave of its own pseudo-terminal, so a byte sent through one
    // Pty shows which device the port really opened. Numbers follow the names: ttyUSB1 becomes
    // COM2, ttyUSB3 COM4 and ttyUSB6 COM7, one above the name's own number, while ttyACM1 becomes
    // COM42 and ttyS0 COM76.
    void SetUp() override {
        // Logs go into the scratch folder, so that they vanish with it and no test sees lines left
        // by another.
        vel::copyText(opts.get().logRootFolder, (tmp / "log").c_str());
        fs.add("ttyUSB1", "ftdi_sio", ftdi.slave());
        fs.add("ttyUSB3", "pl2303", prolific.slave());
        fs.add("ttyUSB6", "cp210x", silabs.slave());
        fs.add("ttyACM1", "cdc_acm", acm.slave());
        fs.add("ttyS0", "port", "/dev/null", "4\n");
        port = makePort();
        port->setDebug(1);
    }
    // Every port made here gets its own directory object over the same tree and the same lock and
    // proc folders. Two of them therefore compete for a device as two programs would. Creating a
    // folder that exists is no error, so a test may call this repeatedly, also after deleting one
    // of the folders.
    std::unique_ptr<TComPort> makePort() {
        std::filesystem::create_directories(tmp / "lock");
        std::filesystem::create_directories(tmp / "proc");
        return std::make_unique<TComPort>(
            vel::platform::SerialPortDirectory(fs.sys(), fs.dev(), tmp / "lock", tmp / "proc"));
    }
    std::string dev(const char* name) const { return fs.dev() + "/" + name; }
};

// Ports come in order of COM number, not of name: ttyACM1 (COM42) follows the ttyUSB ports and
// ttyS0 (COM76) ends the list. With 0 each line carries number, node and type, with 1 just the
// words that stand between the brackets.
TEST_F(SiteFixture, ReportListsEveryPortWithItsLastElement) {
    CaptureSink report;
    port->scan_report(report, 0);
    EXPECT_EQ(report.lines,
              (std::vector<std::string>{
                  "COM2=" + dev("ttyUSB1") + " ftdi_sio  [ ttyUSB1 ftdi_sio ]",
                  "COM4=" + dev("ttyUSB3") + " Prolific pl2303  [ ttyUSB3 Prolific pl2303 ]",
                  "COM7=" + dev("ttyUSB6") + " Silabs cp210x  [ ttyUSB6 Silabs cp210x ]",
                  "COM42=" + dev("ttyACM1") + " USBSER cdc_acm  [ ttyACM1 USBSER cdc_acm ]",
                  "COM76=" + dev("ttyS0") + " port  [ ttyS0 port ]",
              }));
    CaptureSink names;
    port->scan_report(names, 1);
    EXPECT_EQ(names.lines, (std::vector<std::string>{"ttyUSB1 ftdi_sio", "ttyUSB3 Prolific pl2303",
                                                     "ttyUSB6 Silabs cp210x",
                                                     "ttyACM1 USBSER cdc_acm", "ttyS0 port"}));
}

TEST_F(SiteFixture, ScanOpensLowestKnownBridgeThatOpens) {
    // open_auto returns 1 only when this call opened a port; 0 covers both "still open, nothing
    // new" and "nothing could be opened", so the tests pair it with isOpen or currentPort.
    EXPECT_EQ(port->open_auto(), 1);
    EXPECT_EQ(port->currentPort(), 4) << "COM2 is of unknown type";
    EXPECT_EQ(port->path(), "COM4");
    EXPECT_EQ(port->openedDevice(), dev("ttyUSB3"));
    EXPECT_TRUE(debug.sink.has("isOpen=0 Found port COM4 " + dev("ttyUSB3") + " Prolific pl2303"));
    EXPECT_TRUE(debug.sink.has("port open OK  COM4 " + dev("ttyUSB3") + " Prolific pl2303"));
    // The byte enters at the master of the pl2303 pseudo-terminal, so reading it back proves that
    // COM4 leads to that device and is not just reported so.
    prolific.send("x");
    EXPECT_EQ(vel::test::readFor(*port, 1), "x");
    EXPECT_EQ(port->open_auto(), 0);
    EXPECT_EQ(port->currentPort(), 4);

    // COM4 held by another program: the scan moves on to COM7.
    port->close();
    // The first port had to be closed before this, or the second could not take COM4. Note the
    // opposite result codes: open_port gives 0 for success, open_auto gives 1.
    auto other = makePort();
    ASSERT_EQ(other->open_port(4, 115200), 0);
    EXPECT_EQ(port->open_auto(), 1);
    EXPECT_EQ(port->currentPort(), 7);
    silabs.send("y");
    EXPECT_EQ(vel::test::readFor(*port, 1), "y");
}

// The same tree is scanned three times with a different sign of use on COM4. A live holder pushes
// the scan on to COM7; a leftover lock must not, and is taken over.
TEST_F(SiteFixture, PortsOtherProgramsHoldAreLeftAlone) {
    namespace sfs = std::filesystem;
    std::string lockName = prolific.slave().substr(5); // "pts/N" -> "pts_N"
    lockName[3] = '_';
    // The lock carries the name of the node the link leads to, not ttyUSB3: a slave /dev/pts/7
    // gives LCK..pts_7. A lock named after the link would not stand for the pseudo-terminal
    // itself.
    const sfs::path lock = sfs::path(tmp / "lock") / ("LCK.." + lockName);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int expectedCom;
    };
    // The parent runs as long as this test waits under it and is a different process from the
    // port's own, which makes its number fit for a foreign, live lock.
    const pid_t live = ::getppid();
    // The child ends at once through _exit, which skips the exit handlers and buffered output
    // inherited from the test. Waiting for it matters: until it is reaped, an ended child still
    // occupies its process number and would look alive.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const Case cases[] = {
        {"UUCP lock of a live process",
         [&] { vel::test::writeFile(lock, "     " + std::to_string(live) + "\n"); }, 7},
        {"open in another process without any lock",
         [&] {
             // Mimics a process 4242 whose descriptor 5 is open on the slave. There is no lock
             // file in this case, so the link is the only sign that the port is in use.
             sfs::create_directories(tmp / "proc/4242/fd");
             sfs::create_symlink(prolific.slave(), tmp / "proc/4242/fd/5");
         },
         7},
        {"stale UUCP lock of a process that has ended",
         [&] { vel::test::writeFile(lock, "     " + std::to_string(dead) + "\n"); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the proc entry or lock that the one before it left. The
        // cleaning comes before makePort, which creates an empty proc folder again, and before
        // arrange, which adds this case's sign of use.
        sfs::remove_all(tmp / "proc");
        sfs::remove(lock);
        auto p = makePort();
        c.arrange();
        EXPECT_EQ(p->open_auto(), 1);
        EXPECT_EQ(p->currentPort(), c.expectedCom);
        if (c.expectedCom == 7) {
            // Nothing was written to the port that is not ours.
            EXPECT_EQ(prolific.receive(1, std::chrono::milliseconds(50)), "");
            // A skipped port keeps its state: the foreign lock is still there in the first case,
            // and in the second no lock has been made. The search for "UUCP" in the case's name
            // tells the two apart, so renaming a case can change what is expected here.
            EXPECT_EQ(sfs::exists(lock), std::string(c.what).find("UUCP") != std::string::npos);
        } else {
            // The stale lock was replaced: the file of the same name now holds this process's
            // number instead of the dead one's.
            EXPECT_NE(vel::test::readFile(lock).find(std::to_string(::getpid())),
                      std::string::npos);
        }
        p->close();
        // Closing removes only a lock of our own. The live process's lock outlasts it, while the
        // one taken over in the stale case is gone.
        EXPECT_EQ(sfs::exists(lock),
                  c.expectedCom == 7 && std::string(c.what).find("UUCP") != std::string::npos);
    }
}

// Every radio bridge held by other programs: the lowest one's refusal is
// said, once, until a bridge opens. No radio bridge at all is no failure (the
// site may send its lines over the network).
TEST_F(SiteFixture, ScanSaysWhyNoBridgeOpened) {
    // All three known bridges are taken. COM2 stays free, but its type is unknown, so the scan may
    // not fall back on it.
    std::vector<std::unique_ptr<TComPort>> others;
    for (int com : {4, 7, 42}) {
        others.push_back(makePort());
        ASSERT_EQ(others.back()->open_port(com, 115200), 0);
    }
    EXPECT_EQ(port->open_auto(), 0);
    // The second failing scan must add nothing: the reporter still holds the reason, and just one
    // line was written for both.
    EXPECT_EQ(port->open_auto(), 0);
    const std::string said = "USB COM4 (" + dev("ttyUSB3") + "): in use by another program";
    EXPECT_EQ(problems.reporter.text("usb"), said);
    EXPECT_EQ(problems.lines, std::vector<std::string>{"vel: " + said});

    // Index 1 is the holder of COM7; destroying it frees the device. The next scan passes COM4,
    // still held, and opens COM7, which also clears the standing problem.
    others[1].reset();
    EXPECT_EQ(port->open_auto(), 1);
    EXPECT_EQ(port->currentPort(), 7);
    EXPECT_TRUE(problems.reporter.empty());

    // A tree without any tty makes the scan fail to open something, yet leaves the reporter empty,
    // unlike the case above where bridges exist but are held.
    FakeSysfs none{tmp / "none"};
    TComPort alone{vel::platform::SerialPortDirectory(none.sys(), none.dev())};
    EXPECT_EQ(alone.open_auto(), 0);
    EXPECT_TRUE(problems.reporter.empty());
}

// A service takes only the radio it is given: with radio bridges of every
// kind present it opens none of them, and says what to set, once; a DEVICE
// that is not there says so with the same hint; the one it is given opens
// (by DEVICE or by PORT).
TEST_F(SiteFixture, ServiceOpensOnlyTheDeviceItIsGiven) {
    port->requireChosenDevice();
    port->setListCommand("veld --list-ports");
    // Three checks in a row, because the message below must appear once and not once a check.
    for (int second = 0; second < 3; ++second)
        EXPECT_EQ(port->open_auto(), 0);
    EXPECT_FALSE(port->isOpen());
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "lock")) << "no lock taken on any bridge";
    // Opening could already disturb a device that belongs to something else, so besides the
    // missing locks each of the four masters must have received nothing.
    for (Pty* p : {&ftdi, &prolific, &silabs, &acm})
        EXPECT_EQ(p->receive(1, std::chrono::milliseconds(20)), "");
    const std::string hint =
        "set DEVICE in section [USB] of VEL.INI; veld --list-ports lists the serial devices";
    EXPECT_EQ(problems.lines, std::vector<std::string>{"vel: USB: no radio device set: " + hint});
    EXPECT_EQ(problems.reporter.text("usb"), "USB: no radio device set: " + hint);

    // The link does not exist yet, so the path is a chosen device that is absent. That is a new
    // problem with a text of its own and replaces the earlier one.
    const std::string link = tmp / "vel-radio";
    port->setDevicePath(link);
    EXPECT_EQ(port->open_auto(), 0);
    EXPECT_EQ(problems.reporter.text("usb"),
              "USB " + link + ": No such file or directory (plug the radio in, or " + hint + ")");
    std::filesystem::create_symlink(silabs.slave(), link);
    EXPECT_EQ(port->open_auto(), 1);
    // The port reports the path it was given, not the pseudo-terminal the link leads to.
    EXPECT_EQ(port->openedDevice(), link);
    EXPECT_TRUE(problems.reporter.empty());
    // One line for the unset device and one for the missing one; the successful opening writes
    // none.
    EXPECT_EQ(problems.lines.size(), 2u);

    port->setDevicePath("");
    port->setFixedPort(4);
    // The port was still open on the cp210x device, so one call both leaves that and opens COM4.
    EXPECT_EQ(port->open_auto(), 1);
    EXPECT_EQ(port->openedDevice(), dev("ttyUSB3"));
}

TEST_F(SiteFixture, UnknownTypeOnlyAsFixedPort) {
    // With the three known bridges gone, the ftdi_sio cable and the built-in UART remain, and the
    // scan accepts neither.
    fs.remove("ttyUSB3");
    fs.remove("ttyUSB6");
    fs.remove("ttyACM1");
    EXPECT_EQ(port->open_auto(), 0) << "the scan never opens an unknown bridge";
    EXPECT_FALSE(port->isOpen());

    // Naming the number by hand lifts the type restriction: the same COM2 that the scan passed
    // over now opens.
    port->setFixedPort(2);
    debug.sink.lines.clear();
    EXPECT_EQ(port->open_auto(), 1);
    EXPECT_EQ(port->currentPort(), 2);
    EXPECT_EQ(port->path(), "COM2");
    ftdi.send("f");
    EXPECT_EQ(vel::test::readFor(*port, 1), "f");

    const std::string text = dev("ttyUSB1") + " ftdi_sio";
    debug.sink.lines.clear();
    EXPECT_EQ(port->open_auto(), 0);
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(debug.sink.lines,
              (std::vector<std::string>{"Type: [ " + text + " ]",
                                        "Warning: Locked but Unknown Type: " + text}))
        << "verify lines stay off without their switch";
    port->setVerifyDebug(1);
    debug.sink.lines.clear();
    EXPECT_EQ(port->open_auto(), 0);
    // The number after the equals sign is the length of the text that follows, so it changes with
    // the scratch folder's path and is computed, not written out.
    EXPECT_EQ(debug.sink.lines,
              (std::vector<std::string>{
                  "QueryDosDevice(COM2)=" + std::to_string(text.size()) + " " + text,
                  "Type: [ " + text + " ]", "Warning: Locked but Unknown Type: " + text,
                  "api_debug_step", "open_verify() OK [LOCKED] COM-2 step=0"}));
}

TEST_F(SiteFixture, FixedPortSwitchesAndRetriesEverySecond) {
    ASSERT_EQ(port->open_auto(), 1);
    ASSERT_EQ(port->currentPort(), 4);
    port->setFixedPort(42);
    EXPECT_EQ(port->open_auto(), 1) << "open on another port: closed, fixed port opened";
    EXPECT_EQ(port->currentPort(), 42);
    EXPECT_EQ(port->path(), "\\\\.\\COM42");
    acm.send("a");
    EXPECT_EQ(vel::test::readFor(*port, 1), "a");

    // COM9 would be ttyUSB8, which the tree lacks. The port leaves COM42 although that still
    // works, and does not fall back on another bridge: a fixed number is binding.
    port->setFixedPort(9); // nothing there
    EXPECT_EQ(port->open_auto(), 0);
    EXPECT_FALSE(port->isOpen());
    EXPECT_TRUE(debug.sink.has("ERROR: Could not open COM9"));
    EXPECT_EQ(port->open_auto(), 0);
    // The new name leads to the same pseudo-terminal as ttyUSB3. It is free, since the port moved
    // away from COM4 earlier in this test.
    fs.add("ttyUSB8", "pl2303", prolific.slave());
    EXPECT_EQ(port->open_auto(), 1) << "appears: opened at the next check";
    EXPECT_EQ(port->currentPort(), 9);
}

TEST_F(SiteFixture, UnplugAndReplugUnderAnotherName) {
    ASSERT_EQ(port->open_auto(), 1);
    ASSERT_EQ(port->currentPort(), 4);
    // Radio unplugged: COM4 disappears; COM7 and COM42 are held elsewhere.
    auto holder7 = makePort();
    auto holder42 = makePort();
    ASSERT_EQ(holder7->open_port(7, 115200), 0);
    ASSERT_EQ(holder42->open_port(42, 115200), 0);
    prolific.unplug();
    fs.remove("ttyUSB3");
    EXPECT_EQ(port->open_auto(), 0);
    EXPECT_FALSE(port->isOpen());
    // Plugged in again, enumerated as ttyUSB10: found within the next check.
    Pty replugged;
    fs.add("ttyUSB10", "pl2303", replugged.slave());
    EXPECT_EQ(port->open_auto(), 1);
    // ttyUSB10 counts as COM11 by the same step of one, so the radio is found by its driver and
    // not by its former number.
    EXPECT_EQ(port->currentPort(), 11);
    replugged.send("back");
    EXPECT_EQ(vel::test::readFor(*port, 4), "back");
}

TEST_F(SiteFixture, ReplugUnderTheSameNameWithinOneCheck) {
    ASSERT_EQ(port->open_auto(), 1);
    ASSERT_EQ(port->currentPort(), 4);
    // Out and back in between two checks: the node is there again, but the
    // port still holds the old device, which has hung up.
    prolific.unplug();
    Pty replugged;
    fs.remove("ttyUSB3");
    // The name is the same but the link now leads to a new pseudo-terminal. Checking only that the
    // node exists would miss the change; the port has to notice the hang-up on the handle it
    // holds.
    fs.add("ttyUSB3", "pl2303", replugged.slave());
    EXPECT_EQ(port->open_auto(), 1) << "closed and found again in the same check";
    EXPECT_EQ(port->currentPort(), 4);
    replugged.send("new");
    EXPECT_EQ(vel::test::readFor(*port, 3), "new");
}

// Without options, numbers up to 9 are short and 10 gets the prefix. Short names win when both
// options are set, as the last case shows: {1, 1, 3} gives COM3.
TEST_F(SiteFixture, NameOptionsChangeTheNameNotTheDevice) {
    const struct {
        int shortNames, longNames, port;
        const char* name;
    } cases[] = {
        {0, 0, 9, "COM9"},        {0, 0, 10, "\\\\.\\COM10"}, {1, 0, 10, "COM10"},
        {0, 1, 3, "\\\\.\\COM3"}, {1, 1, 3, "COM3"},
    };
    for (const auto& c : cases) {
        port->setNameOptions(c.shortNames, c.longNames);
        EXPECT_EQ(port->port_name(c.port, 1), c.name) << c.port;
        EXPECT_EQ(port->port_name(c.port, 0), "COM" + std::to_string(c.port))
            << "short for lookups";
    }
    for (const int longNames : {0, 1}) {
        port->setNameOptions(0, longNames);
        // The second pass opens COM4 while the port still has it from the first, and this must
        // succeed too. Both spellings have to end at the same device node.
        ASSERT_EQ(port->open_port(4, 115200), 0);
        EXPECT_EQ(port->path(), longNames ? "\\\\.\\COM4" : "COM4");
        EXPECT_EQ(port->openedDevice(), dev("ttyUSB3"));
        EXPECT_TRUE(debug.sink.has(std::string("open 4 baud115200 ") + port->path()));
    }
}

TEST_F(SiteFixture, PortTestLocksThePortUntilRestart) {
    port->setFixedPort(4);
    {
        // The other port lives only in this block. Its refusal leaves a "usb" problem standing,
        // and its end frees COM4 for the test that follows.
        auto other = makePort();
        ASSERT_EQ(other->open_port(4, 115200), 0);
        EXPECT_EQ(port->open_auto(), 0);
        EXPECT_TRUE(problems.reporter.text("usb"));
    }
    CaptureSink report;
    port->open_test(report);
    EXPECT_TRUE(problems.reporter.empty()) << "the test opened it: no reason left standing";
    // The test uses the long form of the name even for a one-digit port, where the usual opening
    // would say COM4.
    EXPECT_EQ(report.lines,
              (std::vector<std::string>{"1) using LOCKED port 4", "2) Using Path=\\\\.\\COM4",
                                        "3) CreateFile() [OK]", "4) SetCommState() [OK] ",
                                        "Open Test Finished"}));
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->currentPort(), 4);
    EXPECT_EQ(port->testCount(), 1);
    prolific.send("t");
    EXPECT_EQ(vel::test::readFor(*port, 1), "t");

    // Unplugged: the check leaves the port alone from now on.
    prolific.unplug();
    fs.remove("ttyUSB3");
    // Returning 0 with the port still open shows that the check did not look at the device at all;
    // before a port test the same loss would have closed it.
    EXPECT_EQ(port->open_auto(), 0);
    EXPECT_TRUE(port->isOpen());
    // The presence check itself, called directly, now writes its lines.
    debug.sink.lines.clear();
    // Called directly, the check does find the loss and closes the port. After that, open_auto
    // opens nothing, even though COM7 and COM42 are free.
    EXPECT_EQ(port->open_verify(), 0);
    EXPECT_TRUE(debug.sink.has("QueryDosDevice(COM4)=0 "));
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->open_auto(), 0);
    EXPECT_FALSE(port->isOpen());
}

TEST_F(SiteFixture, PortTestWithAutoScanAborts) {
    CaptureSink report;
    // No fixed port was set, so the number is 0 and the test tries COM0, which is not in the tree.
    // It stops at step 3, and from then on the scan stays off although known bridges are present.
    port->open_test(report);
    EXPECT_EQ(report.lines,
              (std::vector<std::string>{"1) using LOCKED port 0", "2) Using Path=\\\\.\\COM0",
                                        "3) CreateFile() [ERROR]: Could not open \\\\.\\COM0",
                                        "Fatal error. Test aborted..."}));
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(port->open_auto(), 0) << "no scan after a test";
    EXPECT_FALSE(port->isOpen());
}

} // namespace
