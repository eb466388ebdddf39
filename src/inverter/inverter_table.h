#pragma once
// The table of inverter records the PAN server owns: `inverterList` holds
// (and owns) every record, `visibleList` the records not hidden. The window
// shows one of them, chosen by the hide mode; sorting, rows and positions
// always refer to that shown list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "inverter/record_list.h"

namespace vel {

class TInverterRecord;

class InverterTable {
  public:
    InverterTable();
    ~InverterTable();
    InverterTable(const InverterTable&) = delete;
    InverterTable& operator=(const InverterTable&) = delete;

    // Creation numbers for new records (the scratch record counts too).
    uint32_t nextRecordIndex() { return ++created_; }

    // Appends to inverterList and, unless hidden, to visibleList. The list
    // is not re-sorted: the caller calls sortList when its record is ready.
    TInverterRecord& append(std::unique_ptr<TInverterRecord> record,
                            bool visibleEvenIfHidden = false);
    // Takes the record out of both lists and deletes it.
    void remove(TInverterRecord& record);
    // Deletes every record.
    void clearRecords();

    // The first record of inverterList with this serial number.
    TInverterRecord* findRecord(uint32_t serial) const;
    // The record at this row of the shown list; none for -1 or past the end.
    TInverterRecord* recordAt(int32_t row) const;

    // Valid until the table next changes: walk it, do not keep it.
    const std::vector<TInverterRecord*>& shownList() const;
    std::size_t shownCount() const;
    std::vector<TInverterRecord*> inverterList() const;
    std::vector<TInverterRecord*> visibleList() const;
    std::size_t inverterCount() const { return all_.size(); }
    std::size_t visibleCount() const { return visible_.size(); }
    bool inVisibleList(const TInverterRecord& record) const;

    bool hideMode() const { return hideMode_; }
    // False when the mode is already set.
    bool setHideMode(bool hide);

    int32_t sortColumn() const { return sortColumn_; }
    bool sortReverse() const { return sortReverse_; }
    // Sorts the shown list by the sort state (or, with the Telem_IP option,
    // by source address); returns the rows whose record may have changed.
    RowSpan sortList();
    // A click on column `column`: the same column with `toggle` reverses
    // the direction; then sortList.
    RowSpan sortByColumn(int32_t column, bool toggle);

    // The table side of hiding a record whose `hidden` flag was just set:
    // an unhidden record missing from visibleList is appended and the list
    // re-sorted (returns true); a hidden one is taken out of visibleList.
    bool applyHidden(TInverterRecord& record);

    // Row of the record in the shown list (its last row when not in it).
    int32_t positionOf(const TInverterRecord& record) const;
    // Called by records whenever their values or texts were refreshed.
    void noteChanged(TInverterRecord& record);

  private:
    RecordList& shown() { return hideMode_ ? visible_ : all_; }
    const RecordList& shown() const { return hideMode_ ? visible_ : all_; }
    void shownChanged() { shownOrderValid_ = false; }

    std::vector<std::unique_ptr<TInverterRecord>> owned_;
    std::unordered_map<uint32_t, TInverterRecord*> bySerial_;
    std::size_t sharedSerials_ = 0; // records appended while their serial was taken
    RecordList all_{false};
    RecordList visible_{true};
    bool hideMode_ = false;
    int32_t sortColumn_ = 0;
    bool sortReverse_ = true;
    uint32_t created_ = 0;
    // The shown list in order, as last walked: the once-a-second pass walks
    // it twice, and a walk of the sorted tree of thousands of records costs
    // more than the pass's own work on them. Any change of membership or
    // order drops it.
    mutable std::vector<TInverterRecord*> shownOrder_;
    mutable bool shownOrderValid_ = false;
};

} // namespace vel
