#pragma once
// Log retention (LogKeepDays): a site box keeps its logs for months, and its
// card fills up unless old ones go. Once a day the month folders
// (".../Month/<Y>-<MM>-<Mon>") and the per-inverter logs ("VEL Serial
// <serial>.log", "Telemetry <serial>.log") whose newest line is older than
// the kept days are deleted, wherever they lie below the log root (the TCP
// gateway variants included). The newest line of a file is its last write
// (its modification time); that of a month folder is the newest of its files.
//
// Nothing else is touched, and nothing outside the root: every folder below
// it is opened relative to its parent without following a symbolic link, and
// links themselves are neither followed nor deleted.
#include <cstdint>
#include <ctime>
#include <string>

namespace vel {

struct PruneResult {
    int monthFolders = 0; // whole month folders removed
    int files = 0;        // per-inverter logs and files of month folders removed
    int failures = 0;     // entries that could not be removed (left in place)
};

// Deletes what is older than cutoff (seconds since the epoch) below root.
// A missing root is nothing to do.
PruneResult pruneLogs(const std::string& root, std::time_t cutoff);

// When to prune: at the first once-a-second pass with LogKeepDays above 0,
// then at the first pass of every new day.
class LogRetention {
  public:
    // julianDay: today's; keepDays: the option; root: the log root now.
    // True when a prune ran in this call.
    bool secondPass(int32_t julianDay, uint32_t keepDays, const std::string& root, std::time_t now);
    const PruneResult& last() const { return last_; }

  private:
    int32_t lastDay_ = 0;
    PruneResult last_;
};

// Largest LogKeepDays honoured (a hundred years): a larger value keeps all.
inline constexpr uint32_t kMaxLogKeepDays = 36500;

} // namespace vel
