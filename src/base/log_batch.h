#pragma once
// Log appends gathered per poll step.
//
// Log files are opened for appending, written and closed for every line or
// batch of lines. At ten thousand inverters that is thousands of lines a
// second; opening, writing and closing once per line (and checking every
// folder of the path each time) cost far more than handling the line. While
// a LogBatchScope is open on a thread, appends are gathered in memory and
// written when the outermost scope closes: one open-append-close per file
// touched, with its lines in the order they came. The main thread opens a
// scope around each poll step, so a line handled in a completed step is in
// its file even if the program is killed right after. Without a scope (other
// threads, start-up, shut-down, window handlers) an append is written at once.
//
// Within a batch, folders made and files seen are remembered until the
// flush, so each is looked at once per step rather than once per line; a
// write that fails at the flush makes its folders again and is tried once
// more.
#include <string>
#include <string_view>

namespace vel {

// Appends text to the file (now, or at the end of the open batch). False when
// a write made now failed; a batched append reports success (a failure at
// the flush is retried once after re-creating the folders, then dropped, as
// any log write that fails is).
bool logAppend(const std::string& path, std::string_view text);

// The folder exists (created with its parents when missing); remembered.
bool ensureLogFolder(const std::string& folder);

// The file exists on disk or has lines waiting in the open batch.
bool logFileKnown(const std::string& path);

class LogBatchScope {
  public:
    LogBatchScope();
    ~LogBatchScope();
    LogBatchScope(const LogBatchScope&) = delete;
    LogBatchScope& operator=(const LogBatchScope&) = delete;
};

// Writes what the open batch of this thread holds now (the scope stays open).
void flushLogBatch();

} // namespace vel
