/*
 * Builds the sort keys of the inverter list and compares them. SortSpec::make settles the column,
 * rawSortKey picks the record's numbers and texts for it, and makeSortKey turns the texts into
 * collation form with their eight-byte prefixes. compareKeys then needs neither the record nor the
 * locale. It does not apply the reverse flag; that is left to its caller.
 */
#include "inverter/sort_key.h"

#include <cstring>

#include "inverter/inverter_record.h"

namespace vel {

SortSpec SortSpec::make(int32_t sortColumn, bool sortReverse, bool telemIp) {
    SortSpec s;
    // The requested column is dropped and stays 0, so all address specs compare equal whatever
    // column was chosen before.
    if (telemIp) {
        s.byAddress = true;
        s.reverse = false;
        return s;
    }
    s.column = (sortColumn >= 0 && sortColumn <= 10) ? sortColumn : 0;
    s.reverse = sortReverse;
    return s;
}

namespace {

uint64_t prefix(const std::string& t) {
    uint64_t p = 0;
    // The first character lands in the highest byte, so comparing the numbers orders like
    // comparing the bytes: AB becomes 0x4142000000000000. The unsigned cast keeps bytes above 127
    // from being sign-extended.
    for (std::size_t i = 0; i < 8; ++i)
        p = p << 8 | (i < t.size() ? static_cast<unsigned char>(t[i]) : 0u);
    return p;
}

// Each number must be the prefix of the text passed with it, or the early decision would
// contradict the full comparison.
int compareText(uint64_t pa, const std::string& a, uint64_t pb, const std::string& b) {
    if (pa != pb)
        return pa < pb ? -1 : 1;
    if (a.size() <= 8 && b.size() <= 8) // the prefixes held all of both texts
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

int compareKeys(const SortKey& a, const SortKey& b) {
    if (a.n1 != b.n1)
        return a.n1 < b.n1 ? -1 : 1;
    // Only the lifetime column sets n2, so 12 kWh with 900 Wh sorts before 13 kWh with 0 Wh. For
    // the other columns both sides are zero here.
    if (a.n2 != b.n2)
        return a.n2 < b.n2 ? -1 : 1;
    if (const int c = compareText(a.p1, a.t1, b.p1, b.t1))
        return c;
    return compareText(a.p2, a.t2, b.p2, b.t2);
}

// The text views point into the record's list row, so the raw key must be used before that row is
// formatted again or the record goes away.
RawSortKey rawSortKey(const TInverterRecord& r, const SortSpec& spec) {
    RawSortKey k;
    const DisplayRow& row = r.listRow;
    const PacketHeader& h = r.header;
    if (spec.byAddress) {
        k.n1 = r.sourceIpNumber;
        k.s2 = row.serial;
        return k;
    }
    switch (spec.column) {
    case 1:
        k.s1 = row.name;
        return k;
    case 2:
        k.n1 = h.acPower;
        break;
    case 3: // voltage alone: equal voltages keep their order
        k.n1 = h.acVolt;
        return k;
    case 4:
        k.n1 = h.alarm;
        break;
    case 5:
        k.n1 = h.acFreq;
        break;
    case 6:
        k.n1 = h.lifeK;
        k.n2 = h.lifeW;
        break;
    case 7:
        k.n1 = r.tempC;
        break;
    case 8:
        k.n1 = h.up;
        break;
    case 9:
        k.s1 = row.reportTime;
        return k;
    case 10:
        k.s1 = row.firmware;
        return k;
    default:
        // As numbers: the serial texts of different inverter kinds differ
        // in width, and their texts would not sort by value.
        k.n1 = r.serial();
        return k;
    }
    k.s2 = row.serial; // numeric keys fall back to the serial text
    return k;
}

std::string collationKey(std::string_view text) {
    // strxfrm needs a terminated string, which a view does not promise.
    const std::string s(text);
    const std::size_t n = std::strxfrm(nullptr, s.c_str(), 0);
    std::string out(n, '\0');
    // The first call returned the length without the terminator, so n + 1 leaves room for it; it
    // falls on the string's own closing null.
    std::strxfrm(out.data(), s.c_str(), n + 1);
    return out;
}

SortKey makeSortKey(const RawSortKey& raw) {
    SortKey k;
    k.n1 = raw.n1;
    k.n2 = raw.n2;
    if (!raw.s1.empty())
        k.t1 = collationKey(raw.s1);
    if (!raw.s2.empty())
        k.t2 = collationKey(raw.s2);
    k.p1 = prefix(k.t1);
    k.p2 = prefix(k.t2);
    return k;
}

} // namespace vel
