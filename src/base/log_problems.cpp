/*
 * Remembers which log folders are failing, so that a problem is reported under the key "logs:"
 * plus the folder and cleared by the next successful write there. The set is guarded by the mutex;
 * the atomic count mirrors its size.
 */
#include "base/log_problems.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "base/problems.h"

namespace vel {
namespace {

std::atomic<int> failingCount{0};
std::mutex failingMutex;
std::set<std::string>& failingFolders() {
    static std::set<std::string> folders;
    return folders;
}

// Why a folder cannot be made: the nearest part of the path that exists
// either is no folder or may not be written.
std::string folderFailure(const std::string& path) {
    // Climbs one parent at a time: for /a/b/c with only /a/b present, and that a plain file, the
    // answer is "/a/b is not a folder".
    std::string p = path;
    while (!p.empty()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return p + " is not a folder";
            if (::access(p.c_str(), W_OK | X_OK) != 0)
                return p + ": " + std::strerror(errno);
            break;
        }
        const size_t slash = p.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            break;
        p.resize(slash);
    }
    return "cannot be made";
}

} // namespace

void noteLogFailure(const std::string& folder, const std::string& file, const std::string& reason) {
    // Saved first, because the string building and stat calls below may overwrite errno.
    const int err = errno;
    const std::string why =
        file.empty() ? "Log folder " + folder + ": " + folderFailure(folder)
                     : "Log file " + file + ": " + (reason.empty() ? std::strerror(err) : reason);
    {
        std::lock_guard lock(failingMutex);
        // Only a folder new to the set raises the count, so repeated failures keep both in step.
        if (failingFolders().insert(folder).second)
            ++failingCount;
    }
    problems().report("logs:" + folder, why + "; its logs are not written");
}

void noteLogWritten(const std::string& folder) {
    // Runs after each successful append, so the usual case of no failing folder skips the mutex.
    if (failingCount.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard lock(failingMutex);
    if (failingFolders().erase(folder) != 0) {
        --failingCount;
        problems().clear("logs:" + folder);
    }
}

} // namespace vel
