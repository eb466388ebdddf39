/*
 * Keeps an exclusive flock on an open descriptor, which is the lock's whole state. acquire gives
 * up any lock this object already had, opens and checks the file, locks it, and only then writes
 * this process's id; an instance that finds it locked reads that id instead. Closing the
 * descriptor ends the lock, so release and the destructor need do no more.
 */
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safe_open.h"

namespace vel::platform {
namespace {

// Gives 0 for an empty file or text without a positive number; "1234\n" gives 1234.
pid_t readPid(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return (end != buf && pid > 0) ? static_cast<pid_t>(pid) : 0;
}

} // namespace

InstanceLock::~InstanceLock() {
    release();
}

InstanceLock::Result InstanceLock::acquire(const std::string& path, std::string& why) {
    release();
    holder_ = 0;
    // Opened without truncation: a second instance must change nothing.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        why = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
        return Result::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        ::close(fd);
        return Result::Failed;
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            holder_ = readPid(fd);
            ::close(fd);
            return Result::HeldByOther;
        }
        why = std::strerror(err);
        ::close(fd);
        return Result::Failed;
    }
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        // The lock itself is what counts; the process id is for the message.
    }
    fd_ = fd;
    return Result::Taken;
}

// The file itself stays: if it were unlinked, one instance could hold the old file while another
// locked a new one at the same path.
void InstanceLock::release() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

} // namespace vel::platform
