/*
 * Checks how tty names map to COM numbers, how a device is described in text, and how a directory
 * combines both from a fake sysfs and device folder. ttyUSB and ttyACM names carry fixed numbers
 * up to 75, while other ttys with a driver are numbered from 76 during the scan. Lookups by number
 * and by path are then held against the same entries.
 */
#include <gtest/gtest.h>

#include "platform/serial_ports.h"
#include "serial/serial_test_support.h"

using vel::platform::SerialPortDirectory;
using vel::test::FakeSysfs;
using vel::test::Pty;
using vel::test::TempDir;

TEST(ComNumbering, FixedPartOfTheRule) {
    // ttyUSBn is n + 1 up to 40 and ttyACMn is n + 41 up to 75, so ttyACM34 gives 34 + 41 = 75.
    // Zero means no fixed number: an index past the range, a leading zero, no digits or another
    // prefix.
    const struct {
        const char* name;
        int com;
    } cases[] = {
        {"ttyUSB0", 1},  {"ttyUSB9", 10},  {"ttyUSB39", 40}, {"ttyUSB40", 0},
        {"ttyACM0", 41}, {"ttyACM34", 75}, {"ttyACM35", 0},  {"ttyUSB01", 0},
        {"ttyUSB", 0},   {"ttyS0", 0},     {"ttyUSBx1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vel::platform::fixedComNumber(c.name), c.com) << c.name;
        if (c.com != 0) {
            EXPECT_EQ(vel::platform::fixedTtyName(c.com), c.name);
        }
    }
    EXPECT_EQ(vel::platform::fixedTtyName(0), "");
    // 76 is the first number given out during a scan, so no name follows from the number alone.
    EXPECT_EQ(vel::platform::fixedTtyName(76), "");
}

TEST(DeviceText, NamesTheBridge) {
    EXPECT_EQ(vel::platform::deviceText("/dev/ttyUSB0", "pl2303"), "/dev/ttyUSB0 Prolific pl2303");
    EXPECT_EQ(vel::platform::deviceText("/dev/ttyUSB1", "cp210x"), "/dev/ttyUSB1 Silabs cp210x");
    EXPECT_EQ(vel::platform::deviceText("/dev/ttyACM0", "cdc_acm"), "/dev/ttyACM0 USBSER cdc_acm");
    // A driver without a known maker is shown by its name only, with no extra word before it.
    EXPECT_EQ(vel::platform::deviceText("/dev/ttyUSB2", "ftdi_sio"), "/dev/ttyUSB2 ftdi_sio");
    EXPECT_EQ(vel::platform::lastElement("/dev/ttyUSB0 Prolific pl2303"),
              "ttyUSB0 Prolific pl2303");
    // Backslashes separate elements as well as slashes do.
    EXPECT_EQ(vel::platform::lastElement("\\Device\\Silabser0"), "Silabser0");
    EXPECT_EQ(vel::platform::lastElement("plain"), "plain");
}

TEST(SerialPortDirectory, ListsDevicesWithADriverByComNumber) {
    TempDir tmp;
    FakeSysfs fs(tmp.path());
    // Entries are added out of order, ttyS10 before ttyS2 among them, so the expected order cannot
    // come from insertion.
    fs.add("ttyUSB3", "pl2303", "/dev/null");
    fs.add("ttyUSB0", "cp210x", "/dev/null");
    fs.add("ttyACM1", "cdc_acm", "/dev/null");
    fs.add("ttyS10", "port", "/dev/null", "4\n");
    fs.add("ttyS2", "port", "/dev/null", "4\n");
    fs.add("ttyAMA0", "uart-pl011", "/dev/null");
    fs.add("ttyS3", "port", "/dev/null", "0\n"); // placeholder UART
    fs.add("tty7", "", "/dev/null");             // no driver: a console
    fs.add("ttyUSB5", "pl2303", "");             // no device node yet
    fs.add("ttyUSB6", "pl2303", tmp / "gone");   // node leads nowhere
    SerialPortDirectory dir(fs.sys(), fs.dev());

    std::vector<std::pair<int, std::string>> got;
    for (const auto& e : dir.scan())
        got.emplace_back(e.com, e.text);
    const std::string d = fs.dev();
    // Fixed numbers leave gaps: ttyUSB3 is 4 and ttyACM1 is 42 whatever else is present. The rest
    // count up from 76 by name, with ttyS2 before ttyS10, which a plain text sort would reverse.
    const std::vector<std::pair<int, std::string>> want = {
        {1, d + "/ttyUSB0 Silabs cp210x"},
        {4, d + "/ttyUSB3 Prolific pl2303"},
        {42, d + "/ttyACM1 USBSER cdc_acm"},
        {76, d + "/ttyAMA0 uart-pl011"},
        {77, d + "/ttyS2 port"},
        {78, d + "/ttyS10 port"},
    };
    EXPECT_EQ(got, want);

    ASSERT_TRUE(dir.find(4));
    EXPECT_EQ(dir.find(4)->driver, "pl2303");
    EXPECT_FALSE(dir.find(2));
    // 6 would be ttyUSB5, which has a driver but no node; 2 above would be ttyUSB1, which was
    // never added.
    EXPECT_FALSE(dir.find(6)) << "no device node";
    ASSERT_TRUE(dir.find(78));
    EXPECT_EQ(dir.find(78)->ttyName, "ttyS10");
    EXPECT_EQ(dir.devicePathOf(4), d + "/ttyUSB3");
    EXPECT_EQ(dir.devicePathOf(42), d + "/ttyACM1");
    EXPECT_EQ(dir.devicePathOf(77), d + "/ttyS2");
    EXPECT_EQ(dir.devicePathOf(99), "");
}

TEST(SerialPortDirectory, NoSysfsMeansNoPorts) {
    SerialPortDirectory dir("/nonexistent/sys", "/nonexistent/dev");
    EXPECT_TRUE(dir.scan().empty());
    EXPECT_FALSE(dir.find(1));
}

TEST(SerialPortDirectory, DescribePathFollowsLinks) {
    TempDir tmp;
    FakeSysfs fs(tmp.path());
    fs.add("ttyUSB2", "pl2303", "/dev/null");
    SerialPortDirectory dir(fs.sys(), fs.dev());
    Pty pty;
    const std::string byId = tmp / "usb-radio-port0";
    // The pty lies outside the fake device folder, so no listed port matches and the entry gets
    // number 0.
    ASSERT_EQ(::symlink(pty.slave().c_str(), byId.c_str()), 0);
    auto e = dir.describePath(byId);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->com, 0);
    EXPECT_EQ(e->text, pty.slave()) << "a device sysfs does not list shows its resolved path";
    EXPECT_FALSE(dir.describePath(tmp / "nothing"));
    EXPECT_FALSE(dir.describePath(tmp.path())) << "a folder is no device";

    // A by-id style link into the device folder names the listed port. The
    // fake device folder holds links, so point the device root at /dev-like
    // real nodes: /dev/null resolves inside /dev.
    SerialPortDirectory real(fs.sys(), "/dev");
    // Added after the directory object was built and still found below, so sysfs has to be read at
    // the time of the call.
    fs.add("null", "pl2303", "");
    auto n = real.describePath(byId + "-null-link");
    EXPECT_FALSE(n);
    ASSERT_EQ(::symlink("/dev/null", (byId + "-null-link").c_str()), 0);
    n = real.describePath(byId + "-null-link");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->driver, "pl2303");
    EXPECT_EQ(n->text, "/dev/null Prolific pl2303");
    // "null" has no fixed number, so it takes the first one after the fixed range.
    EXPECT_EQ(n->com, 76);
}
