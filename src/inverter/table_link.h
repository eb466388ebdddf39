#pragma once
// Bookkeeping the inverter table keeps inside each record it holds, so that
// finding a record's place in the sorted list needs no search by pointer.
// Only the table and its lists touch it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inverter/sort_key.h"

namespace vel {

class InverterTable;

struct TableLink {
    enum class Place : uint8_t { Outside, Tree, Pending };

    InverterTable* table = nullptr;
    std::size_t ownerSlot = 0; // index in the table's owning vector
    bool inAll = false;        // in inverterList
    bool inVisible = false;    // in visibleList

    // Place in the sorted (shown) list.
    Place place = Place::Outside;
    bool dirty = false; // the record's key differs from the one the list holds
    int64_t stamp = 0;  // order among records of equal key
    SortKey key;        // the key the sorted list holds for the record
    std::string raw1;   // the slot texts that key was made from
    std::string raw2;

    // Row after the last sort that placed the record, for records that are
    // not in the sorted list now (and for records of no table: 0).
    int32_t storedPosition = 0;
};

} // namespace vel
