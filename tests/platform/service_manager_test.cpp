/*
 * Plays the service manager's side of the notification protocol: a datagram socket owned by the
 * test receives what a ServiceNotifier sends. The environment variables are set before each
 * notifier is constructed, and the socket is drained after a group of calls so the messages can be
 * compared exactly. Times are passed in by the caller, so ping intervals are checked without
 * sleeping. A separate test matches a file descriptor against JOURNAL_STREAM by device and inode.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/service_manager.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vel::platform::ServiceNotifier;

namespace {

// Sets or clears an environment variable for the test's life.
class ScopedEnv {
  public:
    // A null value clears the variable, which lets a table row ask for "unset". The old value is
    // copied first because setenv may invalidate the pointer from getenv, and had_ keeps "was
    // unset" apart from "was empty".
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    // A copy would restore the variable a second time and could overwrite a value set in between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_, old_;
    bool had_ = false;
};

// The manager's end: a datagram socket the test owns.
class NotifySocket {
  public:
    // The socket file gets its own folder, since closing a socket leaves its file behind and
    // removing the folder clears both. A failed bind is only recorded, because gtest's ASSERT
    // macros cannot be used in a constructor; tests must check bound() first.
    NotifySocket() {
        char tmpl[] = "/tmp/vel-notify-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        path_ = dir_ + "/notify";
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds, so the zeroed address keeps its
        // terminating null.
        path_.copy(addr.sun_path, sizeof addr.sun_path - 1);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~NotifySocket() {
        ::close(fd_);
        fs::remove_all(dir_);
    }
    // Two owners would close the same descriptor twice and remove the folder under each other.
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    bool bound() const { return bound_; }
    const std::string& path() const { return path_; }
    // Every message waiting now (the sender's call has returned, so what was
    // sent is already queued).
    std::vector<std::string> take() {
        std::vector<std::string> out;
        char buf[4096];
        for (;;) {
            // Each recv takes one datagram, so message boundaries survive. MSG_DONTWAIT makes an
            // empty queue an error instead of a wait, and that error ends the loop.
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0)
                return out;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
    }

  private:
    std::string dir_, path_;
    int fd_ = -1;
    bool bound_ = false;
};

using Messages = std::vector<std::string>;

} // namespace

TEST(ServiceNotifier, ReadyOncePingsAtHalfTheIntervalAndNothingAfterStopping) {
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    ScopedEnv socket("NOTIFY_SOCKET", manager.path().c_str());
    ScopedEnv usec("WATCHDOG_USEC", "2000000");
    ScopedEnv pid("WATCHDOG_PID", std::to_string(::getpid()).c_str());

    ServiceNotifier n;
    ASSERT_TRUE(n.active());
    EXPECT_EQ(n.watchdogInterval(), 2s);

    n.ready();
    n.ready();
    EXPECT_EQ(manager.take(), Messages{"READY=1"});

    // Starts 100 s after the clock's epoch, so the first ping is not made at a default time point.
    // With a 2 s interval pings fall due every 1 s: the call at 0 sends and the one at 999 ms is
    // too early.
    const auto t0 = ServiceNotifier::Clock::time_point{} + 100s;
    n.keepAlive(t0);
    n.keepAlive(t0 + 999ms);
    EXPECT_EQ(manager.take(), Messages{"WATCHDOG=1"});
    n.keepAlive(t0 + 1000ms);
    n.keepAlive(t0 + 1500ms);
    n.keepAlive(t0 + 2000ms);
    // The calls at 1000 ms and 2000 ms send; the one at 1500 ms comes only 500 ms after the last
    // ping.
    EXPECT_EQ(manager.take(), (Messages{"WATCHDOG=1", "WATCHDOG=1"}));

    n.status("Inverters: 3\nsecond line");
    // The newline becomes a space because newlines separate assignments in a notify message, so
    // the second line would be read as one of its own.
    EXPECT_EQ(manager.take(), Messages{"STATUS=Inverters: 3 second line"});

    n.stopping();
    n.stopping();
    // Ten seconds on, a ping would be long overdue, so silence here is due to stopping and not to
    // the interval.
    n.keepAlive(t0 + 10s);
    n.ready();
    n.status("late");
    EXPECT_EQ(manager.take(), Messages{"STOPPING=1"});
}

// A watchdog meant for another process, or none at all, is not pinged; with
// no manager listening nothing is sent and nothing fails.
TEST(ServiceNotifier, WatchdogOnlyForThisProcess) {
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    // An interval of 0 stands for no watchdog. Being active depends on the socket alone, so the
    // first row is active although its watchdog belongs to another process.
    struct Case {
        const char* socket;
        const char* usec;
        bool ownPid;
        bool active;
        std::chrono::microseconds interval;
    };
    const Case cases[] = {
        {manager.path().c_str(), "2000000", false, true, 0us},
        {manager.path().c_str(), nullptr, true, true, 0us},
        {manager.path().c_str(), "5000000", true, true, 5s},
        {nullptr, "2000000", true, false, 0us},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.socket ? "socket" : "no socket") + " usec=" +
                     (c.usec ? c.usec : "none") + (c.ownPid ? " own pid" : " other pid"));
        ScopedEnv socket("NOTIFY_SOCKET", c.socket);
        ScopedEnv usec("WATCHDOG_USEC", c.usec);
        ScopedEnv pid("WATCHDOG_PID", std::to_string(c.ownPid ? ::getpid() : 1).c_str());
        ServiceNotifier n;
        EXPECT_EQ(n.active(), c.active);
        EXPECT_EQ(n.watchdogInterval(), c.interval);
        n.keepAlive(ServiceNotifier::Clock::now());
        const Messages got = manager.take();
        // The first keepAlive sends at once when a watchdog applies, so a single call is enough to
        // tell.
        EXPECT_EQ(got.size(), c.interval.count() > 0 ? 1u : 0u);
    }
}

TEST(ServiceNotifier, JournalStreamMatchesOnlyItsOwnFile) {
    char tmpl[] = "/tmp/vel-journal-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    const std::string mine = std::to_string(st.st_dev) + ":" +
                             std::to_string(static_cast<unsigned long long>(st.st_ino));
    // Same device but the next inode number, so a comparison of the device part alone would
    // wrongly match.
    const std::string other = std::to_string(st.st_dev) + ":" +
                              std::to_string(static_cast<unsigned long long>(st.st_ino) + 1);
    struct Case {
        const char* value;
        bool journal;
    };
    for (const Case c : {Case{mine.c_str(), true}, Case{other.c_str(), false}, Case{nullptr, false},
                         Case{"garbage", false}}) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        ScopedEnv stream("JOURNAL_STREAM", c.value);
        EXPECT_EQ(vel::platform::writesToJournal(fd), c.journal);
    }
    ::close(fd);
    ::unlink(tmpl);
}
