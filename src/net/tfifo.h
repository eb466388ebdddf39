#pragma once
// A bounded first-in-first-out queue of fixed-size slots with its own lock,
// the hand-over between the TCP engine's socket threads and the main thread.
// A slot is always copied whole. A put into a full queue is refused (the
// queue never overwrites), except through putDropOldest, which the transmit
// side uses to keep the newest packets of a peer that stopped reading.
//
// The waiting calls let a receive thread stop reading until there is room
// (the kernel then holds the rest of the peer's data) and let a transmit
// thread sleep until there is something to send; wake() ends every wait.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vel {

class TFifo {
  public:
    TFifo(std::size_t capacity, std::size_t slotSize);
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;

    // Copies one slot in; false (nothing changed) when full. `wasEmpty`
    // tells whether the queue was empty before, i.e. whether a reader that
    // sleeps needs waking.
    bool put(const void* slot, bool* wasEmpty = nullptr);
    // Copies n slots in, all or none.
    bool putAll(const void* slots, std::size_t n, bool* wasEmpty = nullptr);
    // Waits until n slots fit, then puts them; false when the wait was ended
    // by wake() or `stop` (nothing put). n above the capacity never fits.
    bool putAllWait(const void* slots, std::size_t n, const std::atomic<bool>& stop,
                    bool* wasEmpty = nullptr);
    // Puts one slot, dropping the oldest when full; true when one was dropped.
    bool putDropOldest(const void* slot);

    // Copies the oldest slot out; false when empty.
    bool get(void* slot);
    // Waits for a slot; false when the wait was ended by wake() or `stop`.
    bool getWait(void* slot, const std::atomic<bool>& stop);

    void clear();
    // Ends every current wait (the waiters then look at their stop flags).
    void wake();

    std::size_t count() const;
    std::size_t capacity() const { return capacity_; }
    std::size_t slotSize() const { return slotSize_; }

  private:
    void putLocked(const void* slot);
    // Puts n slots there is room for and wakes a waiting reader.
    void putAllLocked(const void* slots, std::size_t n);
    void notifyRoom();

    const std::size_t capacity_;
    const std::size_t slotSize_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable room_;
    std::vector<uint8_t> storage_;
    std::size_t count_ = 0;
    std::size_t write_ = 0;
    std::size_t read_ = 0;
    int putWaiters_ = 0;
    int getWaiters_ = 0;
    uint64_t wakeups_ = 0; // advanced by wake(): a waiter seeing it change returns
};

} // namespace vel
