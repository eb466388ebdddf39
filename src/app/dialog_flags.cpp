/*
 * Keeps the switch in one relaxed atomic: threads read it without locking, but it orders no other
 * data.
 */
#include "app/dialog_flags.h"

#include <atomic>

namespace vel {
namespace {
std::atomic<bool> rxHexDumpOn{false};
} // namespace

bool rxHexDump() {
    return rxHexDumpOn.load(std::memory_order_relaxed);
}
void setRxHexDump(bool on) {
    rxHexDumpOn.store(on, std::memory_order_relaxed);
}

} // namespace vel
