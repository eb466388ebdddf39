/*
 * Keeps the list of open problems, one entry per cause, and says a line through a replaceable
 * output when an entry appears or its text changes. One mutex guards the list, the revision
 * counter and the output settings; report() and note() build their line and copy the output under
 * it. Readers get copies of the list, so they never hold on to guarded data. problems() hands out
 * its own static reporter unless swapProblemReporter() has put another in place.
 */
#include "base/problems.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/debug.h"

namespace vel {
namespace {

void toStandardError(std::string_view line) {
    std::string out(line);
    out += '\n';
    // One write per line, so lines of several threads do not interleave.
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// Not owned: nothing here deletes the reporter, so whoever puts one in place keeps it alive until
// it is swapped out and no thread still uses a reference got from problems().
std::atomic<ProblemReporter*> installed{nullptr};

} // namespace

ProblemReporter::ProblemReporter() : output_(toStandardError) {}

std::string ProblemReporter::lineOf(std::string_view text) const {
    return (stamped_ ? dateTimeStamp(dayFirstDates()) : std::string()) + program_ + ": " +
           std::string(text);
}

void ProblemReporter::report(std::string_view cause, std::string_view text) {
    std::string line;
    Output out;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(problems_.begin(), problems_.end(),
                               [&](const Problem& p) { return p.cause == cause; });
        if (it != problems_.end()) {
            if (it->text == text)
                return;
            // The entry changes in place, so a cause whose text changes keeps its age in the
            // oldest-first order.
            it->text = std::string(text);
        } else {
            problems_.push_back({std::string(cause), std::string(text)});
        }
        ++revision_;
        line = lineOf(text);
        out = output_;
    }
    // Called on the copy, with the mutex released: an output that calls back into this reporter
    // would otherwise deadlock, and a slow one would hold up the readers. An empty output says
    // nothing, yet the problem stays recorded.
    if (out)
        out(line);
}

void ProblemReporter::note(std::string_view text) {
    std::string line;
    Output out;
    {
        std::lock_guard lock(mutex_);
        line = lineOf(text);
        out = output_;
    }
    if (out)
        out(line);
}

void ProblemReporter::clear(std::string_view cause) {
    std::lock_guard lock(mutex_);
    const auto n = std::erase_if(problems_, [&](const Problem& p) { return p.cause == cause; });
    if (n != 0)
        ++revision_;
}

void ProblemReporter::clearPrefix(std::string_view prefix) {
    std::lock_guard lock(mutex_);
    const auto n = std::erase_if(problems_, [&](const Problem& p) {
        // substr() stops at the key's end, so a key shorter than the prefix just compares unequal.
        // An empty prefix matches every cause.
        return std::string_view(p.cause).substr(0, prefix.size()) == prefix;
    });
    if (n != 0)
        ++revision_;
}

void ProblemReporter::clearAll() {
    std::lock_guard lock(mutex_);
    // Must be tested before the list is emptied; clearing an empty list leaves the revision where
    // it was.
    if (!problems_.empty())
        ++revision_;
    problems_.clear();
}

std::optional<std::string> ProblemReporter::text(std::string_view cause) const {
    std::lock_guard lock(mutex_);
    for (const Problem& p : problems_)
        if (p.cause == cause)
            return p.text;
    return std::nullopt;
}

std::vector<Problem> ProblemReporter::current() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

std::vector<Problem> ProblemReporter::byImportance() const {
    // current() takes the mutex itself, so it must not be held here. The reordering works on the
    // copy and leaves the stored order alone.
    std::vector<Problem> list = current();
    // The radio is what a site is for; its hint (the group to join, the
    // device to set) must not be pushed out of sight by lesser problems.
    std::stable_partition(list.begin(), list.end(),
                          [](const Problem& p) { return p.cause == kRadioCause; });
    return list;
}

bool ProblemReporter::empty() const {
    std::lock_guard lock(mutex_);
    return problems_.empty();
}

uint64_t ProblemReporter::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

void ProblemReporter::setOutput(Output out) {
    std::lock_guard lock(mutex_);
    output_ = std::move(out);
}

void ProblemReporter::setStamped(bool stamped) {
    std::lock_guard lock(mutex_);
    stamped_ = stamped;
}

void ProblemReporter::setProgramName(std::string name) {
    std::lock_guard lock(mutex_);
    program_ = std::move(name);
}

ProblemReporter& problems() {
    static ProblemReporter own;
    ProblemReporter* r = installed.load();
    return r ? *r : own;
}

ProblemReporter* swapProblemReporter(ProblemReporter* reporter) {
    return installed.exchange(reporter);
}

std::string problemSummary(const std::vector<Problem>& list, std::size_t shown) {
    std::string out;
    for (std::size_t i = 0; i < list.size() && i < shown; ++i) {
        if (!out.empty())
            out += " | ";
        out += list[i].text;
    }
    // With five problems and shown = 3 the line reads "a | b | c | 2 more (see standard error)".
    if (list.size() > shown)
        out += " | " + std::to_string(list.size() - shown) + " more (see standard error)";
    return out;
}

} // namespace vel
