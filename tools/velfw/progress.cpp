/*
 * Repaints one stderr line in place through a leading carriage return, and only when the whole
 * percentage changes; finish(), which the destructor also calls, ends that line once.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace velfw {

ProgressBar::ProgressBar(std::string label)
    : label_(std::move(label)), tty_(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(int64_t done, int64_t total) {
    if (!tty_ || total <= 0)
        return;
    int percent = static_cast<int>(done * 100 / total);
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == shown_)
        return;
    shown_ = percent;
    constexpr int kWidth = 40;
    // Integer division rounds down: 99% fills 39 of the 40 cells, so only 100% fills the bar.
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    open_ = true;
}

void ProgressBar::finish() {
    if (open_)
        std::fputc('\n', stderr);
    open_ = false;
}

} // namespace velfw
