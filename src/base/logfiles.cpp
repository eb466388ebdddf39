#include "base/logfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "base/options.h"
#include "base/problems.h"
#include "platform/paths.h"

namespace vel {
namespace {
std::string& folderRef() {
    static std::string folder = platform::workingFolder();
    return folder;
}

// The log folders whose last write failed, so a write that works again ends
// that folder's problem; while none fails, a write costs one atomic load.
std::atomic<int> failingCount{0};
std::mutex failingMutex;
std::set<std::string>& failingFolders() {
    static std::set<std::string> folders;
    return folders;
}

std::string folderOf(std::initializer_list<std::string_view> parts) {
    std::string folder = logRoot();
    for (auto part : parts)
        folder = platform::joinPath(folder, part);
    return folder;
}

// Why a folder cannot be made: the nearest part of the path that exists
// either is no folder or may not be written.
std::string folderFailure(const std::string& path) {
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

void noteLogFailure(std::initializer_list<std::string_view> parts, const std::string& file) {
    const int err = errno;
    const std::string folder = folderOf(parts);
    const std::string why = file.empty() ? "Log folder " + folder + ": " + folderFailure(folder)
                                         : "Log file " + file + ": " + std::strerror(err);
    {
        std::lock_guard lock(failingMutex);
        if (failingFolders().insert(folder).second)
            ++failingCount;
    }
    problems().report("logs:" + folder, why + "; its logs are not written");
}

void noteLogWritten(std::initializer_list<std::string_view> parts) {
    if (failingCount.load(std::memory_order_relaxed) == 0)
        return;
    const std::string folder = folderOf(parts);
    std::lock_guard lock(failingMutex);
    if (failingFolders().erase(folder) != 0) {
        --failingCount;
        problems().clear("logs:" + folder);
    }
}

const std::string& workFolder() {
    return folderRef();
}
void setWorkFolder(std::string folder) {
    folderRef() = std::move(folder);
}

std::string logRoot() {
    return platform::mapUserPath(options().logRootFolder, workFolder());
}

std::string logFolder(std::initializer_list<std::string_view> parts) {
    std::string path = logRoot();
    for (auto p : parts)
        path = platform::joinPath(path, p);
    return platform::createFolders(path) ? path : std::string();
}

bool appendLog(std::initializer_list<std::string_view> parts, std::string_view name,
               std::string_view text) {
    const std::string folder = logFolder(parts);
    if (folder.empty()) {
        noteLogFailure(parts, "");
        return false;
    }
    const std::string path = platform::joinPath(folder, name);
    if (!platform::appendToFile(path, text)) {
        noteLogFailure(parts, path);
        return false;
    }
    noteLogWritten(parts);
    return true;
}

} // namespace vel
