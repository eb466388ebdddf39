// The serial devices as "--list-ports" shows them to an operator choosing
// the radio, from a fake sysfs, /dev, lock folder and /proc.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "serial/port_listing.h"
#include "serial/serial_test_support.h"

namespace {

namespace sfs = std::filesystem;
using vel::test::FakeSysfs;
using vel::test::Pty;
using vel::test::TempDir;

struct ListingFixture : ::testing::Test {
    TempDir tmp;
    FakeSysfs fs{tmp.path()};
    Pty prolific, acm, uart;

    vel::platform::SerialPortDirectory directory() const {
        sfs::create_directories(tmp / "lock");
        sfs::create_directories(tmp / "proc");
        return vel::platform::SerialPortDirectory(fs.sys(), fs.dev(), tmp / "lock", tmp / "proc");
    }
    std::string dev(const char* name) const { return fs.dev() + "/" + name; }
    // A process of the fake /proc with `device` open.
    void holdInProcess(int pid, const char* comm, const std::string& device) {
        const std::string proc = tmp / ("proc/" + std::to_string(pid));
        sfs::create_directories(proc + "/fd");
        sfs::create_symlink(device, proc + "/fd/7");
        vel::test::writeFile(proc + "/comm", std::string(comm) + "\n");
    }
};

// Each device with its bridge and driver, stable names, holder and the two
// lines that make it the radio; a serial number that udev cannot match as
// written is left out of the rule, with a word on what the rule then names.
TEST_F(ListingFixture, EachDeviceWithItsNamesHolderAndTheLinesToCopy) {
    fs.addUsb("ttyUSB0", "pl2303", prolific.slave(),
              {"067b", "2303", "A7X31", "Prolific Technology Inc.", "USB-Serial Controller"});
    fs.addById("usb-Prolific_Technology_Inc._USB-Serial_Controller_A7X31-if00-port0", "ttyUSB0");
    fs.addUsb("ttyACM0", "cdc_acm", acm.slave(), {"10c4", "8a2a", "a b\"c", "", "Zigbee Radio"});
    fs.addById("usb-Zigbee_Radio-if00", "ttyACM0");
    fs.add("ttyS0", "serial8250", uart.slave(), "4\n");
    sfs::create_symlink("ttyACM0", dev("vel-radio"));
    holdInProcess(4242, "zigbee2mqtt", acm.slave());

    const std::string d = fs.dev();
    const std::string want =
        "COM1  " + d +
        "/ttyUSB0 Prolific pl2303  (USB 067b:2303 Prolific Technology Inc. USB-Serial "
        "Controller, serial A7X31)\n"
        "    by-id:   " +
        d +
        "/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_A7X31-if00-port0\n"
        "    held by: none\n"
        "    VEL.INI: DEVICE = \"" +
        d +
        "/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_A7X31-if00-port0\"\n"
        "    udev:    SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"067b\", ATTRS{idProduct}==\"2303\", "
        "ATTRS{serial}==\"A7X31\", SYMLINK+=\"vel-radio\"\n"
        "COM41  " +
        d +
        "/ttyACM0 USBSER cdc_acm  (USB 10c4:8a2a Zigbee Radio, serial a b\"c)\n"
        "    by-id:   " +
        d +
        "/serial/by-id/usb-Zigbee_Radio-if00\n"
        "    named:   " +
        d +
        "/vel-radio\n"
        "    held by: process 4242 (zigbee2mqtt)\n"
        "    VEL.INI: DEVICE = \"" +
        d +
        "/serial/by-id/usb-Zigbee_Radio-if00\"\n"
        "    udev:    SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}==\"8a2a\", "
        "SYMLINK+=\"vel-radio\"\n"
        "             (no serial number: the rule names every device of this model)\n"
        "COM76  " +
        d +
        "/ttyS0 serial8250\n"
        "    held by: none\n"
        "    VEL.INI: DEVICE = \"" +
        d +
        "/ttyS0\"\n"
        "    udev:    SUBSYSTEM==\"tty\", KERNEL==\"ttyS0\", SYMLINK+=\"vel-radio\"\n";
    const std::string got = vel::listSerialPorts(directory(), true);
    EXPECT_EQ(got.substr(0, want.size()), want);
    EXPECT_NE(got.find("/etc/udev/rules.d/60-vel-radio.rules"), std::string::npos);
    EXPECT_EQ(got.find("Only root"), std::string::npos);
    EXPECT_NE(vel::listSerialPorts(directory(), false).find("Only root sees"), std::string::npos);
}

// A live lock file names its holder; a stale one (its process has ended)
// holds nothing and is left where it is: the listing writes no file.
TEST_F(ListingFixture, LockFilesNameTheirHolderAndAreOnlyRead) {
    fs.add("ttyUSB3", "cp210x", prolific.slave());
    std::string lockName = prolific.slave().substr(5); // "pts/N" -> "pts_N"
    lockName[3] = '_';
    const std::string lock = tmp / ("lock/LCK.." + lockName);
    const auto dir = directory();

    const pid_t parent = ::getppid();
    sfs::create_directories(tmp / ("proc/" + std::to_string(parent)));
    vel::test::writeFile(tmp / ("proc/" + std::to_string(parent) + "/comm"), "site-tool\n");
    vel::test::writeFile(lock, "     " + std::to_string(parent) + "\n");
    EXPECT_NE(vel::listSerialPorts(dir, true).find("held by: process " + std::to_string(parent) +
                                                   " (site-tool), by its lock "
                                                   "file\n"),
              std::string::npos);

    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    vel::test::writeFile(lock, "     " + std::to_string(dead) + "\n");
    EXPECT_NE(vel::listSerialPorts(dir, true).find("held by: none\n"), std::string::npos);
    EXPECT_TRUE(sfs::exists(lock));
}

TEST_F(ListingFixture, NoDevices) {
    EXPECT_EQ(vel::listSerialPorts(directory(), true), "No serial devices found.\n");
}

} // namespace
