#include "inverter/record_list.h"

#include <algorithm>
#include <limits>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include "inverter/inverter_record.h"
#include "inverter/merge_sort.h"

namespace vel {
namespace {

using Place = TableLink::Place;

// Spacing of fresh stamps, so that records can be put between two neighbours
// many times before their run has to be renumbered.
constexpr int64_t kStampGap = int64_t(1) << 20;
constexpr int64_t kStampLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kStampHighest = std::numeric_limits<int64_t>::max();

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

Node makeNode(const SortKey& k, int64_t stamp, TInverterRecord* rec) {
    return Node{k.n1, k.n2, k.p1, k.p2, k.t1.size() > 8, k.t2.size() > 8, &k, stamp, rec};
}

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

bool keyChanged(const TableLink& l, const RawSortKey& raw) {
    return raw.n1 != l.key.n1 || raw.n2 != l.key.n2 || raw.s1 != l.raw1 || raw.s2 != l.raw2;
}

void takeKey(TableLink& l, const RawSortKey& raw) {
    l.key = makeSortKey(raw);
    l.raw1.assign(raw.s1);
    l.raw2.assign(raw.s2);
    l.dirty = false;
}

} // namespace

void RowSpan::add(int64_t a, int64_t b) {
    const auto lo = static_cast<int32_t>(std::min(a, b));
    const auto hi = static_cast<int32_t>(std::max(a, b));
    if (empty()) {
        first = lo;
        last = hi;
    } else {
        first = std::min(first, lo);
        last = std::max(last, hi);
    }
}

RowSpan RowSpan::all(std::size_t size) {
    RowSpan s;
    if (size > 0)
        s.add(0, int64_t(size) - 1);
    return s;
}

struct RecordList::Sorted {
    SortSpec spec;
    Tree tree;
    bool flipped = false;                  // runs of equal keys read by descending stamp
    std::vector<TInverterRecord*> pending; // appended since the last sort
    std::vector<TInverterRecord*> dirty;   // may hold entries whose flag was cleared
    std::size_t tiedRecords = 0;           // records in runs of two or more

    explicit Sorted(const SortSpec& s) : spec(s), tree(NodeLess{s.reverse && !s.byAddress}) {}

    std::size_t size() const { return tree.size() + pending.size(); }

    Node nodeOf(const TInverterRecord& r) const {
        const TableLink& l = r.tableLink();
        return makeNode(l.key, l.stamp, const_cast<TInverterRecord*>(&r));
    }

    // Tree index range of the run of records whose key equals k.
    std::pair<int64_t, int64_t> run(const SortKey& k) const {
        return {int64_t(tree.order_of_key(makeNode(k, kStampLowest, nullptr))),
                int64_t(tree.order_of_key(makeNode(k, kStampHighest, nullptr)))};
    }

    // Whether runs of equal keys are counted (they matter only when every
    // sort turns them around).
    bool countsTies() const { return spec.reverse && !spec.byAddress; }

    int64_t position(const TInverterRecord& r) const {
        const auto t = int64_t(tree.order_of_key(nodeOf(r)));
        if (!flipped)
            return t;
        const auto [lo, hi] = run(r.tableLink().key);
        return lo + hi - 1 - t;
    }

    TInverterRecord* at(std::size_t row) const {
        if (row >= tree.size())
            return row < size() ? pending[row - tree.size()] : nullptr;
        auto it = tree.find_by_order(row);
        if (!flipped)
            return it->rec;
        const auto [lo, hi] = run(*it->key);
        return tree.find_by_order(std::size_t(lo + hi - 1 - int64_t(row)))->rec;
    }

    std::vector<TInverterRecord*> order() const {
        std::vector<TInverterRecord*> out;
        out.reserve(size());
        std::size_t runStart = 0;
        const SortKey* runKey = nullptr;
        for (const Node& n : tree) {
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

    void erase(TInverterRecord& r) {
        TableLink& l = r.tableLink();
        if (countsTies()) {
            const auto [lo, hi] = run(l.key);
            const int64_t m = hi - lo;
            tiedRecords -= m == 2 ? 2 : (m > 2 ? 1 : 0);
        }
        tree.erase(nodeOf(r));
        l.place = Place::Outside;
    }

    int64_t stampAt(int64_t treeIndex) const {
        return tree.find_by_order(std::size_t(treeIndex))->stamp;
    }

    // Renumbers the run [lo, hi) with fresh gaps, keeping its order.
    void respace(int64_t lo, int64_t hi) {
        std::vector<TInverterRecord*> members;
        for (int64_t i = lo; i < hi; ++i)
            members.push_back(tree.find_by_order(std::size_t(i))->rec);
        for (TInverterRecord* r : members)
            tree.erase(nodeOf(*r));
        int64_t stamp = 0;
        for (TInverterRecord* r : members) {
            r->tableLink().stamp = stamp;
            tree.insert(nodeOf(*r));
            stamp += kStampGap;
        }
    }

    // Puts r into the run of its key so that `rank` members precede it in
    // the run's current reading direction.
    void insertAtRank(TInverterRecord& r, int64_t rank) {
        TableLink& l = r.tableLink();
        auto [lo, hi] = run(l.key);
        const int64_t m = hi - lo;
        const int64_t a = flipped ? m - rank : rank; // index by ascending stamp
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

    // Full stable merge sort of `seq` (the list's current order) under spec.
    void rebuild(std::vector<TInverterRecord*> seq, const SortSpec& s) {
        spec = s;
        for (TInverterRecord* r : seq)
            takeKey(r->tableLink(), rawSortKey(*r, spec));
        const bool reverse = spec.reverse && !spec.byAddress;
        stableMergeSort(seq, [reverse](const TInverterRecord* a, const TInverterRecord* b) {
            const bool less = compareKeys(a->tableLink().key, b->tableLink().key) < 0;
            return reverse ? !less : less;
        });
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
            const bool sameAsPrevious =
                i > 0 && compareKeys(seq[i - 1]->tableLink().key, l.key) == 0;
            runLength = sameAsPrevious ? runLength + 1 : 1;
            if (countsTies())
                tiedRecords += runLength == 2 ? 2 : (runLength > 2 ? 1 : 0);
        }
    }

    struct Move {
        TInverterRecord* rec;
        int64_t oldRow;
        int64_t unchangedBefore = 0; // unchanged records before it in the old order
        int64_t rank = 0;            // place in the run of its new key
    };

    // Moves the changed and appended records to where the merge sort of the
    // current order puts them. Returns the rows touched.
    RowSpan moveChanged(std::vector<TInverterRecord*>& changed) {
        const auto treeSize = int64_t(tree.size());
        std::vector<Move> moves;
        moves.reserve(changed.size() + pending.size());
        for (TInverterRecord* r : changed)
            moves.push_back({r, position(*r)});
        std::sort(moves.begin(), moves.end(),
                  [](const Move& a, const Move& b) { return a.oldRow < b.oldRow; });
        for (std::size_t i = 0; i < pending.size(); ++i)
            moves.push_back({pending[i], treeSize + int64_t(i)});
        for (std::size_t j = 0; j < moves.size(); ++j)
            moves[j].unchangedBefore = moves[j].oldRow - int64_t(j);

        for (TInverterRecord* r : changed)
            erase(*r);
        for (Move& m : moves)
            takeKey(m.rec->tableLink(), rawSortKey(*m.rec, spec));

        // Among the unchanged records of its new run, a moved record follows
        // those that came before it in the old order.
        for (Move& m : moves) {
            const auto [lo, hi] = run(m.rec->tableLink().key);
            m.rank = std::clamp(m.unchangedBefore - lo, int64_t(0), hi - lo);
        }
        // Among moved records of the same new run, the old order decides too.
        std::vector<std::size_t> byKey(moves.size());
        for (std::size_t i = 0; i < byKey.size(); ++i)
            byKey[i] = i;
        std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) {
            return compareKeys(moves[a].rec->tableLink().key, moves[b].rec->tableLink().key) < 0;
        });
        for (std::size_t i = 1, same = 0; i < byKey.size(); ++i) {
            const bool equal = compareKeys(moves[byKey[i - 1]].rec->tableLink().key,
                                           moves[byKey[i]].rec->tableLink().key) == 0;
            same = equal ? same + 1 : 0;
            moves[byKey[i]].rank += int64_t(same);
        }

        for (Move& m : moves)
            insertAtRank(*m.rec, m.rank);
        pending.clear();

        RowSpan span;
        for (const Move& m : moves)
            span.add(m.oldRow, position(*m.rec));
        return span;
    }
};

RecordList::RecordList(bool visible) : visible_(visible) {}
RecordList::~RecordList() = default;

bool& RecordList::member(TInverterRecord& r) const {
    return visible_ ? r.tableLink().inVisible : r.tableLink().inAll;
}

std::size_t RecordList::size() const {
    return sorted_ ? sorted_->size() : plain_.size();
}

bool RecordList::contains(const TInverterRecord& r) const {
    return visible_ ? r.tableLink().inVisible : r.tableLink().inAll;
}

void RecordList::append(TInverterRecord& r) {
    member(r) = true;
    if (sorted_) {
        sorted_->pending.push_back(&r);
        r.tableLink().place = Place::Pending;
    } else {
        plain_.push_back(&r);
    }
}

void RecordList::remove(TInverterRecord& r) {
    if (!contains(r))
        return;
    member(r) = false;
    TableLink& l = r.tableLink();
    if (!sorted_) {
        plain_.erase(std::find(plain_.begin(), plain_.end(), &r));
        return;
    }
    if (l.place == Place::Tree) {
        l.storedPosition = static_cast<int32_t>(sorted_->position(r));
        sorted_->erase(r);
        auto& d = sorted_->dirty;
        d.erase(std::remove(d.begin(), d.end(), &r), d.end());
        l.dirty = false;
    } else if (l.place == Place::Pending) {
        auto& p = sorted_->pending;
        p.erase(std::find(p.begin(), p.end(), &r));
        l.place = Place::Outside;
    }
}

void RecordList::clear() {
    for (TInverterRecord* r : records()) {
        member(*r) = false;
        if (sorted_) {
            r->tableLink().place = Place::Outside;
            r->tableLink().dirty = false;
        }
    }
    plain_.clear();
    sorted_.reset();
}

std::vector<TInverterRecord*> RecordList::records() const {
    return sorted_ ? sorted_->order() : plain_;
}

TInverterRecord* RecordList::at(std::size_t row) const {
    if (sorted_)
        return sorted_->at(row);
    return row < plain_.size() ? plain_[row] : nullptr;
}

int32_t RecordList::sortedPosition(const TInverterRecord& r) const {
    if (!sorted_ || !contains(r) || r.tableLink().place != Place::Tree)
        return -1;
    return static_cast<int32_t>(sorted_->position(r));
}

RowSpan RecordList::sort(const SortSpec& spec) {
    if (!sorted_) {
        sorted_ = std::make_unique<Sorted>(spec);
        sorted_->rebuild(std::move(plain_), spec);
        plain_.clear();
        return RowSpan::all(size());
    }
    Sorted& s = *sorted_;
    std::vector<TInverterRecord*> changed;
    for (TInverterRecord* r : s.dirty) {
        if (r->tableLink().dirty) { // the flag also drops repeated entries
            changed.push_back(r);
            r->tableLink().dirty = false;
        }
    }
    s.dirty.clear();
    const std::size_t moving = changed.size() + s.pending.size();
    if (!(spec == s.spec) || (moving > kIncrementalLimit && moving * 8 > s.size())) {
        s.rebuild(s.order(), spec);
        return RowSpan::all(size());
    }
    RowSpan span;
    if (moving > 0)
        span = s.moveChanged(changed);
    if (spec.reverse && !spec.byAddress) {
        s.flipped = !s.flipped;
        if (s.tiedRecords > 0)
            span = RowSpan::all(size());
    }
    return span;
}

void RecordList::makePlain() {
    if (!sorted_)
        return;
    std::vector<TInverterRecord*> seq = sorted_->order();
    for (std::size_t i = 0; i < seq.size(); ++i) {
        TableLink& l = seq[i]->tableLink();
        if (l.place == Place::Tree)
            l.storedPosition = static_cast<int32_t>(i);
        l.place = Place::Outside;
        l.dirty = false;
    }
    sorted_.reset();
    plain_ = std::move(seq);
}

void RecordList::noteChanged(TInverterRecord& r) {
    TableLink& l = r.tableLink();
    if (!sorted_ || !contains(r) || l.place != Place::Tree)
        return;
    const bool changed = keyChanged(l, rawSortKey(r, sorted_->spec));
    if (changed && !l.dirty)
        sorted_->dirty.push_back(&r);
    l.dirty = changed;
}

} // namespace vel
