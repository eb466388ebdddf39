#include "inverter/log_retention.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace vel {
namespace {

// Deep enough for R/TCP/IP <address>/Log/Telem and R/Log/TCP/IP <address>/
// Month/<month>; a deeper tree is not the program's own.
constexpr int kMaxDepth = 8;

// An open folder, closed with its owner.
class Dir {
  public:
    explicit Dir(int fd) : fd_(fd) {}
    ~Dir() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// A folder below parent, never through a link.
int openBelow(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Entry {
    std::string name;
    bool dir = false;
    bool file = false;
    std::time_t mtime = 0;
};

// The folder's entries as lstat sees them (links are neither).
std::vector<Entry> list(int fd) {
    std::vector<Entry> out;
    const int dupFd = ::dup(fd);
    if (dupFd < 0)
        return out;
    DIR* d = ::fdopendir(dupFd);
    if (!d) {
        ::close(dupFd);
        return out;
    }
    // The copy shares its position with fd, which an earlier listing left
    // at the end.
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        out.push_back({e->d_name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode), st.st_mtime});
    }
    ::closedir(d);
    return out;
}

bool startsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool isInverterLog(std::string_view name) {
    return endsWith(name, ".log") &&
           (startsWith(name, "VEL Serial ") || startsWith(name, "Telemetry "));
}

bool allOf(std::string_view s, int (*test)(int)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [test](char c) {
        return test(static_cast<unsigned char>(c));
    });
}

// "<Y>-<MM>-<Mon>", as the daily logs name their folders.
bool isMonthFolder(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || name.size() != dash + 7 || name[dash + 3] != '-')
        return false;
    return allOf(name.substr(0, dash), ::isdigit) && allOf(name.substr(dash + 1, 2), ::isdigit) &&
           allOf(name.substr(dash + 4), ::isalpha);
}

// Newest modification time of the regular files in a folder and its
// subfolders (links skipped); the folder's own when it holds none.
std::time_t newestWrite(int fd, std::time_t own, int depth) {
    std::time_t newest = 0;
    bool any = false;
    for (const Entry& e : list(fd)) {
        if (e.file) {
            any = true;
            newest = std::max(newest, e.mtime);
        } else if (e.dir && depth < kMaxDepth) {
            Dir sub(openBelow(fd, e.name.c_str()));
            if (sub.ok()) {
                any = true;
                newest = std::max(newest, newestWrite(sub.fd(), e.mtime, depth + 1));
            }
        }
    }
    return any ? newest : own;
}

// Empties a folder (links inside are removed as links, never followed) and
// reports whether it is empty now.
bool emptyFolder(int fd, int depth, PruneResult& r) {
    bool empty = true;
    for (const Entry& e : list(fd)) {
        if (e.dir) {
            Dir sub(depth < kMaxDepth ? openBelow(fd, e.name.c_str()) : -1);
            if (sub.ok() && emptyFolder(sub.fd(), depth + 1, r) &&
                ::unlinkat(fd, e.name.c_str(), AT_REMOVEDIR) == 0)
                continue;
            empty = false;
            ++r.failures;
        } else if (::unlinkat(fd, e.name.c_str(), 0) == 0) {
            if (e.file)
                ++r.files;
        } else {
            empty = false;
            ++r.failures;
        }
    }
    return empty;
}

void pruneMonths(int monthFd, std::time_t cutoff, int depth, PruneResult& r) {
    for (const Entry& e : list(monthFd)) {
        if (!e.dir || !isMonthFolder(e.name))
            continue;
        Dir month(openBelow(monthFd, e.name.c_str()));
        if (!month.ok() || newestWrite(month.fd(), e.mtime, depth + 1) >= cutoff)
            continue;
        if (emptyFolder(month.fd(), depth + 1, r) &&
            ::unlinkat(monthFd, e.name.c_str(), AT_REMOVEDIR) == 0)
            ++r.monthFolders;
        else
            ++r.failures;
    }
}

void pruneTree(int fd, std::time_t cutoff, int depth, PruneResult& r) {
    for (const Entry& e : list(fd)) {
        if (e.file && isInverterLog(e.name) && e.mtime < cutoff) {
            // Looked at again just before: a line may have come since the
            // folder was read.
            struct stat st {};
            if (::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode) || st.st_mtime >= cutoff)
                continue;
            if (::unlinkat(fd, e.name.c_str(), 0) == 0)
                ++r.files;
            else
                ++r.failures;
        } else if (e.dir && depth < kMaxDepth) {
            Dir sub(openBelow(fd, e.name.c_str()));
            if (!sub.ok())
                continue;
            if (e.name == "Month")
                pruneMonths(sub.fd(), cutoff, depth + 1, r);
            else
                pruneTree(sub.fd(), cutoff, depth + 1, r);
        }
    }
}

} // namespace

PruneResult pruneLogs(const std::string& root, std::time_t cutoff) {
    PruneResult r;
    // The root itself may be a link (a log disk mounted elsewhere): the
    // operator chose it. Below it nothing is followed.
    Dir top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.ok())
        pruneTree(top.fd(), cutoff, 0, r);
    return r;
}

bool LogRetention::secondPass(int32_t julianDay, uint32_t keepDays, const std::string& root,
                              std::time_t now) {
    if (keepDays == 0 || keepDays > kMaxLogKeepDays || julianDay == lastDay_)
        return false;
    lastDay_ = julianDay;
    last_ = pruneLogs(root, now - static_cast<std::time_t>(keepDays) * 24 * 60 * 60);
    return true;
}

} // namespace vel
