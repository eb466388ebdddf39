/*
 * Turns user-written folder texts into Linux paths and does the small file jobs around them. Only
 * texts and the working folder go into the mapping, apart from $HOME, and nothing is created by
 * it; createFolders does that separately. Opening for append and replacing whole files are left to
 * the safe_open functions, whose reasons are passed on here.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safe_open.h"

namespace vel::platform {

// An empty folder gets no slash, so the result stays relative. Slashes leading the name are
// dropped: "/a/" and "/b" give "/a/b".
std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/')
        out += '/';
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    out += name;
    return out;
}

// With workDir "/srv/vel", "C:\VEL\Logs" loses its drive, becomes "/VEL/Logs", then "VEL/Logs",
// and ends as "/srv/vel/VEL/Logs".
std::string mapUserPath(std::string_view text, const std::string& workDir) {
    std::string p(text);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t'))
        p.pop_back();
    size_t start = 0;
    while (start < p.size() && p[start] == ' ')
        ++start;
    p.erase(0, start);
    bool windowsRooted = false;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        p.erase(0, 2);
        windowsRooted = true;
    }
    // Must be seen before the backslashes are turned, since afterwards "\VEL" and "/VEL" look the
    // same.
    if (!p.empty() && p[0] == '\\')
        windowsRooted = true;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (!windowsRooted && !p.empty() && p[0] == '/')
        return p;
    if (!windowsRooted && (p == "~" || p.rfind("~/", 0) == 0)) {
        const char* home = std::getenv("HOME");
        return joinPath(home ? home : workDir, p.size() > 1 ? p.substr(2) : "");
    }
    while (!p.empty() && p[0] == '/')
        p.erase(0, 1);
    if (p.empty())
        return workDir;
    return joinPath(workDir, p);
}

static bool isDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createFolders(const std::string& path) {
    if (path.empty())
        return false;
    // Nearly always there already: one look instead of one per level.
    if (isDir(path))
        return true;
    // Starts at 1 to pass over a leading "/". For "a/b/c" the loop makes "a" and "a/b"; the last
    // level follows below. The results of mkdir are not looked at, because the final isDir
    // decides, so a folder made meanwhile by another process is no failure.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (!isDir(part))
                ::mkdir(part.c_str(), kFolderMode);
        }
    }
    if (!isDir(path))
        ::mkdir(path.c_str(), kFolderMode);
    return isDir(path);
}

bool appendToFile(const std::string& path, std::string_view text, std::string* why) {
    std::string reason;
    const int fd = openForAppend(path, reason);
    if (fd < 0) {
        if (why)
            *why = reason;
        return false;
    }
    // write may take only part of the text, so the loop goes on from what was taken.
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            if (why)
                *why = std::strerror(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close. An earlier error keeps its own
    // reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        if (why)
            *why = std::strerror(errno);
    }
    return ok;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool writeFileAtomically(const std::string& path, std::string_view content) {
    std::string why;
    if (writeFileSafely(path, content, false, why))
        return true;
    // A refusal by file kind comes from no failed system call, so errno may still be 0 here; the
    // caller must not read that as success.
    if (errno == 0)
        errno = EINVAL;
    return false;
}

std::string workingFolder() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf))
        return buf;
    return ".";
}

std::string resolvedPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence free.
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(path.c_str(), nullptr), &std::free);
    return r ? std::string(r.get()) : std::string();
}

} // namespace vel::platform
