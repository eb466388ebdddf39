#pragma once
// The simulator's own random numbers: splitmix64, so a seed gives the same
// bytes with every compiler and standard library.
#include <cstdint>

namespace velsim {

class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= x < 1, from the top 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // lo..hi inclusive (hi - lo well below 2^32, so the bias is negligible).
    uint32_t between(uint32_t lo, uint32_t hi) {
        return lo + static_cast<uint32_t>(next() % (static_cast<uint64_t>(hi) - lo + 1));
    }
    bool chance(double rate) { return rate > 0 && uniform() < rate; }

  private:
    uint64_t state_;
};

} // namespace velsim
