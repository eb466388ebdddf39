#pragma once
// Stable merge sort in the form the inverter list is defined by: when two
// runs merge, the element of the right run goes first only when it is
// "before" the element of the left run. With a strict "before" equal elements
// keep their order; with a negated one (a reversed sort) they swap sides at
// every merge, which leaves every run of equal elements reversed.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace vel {

template <class T, class Before> void stableMergeSort(std::vector<T>& v, Before before) {
    const std::size_t n = v.size();
    std::vector<T> out(n);
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                out[k++] = before(v[j], v[i]) ? v[j++] : v[i++];
            while (i < mid)
                out[k++] = v[i++];
            while (j < hi)
                out[k++] = v[j++];
        }
        v.swap(out);
    }
}

} // namespace vel
