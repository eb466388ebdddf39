/*
 * Reaches the process-wide option block through a pointer, which ScopedOptions objects redirect
 * and put back in nested order.
 */
#include "base/options.h"

namespace vel {
namespace {
Options processOptions;
Options* current = &processOptions;
} // namespace

Options& options() {
    return *current;
}

ScopedOptions::ScopedOptions() : previous_(current) {
    current = &opts_;
}
ScopedOptions::~ScopedOptions() {
    current = previous_;
}

} // namespace vel
