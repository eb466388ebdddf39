/*
 * Keeps record pointers in a plain vector until the first sort, then in a tree with two side
 * lists: pending for appended records, dirty for those whose key changed. Membership and place are
 * stored in each record's TableLink, so the list and those fields have to change together. append
 * and noteChanged only queue work; the next sort either moves the queued records or rebuilds the
 * tree. makePlain and clear lead back to the vector.
 */
#include "inverter/record_list.h"

#include <algorithm>

#include "inverter/inverter_record.h"
#include "inverter/record_list_sorted.h"

namespace vel {
namespace {

using Place = TableLink::Place;

// Compares with the raw texts that takeKey stored beside the key, so testing a record needs no new
// SortKey.
bool keyChanged(const TableLink& l, const RawSortKey& raw) {
    return raw.n1 != l.key.n1 || raw.n2 != l.key.n2 || raw.s1 != l.raw1 || raw.s2 != l.raw2;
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
        // The membership flag tested above vouches that find succeeds; erasing end() would be
        // undefined.
        plain_.erase(std::find(plain_.begin(), plain_.end(), &r));
        return;
    }
    if (l.place == Place::Tree) {
        // The row must be read while the record is still in the tree, since position counts the
        // entries before it.
        l.storedPosition = static_cast<int32_t>(sorted_->position(r));
        sorted_->erase(r);
        auto& d = sorted_->dirty;
        // noteChanged can queue a record twice, so all its entries go, not just the first.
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
    // Twenty records moving in a list of 200 go one by one (160 is not above 200), thirty cause a
    // rebuild (240 is). A new spec rebuilds at any count, because the keys are read by it.
    if (!(spec == s.spec) || (moving > kIncrementalLimit && moving * 8 > s.size())) {
        s.rebuild(s.order(), spec);
        return RowSpan::all(size());
    }
    RowSpan span;
    if (moving > 0)
        span = s.moveChanged(changed);
    // The flip comes after the moves, whose ranks and rows are counted in the old reading
    // direction. With no tied records it changes no row, so the span of the moves stands.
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
    // A value that changes and returns before the next sort lowers the flag but leaves its entry
    // queued, and sort skips it. Pending records need no check, as the next sort reads their key
    // anew.
    const bool changed = keyChanged(l, rawSortKey(r, sorted_->spec));
    if (changed && !l.dirty)
        sorted_->dirty.push_back(&r);
    l.dirty = changed;
}

} // namespace vel
