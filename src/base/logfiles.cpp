#include "base/logfiles.h"

#include "base/notice.h"
#include "base/options.h"
#include "platform/paths.h"

namespace vel {
namespace {
std::string& folderRef() {
    static std::string folder = platform::workingFolder();
    return folder;
}
} // namespace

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
    if (platform::createFolders(path)) {
        forgetProblem(path);
        return path;
    }
    sayProblemOnce(path, "cannot create the log folder " + path);
    return {};
}

bool appendLog(std::initializer_list<std::string_view> parts, std::string_view name,
               std::string_view text) {
    const std::string folder = logFolder(parts);
    if (folder.empty())
        return false;
    return appendLogFile(platform::joinPath(folder, name), text);
}

bool appendLogFile(const std::string& path, std::string_view text) {
    std::string why;
    if (platform::appendToFile(path, text, &why)) {
        forgetProblem(path);
        return true;
    }
    // Once per file until it can be written again: a log fails on every line.
    sayProblemOnce(path, "cannot write the log file " + path + ": " + why);
    return false;
}

} // namespace vel
