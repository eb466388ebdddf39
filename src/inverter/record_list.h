#pragma once
// One of the inverter table's two record lists, in list order.
//
// A list starts plain (a vector in insertion order). The first sort turns it
// into a sorted list that is kept up to date record by record, because the
// table is re-sorted after every telemetry packet and a full sort of ten
// thousand records per packet would cost milliseconds.
//
// Order rules it keeps. The list order is that of a stable merge sort whose
// merge takes the right-hand element first only when it is "before" the
// left-hand one. Forward, equal keys therefore keep their current order.
// Reversed, "before" is the negated comparison, so equal keys count as
// before one another and every sort turns each run of equal keys around. The
// sorted list holds records in an order-statistics tree by (key, stamp): keys
// in sort direction, and within a run of equal keys by stamp, ascending or
// descending after one shared orientation bit. Turning every run around is
// then a flip of that bit. A record whose key changed (or that was appended)
// is taken out and put back into the run of its new key after the records
// that preceded it in the list before the sort, which is where the merge sort
// puts it. Many changes at once fall back to a full merge sort.
//
// Only one list of a table may be in sorted form at a time (the shown one):
// the per-record bookkeeping has room for one sorted place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "inverter/sort_key.h"

namespace vel {

class TInverterRecord;

// Rows of the shown list whose record may have changed in a sort.
struct RowSpan {
    int32_t first = -1;
    int32_t last = -1;

    bool empty() const { return first < 0; }
    void add(int64_t a, int64_t b);
    static RowSpan all(std::size_t size);
};

class RecordList {
  public:
    // `visible` chooses which membership flag of a record this list keeps.
    explicit RecordList(bool visible);
    ~RecordList();
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    std::size_t size() const;
    bool contains(const TInverterRecord& r) const;
    bool isSorted() const { return sorted_ != nullptr; }

    void append(TInverterRecord& r);
    // Takes the record out; it keeps its last row as its stored position.
    void remove(TInverterRecord& r);
    // Empties the list and returns it to plain form.
    void clear();

    std::vector<TInverterRecord*> records() const;
    TInverterRecord* at(std::size_t row) const;
    // Row of a record held in the sorted tree, else -1.
    int32_t sortedPosition(const TInverterRecord& r) const;

    // Sorts the list; returns the rows whose record may have changed.
    RowSpan sort(const SortSpec& spec);
    // Back to plain form in the current order, each record keeping its row.
    void makePlain();
    // A record's sort-relevant texts or values may have changed.
    void noteChanged(TInverterRecord& r);

    // Above this many changed records (and above an eighth of the list) a
    // sort starts from scratch instead of moving records one by one.
    static constexpr std::size_t kIncrementalLimit = 16;

  private:
    struct Sorted;

    bool& member(TInverterRecord& r) const;

    const bool visible_;
    std::vector<TInverterRecord*> plain_;
    std::unique_ptr<Sorted> sorted_;
};

} // namespace vel
