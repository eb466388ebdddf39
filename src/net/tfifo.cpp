/*
 * Keeps the slots in one flat byte ring: read_ is the oldest slot, write_ the next free one, and
 * count_ tells full from empty when the two meet. The private helpers expect the caller to hold
 * mutex_. Sleepers are counted, so puts and gets signal only when someone waits, and wake() ends
 * waits by advancing a number that each sleeper compares with the one it saw on entry.
 */
#include "net/tfifo.h"

#include <cstring>

namespace vel {

TFifo::TFifo(std::size_t capacity, std::size_t slotSize)
    : capacity_(capacity), slotSize_(slotSize), storage_(capacity * slotSize, 0) {}

void TFifo::putLocked(const void* slot) {
    std::memcpy(storage_.data() + write_ * slotSize_, slot, slotSize_);
    write_ = (write_ + 1) % capacity_;
    ++count_;
}

bool TFifo::put(const void* slot, bool* wasEmpty) {
    return putAll(slot, 1, wasEmpty);
}

bool TFifo::putAll(const void* slots, std::size_t n, bool* wasEmpty) {
    std::unique_lock lock(mutex_);
    if (wasEmpty)
        *wasEmpty = count_ == 0;
    // count_ never exceeds capacity_, so this subtraction cannot wrap, while count_ + n could for
    // a huge n.
    if (n > capacity_ - count_)
        return false;
    putAllLocked(slots, n);
    return true;
}

bool TFifo::putAllWait(const void* slots, std::size_t n, const std::atomic<bool>& stop,
                       bool* wasEmpty) {
    std::unique_lock lock(mutex_);
    if (n > capacity_)
        return false;
    // Only a wake() after this point ends the wait. A caller that wants the thread to end must set
    // stop before wake(), since setting stop alone signals nothing.
    const uint64_t seen = wakeups_;
    ++putWaiters_;
    room_.wait(lock, [&] { return stop || wakeups_ != seen || capacity_ - count_ >= n; });
    --putWaiters_;
    if (stop || wakeups_ != seen)
        return false;
    if (wasEmpty)
        *wasEmpty = count_ == 0;
    putAllLocked(slots, n);
    return true;
}

void TFifo::putAllLocked(const void* slots, std::size_t n) {
    const auto* p = static_cast<const uint8_t*>(slots);
    for (std::size_t i = 0; i < n; ++i)
        putLocked(p + i * slotSize_);
    if (getWaiters_ > 0)
        notEmpty_.notify_one();
}

bool TFifo::putDropOldest(const void* slot) {
    std::unique_lock lock(mutex_);
    bool dropped = false;
    if (count_ == capacity_) {
        // In a full ring write_ equals read_, so the slot given up here is the one putLocked()
        // fills next.
        read_ = (read_ + 1) % capacity_;
        --count_;
        dropped = true;
    }
    putLocked(slot);
    if (getWaiters_ > 0)
        notEmpty_.notify_one();
    return dropped;
}

void TFifo::notifyRoom() {
    // A waiting receive thread needs room for one block (at most 32 slots);
    // waking it for less would only send it back to sleep. One at a time:
    // with many connections waiting, waking them all for each slot freed
    // would have them fight over the lock instead of the reader reading.
    constexpr std::size_t kRoomWorthWaking = 32;
    // The empty case serves queues smaller than 32 slots: with a capacity of 16 the first test
    // could never hold.
    if (putWaiters_ > 0 && (capacity_ - count_ >= kRoomWorthWaking || count_ == 0))
        room_.notify_one();
}

bool TFifo::get(void* slot) {
    std::unique_lock lock(mutex_);
    if (count_ == 0)
        return false;
    std::memcpy(slot, storage_.data() + read_ * slotSize_, slotSize_);
    read_ = (read_ + 1) % capacity_;
    --count_;
    notifyRoom();
    return true;
}

bool TFifo::getWait(void* slot, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    const uint64_t seen = wakeups_;
    ++getWaiters_;
    notEmpty_.wait(lock, [&] { return stop || wakeups_ != seen || count_ > 0; });
    --getWaiters_;
    // Ending the wait wins over data: a slot that is ready stays in the queue.
    if (stop || wakeups_ != seen)
        return false;
    std::memcpy(slot, storage_.data() + read_ * slotSize_, slotSize_);
    read_ = (read_ + 1) % capacity_;
    --count_;
    notifyRoom();
    return true;
}

void TFifo::clear() {
    std::unique_lock lock(mutex_);
    count_ = write_ = read_ = 0;
    if (putWaiters_ > 0)
        room_.notify_all();
}

void TFifo::wake() {
    std::unique_lock lock(mutex_);
    ++wakeups_;
    room_.notify_all();
    notEmpty_.notify_all();
}

std::size_t TFifo::count() const {
    std::unique_lock lock(mutex_);
    return count_;
}

} // namespace vel
