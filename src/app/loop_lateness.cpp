/*
 * Collects lateness samples in memory and writes their summary when the object is destroyed, so
 * measuring does no file work while the loop runs. The two vectors grow together: the same index
 * gives a sample's lateness and its time.
 */
#include "app/loop_lateness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vel {

std::unique_ptr<LoopLateness> LoopLateness::fromEnvironment() {
    const char* path = std::getenv("VEL_LOOP_STATS");
    // An empty value counts as unset.
    if (!path || !*path)
        return nullptr;
    return std::make_unique<LoopLateness>(path);
}

LoopLateness::LoopLateness(std::string path) : path_(std::move(path)) {
    // Room for 65536 samples, about 11 minutes at one every 10 ms, before the vectors must
    // reallocate.
    lateMs_.reserve(1 << 16);
    atSeconds_.reserve(1 << 16);
}

// Call before the first sample: sample times count from start_. The steady clock measures them, so
// wall clock changes do not shift them.
void LoopLateness::loopStarts() {
    startWallSeconds_ =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    start_ = std::chrono::steady_clock::now();
}

void LoopLateness::sample(std::chrono::steady_clock::duration late) {
    lateMs_.push_back(std::chrono::duration<float, std::milli>(late).count());
    atSeconds_.push_back(
        std::chrono::duration<float>(std::chrono::steady_clock::now() - start_).count());
}

LoopLateness::~LoopLateness() {
    std::FILE* f = std::fopen(path_.c_str(), "w");
    if (!f)
        return;
    // Sorted as a copy, because lateMs_ must keep its order to match atSeconds_.
    std::vector<float> v = lateMs_;
    std::sort(v.begin(), v.end());
    const auto at = [&v](double q) {
        // With 100 samples, q = 0.5 takes index 50; the minimum keeps the index inside the vector.
        return v.empty() ? 0.0 : double(v[std::min(v.size() - 1, size_t(q * double(v.size())))]);
    };
    std::fprintf(f, "loop_start %.6f\nsamples %zu\np50_ms %.3f\np99_ms %.3f\nmax_ms %.3f\n",
                 startWallSeconds_, v.size(), at(0.5), at(0.99),
                 v.empty() ? 0.0 : double(v.back()));
    std::vector<std::size_t> order(lateMs_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::size_t worst = std::min<std::size_t>(5, order.size());
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(worst), order.end(),
                      [this](std::size_t a, std::size_t b) { return lateMs_[a] > lateMs_[b]; });
    for (std::size_t i = 0; i < worst; ++i)
        std::fprintf(f, "late_at_s_%.3f %.3f\n", double(atSeconds_[order[i]]),
                     double(lateMs_[order[i]]));
    std::fclose(f);
}

} // namespace vel
