/*
 * Builds a folder path below the log root from its parts, creates the folder when missing and
 * appends text to a file in it. The root is worked out afresh on each call, so a changed option or
 * work folder counts from the next write.
 */
#include "base/logfiles.h"

#include "base/log_batch.h"
#include "base/log_problems.h"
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
    return ensureLogFolder(path) ? path : std::string();
}

bool appendLog(std::initializer_list<std::string_view> parts, std::string_view name,
               std::string_view text) {
    const std::string folder = logFolder(parts);
    if (folder.empty()) {
        // logFolder() gave back "" and not the path, so the path is rebuilt to name the failing
        // folder.
        std::string wanted = logRoot();
        for (auto p : parts)
            wanted = platform::joinPath(wanted, p);
        noteLogFailure(wanted, "");
        return false;
    }
    return logAppend(platform::joinPath(folder, name), text);
}

} // namespace vel
