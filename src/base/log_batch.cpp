#include "base/log_batch.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/log_problems.h"
#include "platform/paths.h"

namespace vel {
namespace {

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One append now; on failure the folders are made again (someone may have
// removed them) and the append tried once more. A failure that stays is
// said to the user once per folder.
bool appendNow(const std::string& path, std::string_view text) {
    const std::string folder = parentOf(path);
    if (platform::appendToFile(path, text)) {
        noteLogWritten(folder);
        return true;
    }
    if (folder.empty() || !platform::createFolders(folder)) {
        noteLogFailure(folder, "");
        return false;
    }
    std::string why;
    if (!platform::appendToFile(path, text, &why)) {
        noteLogFailure(folder, path, why);
        return false;
    }
    noteLogWritten(folder);
    return true;
}

// What one thread's open batch holds. What it knows of the disk (folders
// made, files seen) is forgotten with each flush: a folder or log removed
// while the program runs is noticed within one step.
struct Batch {
    int depth = 0;
    std::vector<std::string> order;                    // paths, first touch first
    std::unordered_map<std::string, std::string> text; // path -> its waiting lines
    std::unordered_set<std::string> folders;
    std::unordered_set<std::string> files;
};

Batch& batch() {
    thread_local Batch b;
    return b;
}

} // namespace

bool logAppend(const std::string& path, std::string_view text) {
    Batch& b = batch();
    if (b.depth == 0)
        return appendNow(path, text);
    auto [it, added] = b.text.try_emplace(path);
    if (added)
        b.order.push_back(path);
    it->second.append(text);
    return true;
}

bool ensureLogFolder(const std::string& folder) {
    Batch& b = batch();
    if (b.depth > 0 && b.folders.count(folder))
        return true;
    if (!platform::createFolders(folder))
        return false;
    if (b.depth > 0)
        b.folders.insert(folder);
    return true;
}

bool logFileKnown(const std::string& path) {
    Batch& b = batch();
    if (b.depth > 0 && (b.text.count(path) || b.files.count(path)))
        return true;
    if (!platform::fileExists(path))
        return false;
    if (b.depth > 0)
        b.files.insert(path);
    return true;
}

LogBatchScope::LogBatchScope() {
    ++batch().depth;
}

LogBatchScope::~LogBatchScope() {
    Batch& b = batch();
    if (b.depth == 1)
        flushLogBatch();
    --b.depth;
}

void flushLogBatch() {
    Batch& b = batch();
    // Taken out first: a failing write may log, and that must not land in
    // the lists being walked.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::string> text;
    order.swap(b.order);
    text.swap(b.text);
    b.folders.clear();
    b.files.clear();
    for (const std::string& path : order)
        appendNow(path, text[path]);
}

} // namespace vel
