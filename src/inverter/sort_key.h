#pragma once
// What the inverter list is sorted by, and the key of one record under it.
// Keys compare numbers first, then the texts of the compared slots in their
// collation form (strxfrm), so a plain byte comparison gives the locale's
// order without calling strcoll on every comparison.
#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

class TInverterRecord;

struct SortSpec {
    int32_t column = 0;     // 0..10; every other column sorts like 0 (serial)
    bool reverse = true;    // invert every comparison
    bool byAddress = false; // Telem_IP: source address, then serial; never reversed

    static SortSpec make(int32_t sortColumn, bool sortReverse, bool telemIp);
    bool operator==(const SortSpec&) const = default;
};

struct SortKey {
    int64_t n1 = 0;
    int64_t n2 = 0;
    std::string t1; // collation form of the first compared text slot
    std::string t2; // collation form of the serial slot used on equal numbers
    // The first eight bytes of t1 and t2 as big-endian numbers (zero-padded):
    // most comparisons are decided by these without reading the strings.
    uint64_t p1 = 0;
    uint64_t p2 = 0;
};

// -1, 0, 1: numbers first, then the collation texts byte by byte.
int compareKeys(const SortKey& a, const SortKey& b);

// The parts of a record that a key is made of, before collation.
struct RawSortKey {
    int64_t n1 = 0;
    int64_t n2 = 0;
    std::string_view s1;
    std::string_view s2;
};

RawSortKey rawSortKey(const TInverterRecord& record, const SortSpec& spec);
SortKey makeSortKey(const RawSortKey& raw);
inline SortKey makeSortKey(const TInverterRecord& r, const SortSpec& s) {
    return makeSortKey(rawSortKey(r, s));
}

// The byte string whose plain comparison orders like strcoll in the current
// locale.
std::string collationKey(std::string_view text);

} // namespace vel
