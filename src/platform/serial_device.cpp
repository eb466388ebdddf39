#include "platform/serial_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "base/text.h"

namespace vel::platform {
namespace {

struct SpeedEntry {
    int baud;
    speed_t code;
};

// The terminal layer only takes rates it has a constant for.
constexpr SpeedEntry kSpeeds[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

bool speedCode(int baud, speed_t& code) {
    for (const auto& e : kSpeeds)
        if (e.baud == baud) {
            code = e.code;
            return true;
        }
    return false;
}

// Errors with which the kernel says the device has gone away.
bool meansGone(int err) {
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF;
}

bool pollHangup(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

SerialDevice::~SerialDevice() {
    close();
}

int SerialDevice::open(const std::string& path) {
    close();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    // Checked before opening: opening some other kind of file could wait or
    // have effects of its own.
    if (!S_ISCHR(st.st_mode))
        return ENOTTY;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (!::isatty(fd)) {
        ::close(fd);
        return ENOTTY;
    }
    // The port is not shared: the advisory lock keeps out other programs that
    // lock serial ports (and another VEL), TIOCEXCL keeps out any other
    // non-root open for as long as we hold the port.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? EBUSY : err;
    }
    ::ioctl(fd, TIOCEXCL);
    struct stat own {};
    ::fstat(fd, &own);
    fd_ = fd;
    rdev_ = static_cast<uint64_t>(own.st_rdev);
    lost_.store(false, std::memory_order_relaxed);
    return 0;
}

void SerialDevice::close() {
    if (fd_ < 0)
        return;
    // The exclusive flag belongs to the terminal, not to this descriptor: clear
    // it, or a pseudo-terminal that stays open elsewhere refuses our next open.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    rdev_ = 0;
}

bool SerialDevice::configure(int baud) {
    speed_t code{};
    if (fd_ < 0 || !speedCode(baud, code))
        return false;
    // Built from zero: raw bytes, 8N1, receiver on, modem status ignored, no
    // flow control of either kind, DTR not dropped on close (it is held off).
    // VMIN 1 with O_NONBLOCK: a read with nothing waiting fails with EAGAIN,
    // so a read that returns 0 can only mean the device hung up.
    termios t{};
    t.c_cflag = CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return false;
    // The radio's reset and bootloader lines hang on DTR and RTS; they stay
    // off. Pseudo-terminals have no modem lines and refuse this harmlessly.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &lines);
    // tcsetattr succeeds when any part of the request was taken: a driver
    // that substituted another rate has refused this one.
    termios back{};
    if (::tcgetattr(fd_, &back) != 0)
        return false;
    return ::cfgetospeed(&back) == code;
}

int SerialDevice::speed() const {
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
        return 0;
    const speed_t code = ::cfgetospeed(&t);
    for (const auto& e : kSpeeds)
        if (e.code == code)
            return e.baud;
    return 0;
}

void SerialDevice::drainOutput() {
    if (fd_ < 0)
        return;
    while (::tcdrain(fd_) != 0 && errno == EINTR) {
    }
}

void SerialDevice::purgeInput() {
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

int SerialDevice::read(uint8_t* buf, int max) {
    if (fd_ < 0 || max <= 0)
        return 0;
    const ssize_t n = ::read(fd_, buf, static_cast<size_t>(max));
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0) {
        if (pollHangup(fd_))
            lost_.store(true, std::memory_order_relaxed);
        return 0;
    }
    markLostOn(errno);
    return 0;
}

int SerialDevice::write(const uint8_t* buf, int count) {
    if (fd_ < 0 || count <= 0)
        return 0;
    const ssize_t n = ::write(fd_, buf, static_cast<size_t>(count));
    if (n >= 0)
        return static_cast<int>(n);
    markLostOn(errno);
    return 0;
}

void SerialDevice::markLostOn(int err) {
    if (meansGone(err))
        lost_.store(true, std::memory_order_relaxed);
}

bool SerialDevice::stillAt(const std::string& path) const {
    if (fd_ < 0 || lost() || pollHangup(fd_))
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    return static_cast<uint64_t>(st.st_rdev) == rdev_;
}

bool isSupportedBaud(int baud) {
    speed_t code{};
    return speedCode(baud, code);
}

std::string openErrorText(int err) {
    switch (err) {
    case ENOTTY:
        return "not a serial device";
    case EBUSY:
        return "in use by another program";
    case EACCES:
    case EPERM:
        return strf("%s (add the user to the dialout group)", std::strerror(err));
    default:
        return std::strerror(err);
    }
}

} // namespace vel::platform
