/*
 * Opens pseudo-terminals through SerialDevice to check what it refuses, how it sets up the line
 * and how it notices that the other side is gone. The device holds the slave end, while the test
 * uses the master end to read back settings or to unplug. A read returns 0 both on a quiet line
 * and on a dead one, so lost() is what tells the two apart.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <termios.h>

#include "platform/serial_device.h"
#include "serial/serial_test_support.h"

using vel::platform::SerialDevice;
using vel::test::Pty;
using vel::test::TempDir;

TEST(SerialDevice, RefusesWhatIsNoSerialDevice) {
    TempDir tmp;
    FILE* f = std::fopen((tmp / "plain").c_str(), "w");
    std::fclose(f);
    ::symlink("/nowhere/at/all", (tmp / "dangling").c_str());
    // A missing path and a link that leads nowhere both give ENOENT. The plain file, the folder
    // and /dev/null exist but are not terminals, hence ENOTTY.
    const struct {
        std::string path;
        int err;
    } cases[] = {
        {tmp / "missing", ENOENT}, {tmp / "dangling", ENOENT}, {tmp / "plain", ENOTTY},
        {tmp.path(), ENOTTY},      {"/dev/null", ENOTTY},
    };
    for (const auto& c : cases) {
        SerialDevice d;
        EXPECT_EQ(d.open(c.path), c.err) << c.path;
        EXPECT_FALSE(d.isOpen()) << c.path;
        EXPECT_EQ(d.read(nullptr, 0), 0);
    }
}

TEST(SerialDevice, NotSharedWhileHeld) {
    Pty pty;
    SerialDevice first, second;
    ASSERT_EQ(first.open(pty.slave()), 0);
    // Both objects live in one process, so a lock that is owned per process would not be enough to
    // refuse this open.
    EXPECT_EQ(second.open(pty.slave()), EBUSY);
    first.close();
    EXPECT_EQ(second.open(pty.slave()), 0) << "the lock and the exclusive flag go with close";
}

TEST(SerialDevice, RawSettingsAtEachSpeed) {
    Pty pty;
    SerialDevice d;
    ASSERT_EQ(d.open(pty.slave()), 0);
    const struct {
        int baud;
        speed_t code;
    } speeds[] = {{19200, B19200},
                  {115200, B115200},
                  {230400, B230400},
                  {460800, B460800},
                  {921600, B921600}};
    for (const auto& s : speeds) {
        ASSERT_TRUE(d.configure(s.baud)) << s.baud;
        termios t{};
        // On Linux both ends of a pty share the slave's settings, so the master shows what
        // configure did.
        ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), s.code) << s.baud;
        EXPECT_EQ(d.speed(), s.baud);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        // With these on, binary data would be damaged: XON and XOFF bytes swallowed, CR turned
        // into LF, the top bit cleared.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        // ICANON would hold input back until a line ends, and ISIG would turn bytes such as 0x03
        // into signals.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
    }
    EXPECT_FALSE(d.configure(12345));
    // 921600 is the last row of the table above; reordering the rows changes this expectation.
    EXPECT_EQ(d.speed(), 921600) << "a refused rate leaves the line as it was";
}

TEST(SerialDevice, EmptyReadIsNotALoss) {
    Pty pty;
    SerialDevice d;
    ASSERT_EQ(d.open(pty.slave()), 0);
    ASSERT_TRUE(d.configure(115200));
    uint8_t buf[8];
    // Nothing was written to the master, so the read must return without waiting for data.
    EXPECT_EQ(d.read(buf, sizeof buf), 0);
    EXPECT_FALSE(d.lost());
    EXPECT_TRUE(d.stillAt(pty.slave()));
}

TEST(SerialDevice, OtherSideClosedMarksLost) {
    // Each direction gets a fresh pty, because loss has to be noticed by whichever call comes
    // first after the unplug.
    for (const bool byWrite : {false, true}) {
        Pty pty;
        SerialDevice d;
        ASSERT_EQ(d.open(pty.slave()), 0);
        ASSERT_TRUE(d.configure(115200));
        const std::string node = pty.slave();
        pty.unplug();
        uint8_t buf[8] = {'x'};
        if (byWrite)
            EXPECT_EQ(d.write(buf, 1), 0);
        else
            EXPECT_EQ(d.read(buf, sizeof buf), 0);
        EXPECT_TRUE(d.lost()) << (byWrite ? "write" : "read");
        EXPECT_FALSE(d.stillAt(node));
    }
}

TEST(SerialDevice, StillAtNeedsTheSameDevice) {
    Pty a, b;
    TempDir tmp;
    const std::string link = tmp / "radio";
    ASSERT_EQ(::symlink(a.slave().c_str(), link.c_str()), 0);
    SerialDevice d;
    ASSERT_EQ(d.open(link), 0);
    EXPECT_TRUE(d.stillAt(link));
    ::unlink(link.c_str());
    EXPECT_FALSE(d.stillAt(link)) << "link gone";
    ASSERT_EQ(::symlink(b.slave().c_str(), link.c_str()), 0);
    // The device still holds the first pty; only the link has moved. The answer must therefore
    // come from what the path leads to now, not from the path's text.
    EXPECT_FALSE(d.stillAt(link)) << "link now leads to another device";
}
