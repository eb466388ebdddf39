/*
 * Owns the inverter records and keeps them reachable by serial number, in a list of all records
 * and in a list of visible ones. append() and remove() update the owning vector, the index and the
 * lists together, and a record's link remembers its slot in the owning vector. The lists and the
 * index hold plain pointers, so they must let go of a record before it is deleted. Sorting, row
 * lookup and change notes work on whichever list is shown.
 */
#include "inverter/inverter_table.h"

#include "base/options.h"
#include "inverter/inverter_record.h"

namespace vel {

InverterTable::InverterTable() = default;
InverterTable::~InverterTable() {
    clearRecords();
}

TInverterRecord& InverterTable::append(std::unique_ptr<TInverterRecord> record,
                                       bool visibleEvenIfHidden) {
    TInverterRecord& r = *record;
    TableLink& l = r.tableLink();
    l.table = this;
    l.ownerSlot = owned_.size();
    owned_.push_back(std::move(record));
    // The index keeps the first record of a serial, and a further one is just counted: two records
    // with one serial leave one entry and a count of 1.
    if (!bySerial_.emplace(r.serial(), &r).second)
        ++sharedSerials_;
    all_.append(r);
    if (!r.hidden || visibleEvenIfHidden)
        visible_.append(r);
    shownChanged();
    return r;
}

void InverterTable::remove(TInverterRecord& r) {
    all_.remove(r);
    visible_.remove(r);
    shownChanged();
    const uint32_t serial = r.serial();
    auto it = bySerial_.find(serial);
    const bool wasFound = it != bySerial_.end() && it->second == &r;
    if (wasFound)
        bySerial_.erase(it);
    else if (sharedSerials_ > 0)
        --sharedSerials_;

    // The last record moves into the gap, so nothing else shifts: removing slot 2 of 5 puts the
    // record of slot 4 there. That assignment already deletes r; when r is the last one,
    // pop_back() does. Nothing below may touch r, hence the copy of its serial.
    const std::size_t slot = r.tableLink().ownerSlot;
    if (slot + 1 != owned_.size()) {
        owned_[slot] = std::move(owned_.back());
        owned_[slot]->tableLink().ownerSlot = slot;
    }
    owned_.pop_back(); // deletes r

    // The count covers duplicates of any serial, so the scan may find none for this one and then
    // leaves the count alone.
    if (wasFound && sharedSerials_ > 0) {
        // Another record with the same serial number now comes first.
        for (TInverterRecord* other : all_.records()) {
            if (other->serial() == serial) {
                bySerial_.emplace(serial, other);
                --sharedSerials_;
                break;
            }
        }
    }
}

void InverterTable::clearRecords() {
    all_.clear();
    visible_.clear();
    shownChanged();
    bySerial_.clear();
    sharedSerials_ = 0;
    owned_.clear();
}

TInverterRecord* InverterTable::findRecord(uint32_t serial) const {
    auto it = bySerial_.find(serial);
    return it == bySerial_.end() ? nullptr : it->second;
}

TInverterRecord* InverterTable::recordAt(int32_t row) const {
    if (row < 0)
        return nullptr;
    return shown().at(std::size_t(row));
}

const std::vector<TInverterRecord*>& InverterTable::shownList() const {
    // The caller gets a reference to this cached vector, which a later call may refill; code that
    // changes the table while walking needs a copy, as visibleList() returns.
    if (!shownOrderValid_) {
        shownOrder_ = shown().records();
        shownOrderValid_ = true;
    }
    return shownOrder_;
}
std::size_t InverterTable::shownCount() const {
    return shown().size();
}
std::vector<TInverterRecord*> InverterTable::inverterList() const {
    return all_.records();
}
std::vector<TInverterRecord*> InverterTable::visibleList() const {
    return visible_.records();
}

bool InverterTable::inVisibleList(const TInverterRecord& r) const {
    return visible_.contains(r);
}

bool InverterTable::setHideMode(bool hide) {
    if (hide == hideMode_)
        return false;
    // The list that stops being shown keeps its current order as it is.
    shown().makePlain();
    hideMode_ = hide;
    shownChanged();
    return true;
}

RowSpan InverterTable::sortList() {
    const RowSpan moved =
        shown().sort(SortSpec::make(sortColumn_, sortReverse_, options().telemIP != 0));
    if (!moved.empty())
        shownChanged();
    return moved;
}

RowSpan InverterTable::sortByColumn(int32_t column, bool toggle) {
    // Choosing the same column again flips the direction, while a new column keeps the present
    // one: after a reversed column 3, column 5 is sorted in reverse too.
    if (column == sortColumn_ && toggle)
        sortReverse_ = !sortReverse_;
    sortColumn_ = column;
    return sortList();
}

bool InverterTable::applyHidden(TInverterRecord& r) {
    if (!visible_.contains(r) && !r.hidden) {
        visible_.append(r);
        shownChanged();
        // The record was appended at the end, so the order has to be restored; a removal, below,
        // leaves the others in order.
        sortList();
        return true;
    }
    if (visible_.contains(r) && r.hidden) {
        visible_.remove(r);
        shownChanged();
    }
    return false;
}

int32_t InverterTable::positionOf(const TInverterRecord& r) const {
    const int32_t row = shown().sortedPosition(r);
    return row >= 0 ? row : r.tableLink().storedPosition;
}

void InverterTable::noteChanged(TInverterRecord& r) {
    shown().noteChanged(r);
}

} // namespace vel
