// Sharing serial ports with other programs: UUCP lock files in a scratch lock
// folder (held by a live process, left by a dead one, our own), their names,
// and a device held open by another process found through /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/port_lock.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using vel::test::readFile;
using vel::test::writeFile;

// An ordinary file plays the serial device, so no hardware is needed. The folder carries the
// running test's name, which keeps the tests of this fixture apart.
struct PortLockTest : ::testing::Test {
    fs::path dir;
    fs::path lockDir;
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("port_lock_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, since an old lock file would
        // change the result.
        fs::remove_all(dir);
        lockDir = dir / "lock";
        fs::create_directories(lockDir);
        fs::create_directories(dir / "dev");
        writeFile(dir / "dev/ttyUSB0", "");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string device() const { return (dir / "dev/ttyUSB0").string(); }
    fs::path lockFile() const { return lockDir / "LCK..ttyUSB0"; }
};

// A process id that is certainly not running: a child already reaped.
pid_t deadPid() {
    // The child leaves through _exit, which skips the exit handlers and buffers it copied from the
    // test program. Waiting for it matters too: until it is reaped, its id still belongs to a
    // process entry.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(UucpLockName, DeviceNamesBelowDev) {
    EXPECT_EQ(vel::platform::uucpLockName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    // Below /dev a slash in the name becomes an underscore, so the lock stays one file. For a path
    // elsewhere the last part alone is used.
    EXPECT_EQ(vel::platform::uucpLockName("/dev/pts/3"), "LCK..pts_3");
    EXPECT_EQ(vel::platform::uucpLockName("/nowhere/ttyACM1"), "LCK..ttyACM1");
}

TEST_F(PortLockTest, TakenWithTheAsciiPidAndRemovedOnRelease) {
    vel::platform::UucpLock lock(lockDir.string());
    ASSERT_EQ(lock.acquire(device()), 0);
    // The process id is right-aligned in ten characters and followed by a line break: 1234 would
    // be written as six blanks, 1234 and the line end.
    EXPECT_EQ(readFile(lockFile()), std::string(10 - std::to_string(::getpid()).size(), ' ') +
                                        std::to_string(::getpid()) + "\n");
    lock.release();
    EXPECT_FALSE(fs::exists(lockFile()));
}

TEST_F(PortLockTest, LiveHolderIsHonouredDeadHolderIsRemoved) {
    struct Case {
        const char* what;
        std::string content;
        int expected;
    };
    const pid_t live = ::getppid(); // our parent is running while we are
    const pid_t dead = deadPid();
    // The contents vary in padding and line end because other programs write them differently. A
    // file without a readable process id counts as stale, just like one left by a dead process.
    const Case cases[] = {
        {"live, ASCII", "      " + std::to_string(live) + "\n", EBUSY},
        {"live, no padding", std::to_string(live), EBUSY},
        {"dead", "  " + std::to_string(dead) + "\n", 0},
        {"garbage", "not a pid\n", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(lockFile(), c.content);
        vel::platform::UucpLock lock(lockDir.string());
        EXPECT_EQ(lock.acquire(device()), c.expected);
        if (c.expected == EBUSY) {
            // A refused lock names the process that holds it, so the caller can report who has the
            // port.
            EXPECT_EQ(lock.holder(), live);
            EXPECT_EQ(readFile(lockFile()), c.content) << "another's lock is left alone";
        } else {
            // The stale file must have been replaced by ours, not merely ignored.
            EXPECT_NE(readFile(lockFile()).find(std::to_string(::getpid())), std::string::npos);
        }
        lock.release();
        // Removes a live holder's file so that it can't reach the next case. Removing a file that
        // is already gone is not an error.
        fs::remove(lockFile());
    }
}

TEST_F(PortLockTest, LockFolderWeCannotWriteStillHonoursLocks) {
    vel::platform::UucpLock missing((dir / "no-such-folder").string());
    // A lock folder that doesn't exist must not stop the port from being used, so acquire still
    // reports success.
    EXPECT_EQ(missing.acquire(device()), 0);
    missing.release();
}

TEST_F(PortLockTest, DeviceOpenInAnotherProcessIsFound) {
    // Through a scratch /proc: pid 4242 has the device open on fd 7.
    const fs::path proc = dir / "proc";
    fs::create_directories(proc / "4242/fd");
    // The real /proc also has entries whose names are not numbers; the search has to cope with
    // them.
    fs::create_directories(proc / "self/fd");
    // An open descriptor appears in /proc as a link named after its number that points to the
    // opened file, and the folder above gives the process id.
    fs::create_symlink(device(), proc / "4242/fd/7");
    EXPECT_EQ(vel::platform::deviceOpenedElsewhere(device(), proc.string()), 4242);
    EXPECT_EQ(vel::platform::deviceOpenedElsewhere("/dev/null-ish", proc.string()), 0);
    // This process's own descriptors do not count.
    fs::create_directories(proc / std::to_string(::getpid()) / "fd");
    // Moves the only link from process 4242 to our own id, so that a result of 0 can come only
    // from skipping ourselves.
    fs::remove(proc / "4242/fd/7");
    fs::create_symlink(device(), proc / std::to_string(::getpid()) / "fd/3");
    EXPECT_EQ(vel::platform::deviceOpenedElsewhere(device(), proc.string()), 0);

    // Through the real /proc: a child holding a pseudo-terminal open.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // This process holds the master side, not the slave path, so nobody counts as having it open
    // yet.
    EXPECT_EQ(vel::platform::deviceOpenedElsewhere(slave), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Opens the slave and then sleeps until killed, which keeps the descriptor visible to the
        // parent.
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        ::pause();
        ::_exit(fd < 0);
    }
    pid_t found = 0;
    // The parent can't know when the child has opened the device, so it asks every 10 ms and gives
    // up after 10 seconds instead of hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (found == 0 && std::chrono::steady_clock::now() < end) {
        found = vel::platform::deviceOpenedElsewhere(slave);
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A check that doesn't end the test on failure: the child would otherwise sleep on, as the
    // lines below are what kill and reap it.
    EXPECT_EQ(found, child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
}

} // namespace
