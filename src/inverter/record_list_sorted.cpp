// The sorted form of a record list: reading rows, keeping the tree, and
// sorting (from scratch, or by moving only what changed).
#include "inverter/record_list_sorted.h"

#include <algorithm>

#include "inverter/merge_sort.h"

namespace vel {

namespace sorted_list {

// The node keeps a pointer to k, so a key must not be rewritten while its node can still be
// compared in the tree.
Node makeNode(const SortKey& k, int64_t stamp, TInverterRecord* rec) {
    return Node{k.n1, k.n2, k.p1, k.p2, k.t1.size() > 8, k.t2.size() > 8, &k, stamp, rec};
}

// Equal prefixes settle a text only when neither is longer than eight characters; otherwise the
// full texts decide. The result has to agree with compareKeys, by which order() and rebuild find
// the runs.
int compareNodes(const Node& a, const Node& b) {
    if (a.n1 != b.n1)
        return a.n1 < b.n1 ? -1 : 1;
    if (a.n2 != b.n2)
        return a.n2 < b.n2 ? -1 : 1;
    if (a.p1 != b.p1)
        return a.p1 < b.p1 ? -1 : 1;
    if (a.long1 || b.long1) {
        if (const int c = a.key->t1.compare(b.key->t1))
            return c < 0 ? -1 : 1;
    }
    if (a.p2 != b.p2)
        return a.p2 < b.p2 ? -1 : 1;
    if (a.long2 || b.long2) {
        if (const int c = a.key->t2.compare(b.key->t2))
            return c < 0 ? -1 : 1;
    }
    return 0;
}

void takeKey(TableLink& l, const RawSortKey& raw) {
    l.key = makeSortKey(raw);
    l.raw1.assign(raw.s1);
    l.raw2.assign(raw.s2);
    l.dirty = false;
}

} // namespace sorted_list

using Place = TableLink::Place;
using namespace sorted_list;

RecordList::Sorted::Sorted(const SortSpec& s)
    : spec(s), tree(NodeLess{s.reverse && !s.byAddress}) {}

// ---- Reading --------------------------------------------------------------

int64_t RecordList::Sorted::position(const TInverterRecord& r) const {
    const auto t = int64_t(tree.order_of_key(nodeOf(r)));
    if (!flipped)
        return t;
    // Reading a run backwards mirrors the index inside it: with lo 4 and hi 7, tree index 4
    // becomes row 6 and index 5 stays 5. at() uses the same formula, which is its own inverse.
    const auto [lo, hi] = run(r.tableLink().key);
    return lo + hi - 1 - t;
}

TInverterRecord* RecordList::Sorted::at(std::size_t row) const {
    if (row >= tree.size())
        return row < size() ? pending[row - tree.size()] : nullptr;
    auto it = tree.find_by_order(row);
    if (!flipped)
        return it->rec;
    const auto [lo, hi] = run(*it->key);
    return tree.find_by_order(std::size_t(lo + hi - 1 - int64_t(row)))->rec;
}

std::vector<TInverterRecord*> RecordList::Sorted::order() const {
    std::vector<TInverterRecord*> out;
    out.reserve(size());
    std::size_t runStart = 0;
    const SortKey* runKey = nullptr;
    for (const Node& n : tree) {
        // A change of key ends a run. The last run has no successor to end it, so it is turned
        // around after the loop.
        if (runKey && compareKeys(*runKey, *n.key) != 0) {
            if (flipped)
                std::reverse(out.begin() + long(runStart), out.end());
            runStart = out.size();
        }
        runKey = n.key;
        out.push_back(n.rec);
    }
    if (flipped)
        std::reverse(out.begin() + long(runStart), out.end());
    out.insert(out.end(), pending.begin(), pending.end());
    return out;
}

// ---- The tree -------------------------------------------------------------

RecordList::Sorted::Node RecordList::Sorted::nodeOf(const TInverterRecord& r) const {
    const TableLink& l = r.tableLink();
    return makeNode(l.key, l.stamp, const_cast<TInverterRecord*>(&r));
}

// The two searches bracket the stamps of the key. For a key not in the tree lo equals hi, the
// index where it would go.
std::pair<int64_t, int64_t> RecordList::Sorted::run(const SortKey& k) const {
    return {int64_t(tree.order_of_key(makeNode(k, kStampLowest, nullptr))),
            int64_t(tree.order_of_key(makeNode(k, kStampHighest, nullptr)))};
}

void RecordList::Sorted::erase(TInverterRecord& r) {
    TableLink& l = r.tableLink();
    // Counted before the erase, so m includes r. Leaving a run of two unties both records and
    // takes off 2; leaving a run of five takes off 1.
    if (countsTies()) {
        const auto [lo, hi] = run(l.key);
        const int64_t m = hi - lo;
        tiedRecords -= m == 2 ? 2 : (m > 2 ? 1 : 0);
    }
    tree.erase(nodeOf(r));
    l.place = Place::Outside;
}

int64_t RecordList::Sorted::stampAt(int64_t treeIndex) const {
    return tree.find_by_order(std::size_t(treeIndex))->stamp;
}

void RecordList::Sorted::respace(int64_t lo, int64_t hi) {
    std::vector<TInverterRecord*> members;
    for (int64_t i = lo; i < hi; ++i)
        members.push_back(tree.find_by_order(std::size_t(i))->rec);
    // All members leave before one gets a new stamp, because that stamp could equal the old one of
    // a member still in the tree, which holds no duplicates.
    for (TInverterRecord* r : members)
        tree.erase(nodeOf(*r));
    int64_t stamp = 0;
    for (TInverterRecord* r : members) {
        r->tableLink().stamp = stamp;
        tree.insert(nodeOf(*r));
        stamp += kStampGap;
    }
}

void RecordList::Sorted::insertAtRank(TInverterRecord& r, int64_t rank) {
    TableLink& l = r.tableLink();
    auto [lo, hi] = run(l.key);
    const int64_t m = hi - lo;
    // When flipped, rank 1 in a run of 5 becomes index 4: four stamps lie below the new one, and
    // the single larger stamp is read first.
    const int64_t a = flipped ? m - rank : rank; // index by ascending stamp
    // A gap of 1 has no whole number inside it. A fresh gap halves with each insertion beside the
    // same neighbour, so 20 of them bring it down to 1. respace keeps the run's size and place, so
    // lo and hi still hold.
    if (a > 0 && a < m && stampAt(lo + a) - stampAt(lo + a - 1) < 2)
        respace(lo, hi);
    if (m == 0)
        l.stamp = 0;
    else if (a == 0)
        l.stamp = stampAt(lo) - kStampGap;
    else if (a == m)
        l.stamp = stampAt(lo + m - 1) + kStampGap;
    else {
        const int64_t below = stampAt(lo + a - 1);
        l.stamp = below + (stampAt(lo + a) - below) / 2;
    }
    tree.insert(nodeOf(r));
    l.place = Place::Tree;
    if (countsTies())
        tiedRecords += m == 1 ? 2 : (m >= 2 ? 1 : 0);
}

// ---- Sorting --------------------------------------------------------------

void RecordList::Sorted::rebuild(std::vector<TInverterRecord*> seq, const SortSpec& s) {
    spec = s;
    for (TInverterRecord* r : seq)
        takeKey(r->tableLink(), rawSortKey(*r, spec));
    const bool reverse = spec.reverse && !spec.byAddress;
    // Reversed, this is true both ways round for equal keys, which std::stable_sort does not
    // allow, so that function cannot stand in here.
    stableMergeSort(seq, [reverse](const TInverterRecord* a, const TInverterRecord* b) {
        const bool less = compareKeys(a->tableLink().key, b->tableLink().key) < 0;
        return reverse ? !less : less;
    });
    // The sort direction sits in the tree's comparator, so a new direction needs a new tree. The
    // old one must not be searched any more, as the keys its nodes point to were rewritten above.
    Tree fresh(NodeLess{reverse});
    tree.swap(fresh);
    flipped = false;
    pending.clear();
    dirty.clear();
    tiedRecords = 0;
    int64_t stamp = 0;
    std::size_t runLength = 0;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        TableLink& l = seq[i]->tableLink();
        l.stamp = stamp;
        l.place = Place::Tree;
        stamp += kStampGap;
        tree.insert(nodeOf(*seq[i]));
        const bool sameAsPrevious = i > 0 && compareKeys(seq[i - 1]->tableLink().key, l.key) == 0;
        runLength = sameAsPrevious ? runLength + 1 : 1;
        // A run of three adds 0, then 2, then 1.
        if (countsTies())
            tiedRecords += runLength == 2 ? 2 : (runLength > 2 ? 1 : 0);
    }
}

RowSpan RecordList::Sorted::moveChanged(std::vector<TInverterRecord*>& changed) {
    std::vector<Move> moves = takeOut(changed);
    rankInNewRuns(moves);
    return putBack(moves);
}

std::vector<RecordList::Sorted::Move>
RecordList::Sorted::takeOut(std::vector<TInverterRecord*>& changed) {
    const auto treeSize = int64_t(tree.size());
    std::vector<Move> moves;
    moves.reserve(changed.size() + pending.size());
    // All rows are read before the first erase, since each erase can shift the rows of the others.
    for (TInverterRecord* r : changed)
        moves.push_back({r, position(*r)});
    std::sort(moves.begin(), moves.end(),
              [](const Move& a, const Move& b) { return a.oldRow < b.oldRow; });
    // Appended records stand after the tree, in the order they came.
    for (std::size_t i = 0; i < pending.size(); ++i)
        moves.push_back({pending[i], treeSize + int64_t(i)});
    // Entry j has j moving records before it; the rest are unchanged. Moving rows 3, 7 and 10 give
    // 3, 6 and 8.
    for (std::size_t j = 0; j < moves.size(); ++j)
        moves[j].unchangedBefore = moves[j].oldRow - int64_t(j);

    // Erasing must come before takeKey, because the tree finds a node by the key and stamp it was
    // inserted with.
    for (TInverterRecord* r : changed)
        erase(*r);
    for (Move& m : moves)
        takeKey(m.rec->tableLink(), rawSortKey(*m.rec, spec));
    return moves;
}

void RecordList::Sorted::rankInNewRuns(std::vector<Move>& moves) const {
    // Among the unchanged records of its new run, a moved record follows
    // those that came before it in the old order.
    for (Move& m : moves) {
        // The tree holds only unchanged records now. For a run with lo 5 and hi 9, an
        // unchangedBefore of 3 gives rank 0, 7 gives 2 and 12 gives 4.
        const auto [lo, hi] = run(m.rec->tableLink().key);
        m.rank = std::clamp(m.unchangedBefore - lo, int64_t(0), hi - lo);
    }
    // Among moved records of the same new run, the old order decides too.
    std::vector<std::size_t> byKey(moves.size());
    for (std::size_t i = 0; i < byKey.size(); ++i)
        byKey[i] = i;
    const auto keyOf = [&](std::size_t i) -> const SortKey& {
        return moves[i].rec->tableLink().key;
    };
    std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) {
        return compareKeys(keyOf(a), keyOf(b)) < 0;
    });
    for (std::size_t i = 1, same = 0; i < byKey.size(); ++i) {
        // Two moved records with one key and rank 2 end up with 2 and 3. This counts on putBack
        // inserting in old order, so the earlier one is already in the run.
        same = compareKeys(keyOf(byKey[i - 1]), keyOf(byKey[i])) == 0 ? same + 1 : 0;
        moves[byKey[i]].rank += int64_t(same);
    }
}

RowSpan RecordList::Sorted::putBack(const std::vector<Move>& moves) {
    for (const Move& m : moves)
        insertAtRank(*m.rec, m.rank);
    pending.clear();
    RowSpan span;
    // New rows are read only after the last insertion, since a later one can shift those before
    // it.
    for (const Move& m : moves)
        span.add(m.oldRow, position(*m.rec));
    return span;
}

} // namespace vel
