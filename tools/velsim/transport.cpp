#include "transport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace velsim {
namespace {

// How long the rest of a line that went out in part may wait for room.
constexpr double kRestOfLineSeconds = 2.0;

void sleepFor(double seconds) {
    if (seconds <= 0)
        return;
    timespec ts{
        static_cast<time_t>(seconds),
        static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace

FileTransport::~FileTransport() {
    if (file_)
        std::fclose(file_);
}

bool FileTransport::plugIn(std::string& error) {
    if (!file_) {
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_) {
            error = path_ + ": " + std::strerror(errno);
            return false;
        }
    }
    plugged_ = true;
    return true;
}

bool FileTransport::put(const Bytes& chunk) {
    if (!plugged_ || !file_)
        return false;
    return std::fwrite(chunk.data(), 1, chunk.size(), file_) == chunk.size();
}

PtyTransport::~PtyTransport() {
    unplug();
}

bool PtyTransport::plugIn(std::string& error) {
    unplug();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            ::close(master);
        return false;
    }
    const std::string path = ::ptsname(master);
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        error = path + ": " + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Raw from the start, so nothing is echoed or translated before VEL sets
    // the line up itself.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(slave, TCSANOW, &t);
    master_ = master;
    slave_ = slave;
    if (!link_.empty()) {
        const std::string tmp = link_ + ".tmp";
        ::unlink(tmp.c_str());
        if (::symlink(path.c_str(), tmp.c_str()) != 0 ||
            ::rename(tmp.c_str(), link_.c_str()) != 0) {
            error = link_ + ": " + std::strerror(errno);
            return false;
        }
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    return true;
}

void PtyTransport::unplug() {
    if (master_ < 0)
        return;
    if (!link_.empty())
        ::unlink(link_.c_str());
    ::close(slave_);
    ::close(master_);
    master_ = slave_ = -1;
}

// A radio's buffer is small: when nobody reads the terminal, old bytes are
// dropped rather than delivered minutes late when VEL opens the port.
void PtyTransport::dropBacklog() {
    int waiting = 0;
    if (backlogLimit_ > 0 && ::ioctl(slave_, FIONREAD, &waiting) == 0 && waiting > backlogLimit_)
        ::tcflush(slave_, TCIFLUSH);
}

void PtyTransport::drain(double seconds, HostInput& input) {
    // Bytes on their way into the terminal's read buffer are not counted
    // yet: the buffer must stay empty for a while before it counts as read.
    constexpr int kEmptyChecks = 30;
    int empty = 0;
    for (double waited = 0; master_ >= 0 && waited < seconds && empty < kEmptyChecks;
         waited += 0.01) {
        int waiting = 0;
        if (::ioctl(slave_, FIONREAD, &waiting) != 0)
            return;
        empty = waiting == 0 ? empty + 1 : 0;
        wait(0.01, input, 0);
    }
}

bool PtyTransport::putWaiting(const Bytes& chunk, double seconds) {
    if (master_ < 0)
        return false;
    dropBacklog();
    size_t done = 0;
    const int ms = static_cast<int>(seconds * 1000.0);
    while (done < chunk.size()) {
        const ssize_t n = ::write(master_, chunk.data() + done, chunk.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
    }
    return true;
}

bool PtyTransport::put(const Bytes& chunk) {
    if (master_ < 0)
        return false;
    dropBacklog();
    const ssize_t n = ::write(master_, chunk.data(), chunk.size());
    if (n == static_cast<ssize_t>(chunk.size()))
        return true;
    if (n <= 0)
        return false; // nothing went out: the line is dropped whole
    // Half a line on the wire would spoil the next one too: the rest goes
    // out as soon as there is room, as a radio finishes the line it began.
    return putWaiting(Bytes(chunk.begin() + n, chunk.end()), kRestOfLineSeconds);
}

void PtyTransport::wait(double seconds, HostInput& input, double now) {
    if (master_ < 0) {
        sleepFor(seconds);
        return;
    }
    pollfd p{master_, POLLIN, 0};
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0) + 1;
    const int ready = ::poll(&p, 1, ms);
    if (ready <= 0)
        return;
    if (!(p.revents & POLLIN)) { // a hang-up without data: do not spin on it
        sleepFor(seconds);
        return;
    }
    uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        input.feed(buf, static_cast<size_t>(n), now);
    }
}

} // namespace velsim
