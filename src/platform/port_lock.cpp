#include "platform/port_lock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safe_open.h"

namespace vel::platform {
namespace {

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The process id in a lock file: ASCII, possibly padded with blanks (the
// common form), or 4 binary bytes as some old programs wrote it.
pid_t lockOwner(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[32] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    if (end != buf && pid > 0 && pid <= INT_MAX)
        return static_cast<pid_t>(pid);
    if (n == 4) {
        int32_t binary = 0;
        std::memcpy(&binary, buf, 4);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

bool alive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

using Dir = std::unique_ptr<DIR, int (*)(DIR*)>;

bool isNumber(const char* s) {
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

} // namespace

std::string uucpLockName(const std::string& devicePath) {
    std::string name = resolved(devicePath);
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    else if (const size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

UucpLock::~UucpLock() {
    release();
}

int UucpLock::acquire(const std::string& devicePath) {
    release();
    holder_ = 0;
    const std::string lock = folder_ + "/" + uucpLockName(devicePath);
    // The lock file is made whole under another name and linked into place,
    // so no other program ever reads it half-written.
    const std::string tmp = folder_ + "/LTMP." + std::to_string(::getpid());
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::unlink(tmp.c_str());
        const int fd =
            ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd < 0) {
            // No lock can be made here (no folder, no permission): still
            // honour a lock someone else made.
            const pid_t owner = lockOwner(lock);
            if (owner != ::getpid() && alive(owner)) {
                holder_ = owner;
                return EBUSY;
            }
            return 0;
        }
        const bool written = ::write(fd, text, 11) == 11;
        ::close(fd);
        if (written && ::link(tmp.c_str(), lock.c_str()) == 0) {
            ::unlink(tmp.c_str());
            held_ = lock;
            return 0;
        }
        const int err = errno;
        ::unlink(tmp.c_str());
        if (!written || err != EEXIST)
            return 0;
        const pid_t owner = lockOwner(lock);
        if (owner == ::getpid())
            return 0; // this process's own lock, kept by whoever made it
        if (alive(owner)) {
            holder_ = owner;
            return EBUSY;
        }
        // Left by a process that has ended (or unreadable garbage): stale.
        ::unlink(lock.c_str());
    }
    return 0;
}

void UucpLock::release() {
    if (held_.empty())
        return;
    // Only our own lock: another program may have replaced a stale one.
    if (lockOwner(held_) == ::getpid())
        ::unlink(held_.c_str());
    held_.clear();
}

pid_t uucpLockHolder(const std::string& devicePath, const std::string& lockFolder) {
    const pid_t owner = lockOwner(lockFolder + "/" + uucpLockName(devicePath));
    return owner != ::getpid() && alive(owner) ? owner : 0;
}

std::string processName(pid_t pid, const std::string& procRoot) {
    std::string name;
    const int fd =
        ::open((procRoot + "/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return name;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n > 0)
        name.assign(buf, static_cast<size_t>(n));
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name;
}

pid_t deviceOpenedElsewhere(const std::string& devicePath, const std::string& procRoot) {
    const std::string device = resolved(devicePath);
    const std::string self = std::to_string(::getpid());
    Dir proc(::opendir(procRoot.c_str()), ::closedir);
    if (!proc)
        return 0;
    while (const dirent* p = ::readdir(proc.get())) {
        if (!isNumber(p->d_name) || self == p->d_name)
            continue;
        const std::string fdDir = procRoot + "/" + p->d_name + "/fd";
        Dir fds(::opendir(fdDir.c_str()), ::closedir);
        if (!fds)
            continue; // another user's process: not visible, as for fuser
        while (const dirent* f = ::readdir(fds.get())) {
            if (!isNumber(f->d_name))
                continue;
            char target[PATH_MAX];
            const ssize_t n =
                ::readlinkat(::dirfd(fds.get()), f->d_name, target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = '\0';
            if (device == target)
                return static_cast<pid_t>(std::atoi(p->d_name));
        }
    }
    return 0;
}

} // namespace vel::platform
