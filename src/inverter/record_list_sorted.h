#pragma once
// The sorted form of a RecordList (see record_list.h for the order rules it
// keeps). Private to record_list.cpp and record_list_sorted.cpp.
//
// Records sit in an order-statistics tree by (key, stamp). Its jobs, in the
// order the methods come:
//   reading    - a record's row, the record at a row, the whole order;
//   the tree   - runs of equal keys, stamps that leave room between
//                neighbours, taking a record out and putting it in at a
//                given place within its run;
//   sorting    - a full stable merge sort (rebuild), or moving only the
//                records whose key changed or that were appended
//                (moveChanged), in three steps: note where each stood,
//                work out its place in the run of its new key, put it there.
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include "inverter/inverter_record.h"
#include "inverter/record_list.h"

namespace vel::sorted_list {

// Spacing of fresh stamps, so that records can be put between two neighbours
// many times before their run has to be renumbered.
inline constexpr int64_t kStampGap = int64_t(1) << 20;
inline constexpr int64_t kStampLowest = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kStampHighest = std::numeric_limits<int64_t>::max();

// A tree entry carries the key's numbers and text prefixes itself, so that
// walking the tree rarely has to read the record's memory.
struct Node {
    int64_t n1;
    int64_t n2;
    uint64_t p1;
    uint64_t p2;
    bool long1; // t1 is longer than its prefix
    bool long2;
    const SortKey* key;
    int64_t stamp;
    TInverterRecord* rec;
};

Node makeNode(const SortKey& k, int64_t stamp, TInverterRecord* rec);
// The keys alone: -1, 0 or 1.
int compareNodes(const Node& a, const Node& b);

// Keys in sort direction, then stamps ascending.
struct NodeLess {
    bool reverse = false;
    bool operator()(const Node& a, const Node& b) const {
        const int c = compareNodes(a, b);
        if (c != 0)
            return reverse ? c > 0 : c < 0;
        return a.stamp < b.stamp;
    }
};

using Tree = __gnu_pbds::tree<Node, __gnu_pbds::null_type, NodeLess, __gnu_pbds::rb_tree_tag,
                              __gnu_pbds::tree_order_statistics_node_update>;

// The record's key as the list holds it, taken anew from its texts.
void takeKey(TableLink& l, const RawSortKey& raw);

} // namespace vel::sorted_list

namespace vel {

struct RecordList::Sorted {
    using Node = sorted_list::Node;
    using Tree = sorted_list::Tree;

    SortSpec spec;
    Tree tree;
    bool flipped = false;                  // runs of equal keys read by descending stamp
    std::vector<TInverterRecord*> pending; // appended since the last sort
    std::vector<TInverterRecord*> dirty;   // may hold entries whose flag was cleared
    std::size_t tiedRecords = 0;           // records in runs of two or more

    explicit Sorted(const SortSpec& s);

    // ---- Reading ----------------------------------------------------------
    std::size_t size() const { return tree.size() + pending.size(); }
    int64_t position(const TInverterRecord& r) const;
    TInverterRecord* at(std::size_t row) const;
    std::vector<TInverterRecord*> order() const;

    // ---- The tree ---------------------------------------------------------
    Node nodeOf(const TInverterRecord& r) const;
    // Tree index range of the run of records whose key equals k.
    std::pair<int64_t, int64_t> run(const SortKey& k) const;
    // Whether runs of equal keys are counted (they matter only when every
    // sort turns them around).
    bool countsTies() const { return spec.reverse && !spec.byAddress; }
    void erase(TInverterRecord& r);
    int64_t stampAt(int64_t treeIndex) const;
    // Renumbers the run [lo, hi) with fresh gaps, keeping its order.
    void respace(int64_t lo, int64_t hi);
    // Puts r into the run of its key so that `rank` members precede it in
    // the run's current reading direction.
    void insertAtRank(TInverterRecord& r, int64_t rank);

    // ---- Sorting ----------------------------------------------------------
    // Full stable merge sort of `seq` (the list's current order) under s.
    void rebuild(std::vector<TInverterRecord*> seq, const SortSpec& s);

    struct Move {
        TInverterRecord* rec;
        int64_t oldRow;
        int64_t unchangedBefore = 0; // unchanged records before it in the old order
        int64_t rank = 0;            // place in the run of its new key
    };
    // Moves the changed and appended records to where the merge sort of the
    // current order puts them. Returns the rows touched.
    RowSpan moveChanged(std::vector<TInverterRecord*>& changed);
    // Step 1: where each moving record stands now, and how many unchanged
    // records come before it; the changed ones are taken out of the tree and
    // every moving record takes its new key.
    std::vector<Move> takeOut(std::vector<TInverterRecord*>& changed);
    // Step 2: each record's place in the run of its new key.
    void rankInNewRuns(std::vector<Move>& moves) const;
    // Step 3: every record into its place; the rows touched.
    RowSpan putBack(const std::vector<Move>& moves);
};

} // namespace vel
