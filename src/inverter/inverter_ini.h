#pragma once
// Inverters.ini: per-inverter settings that survive a restart (name, hidden
// flag, telemetry-log flag, upper MAC and the day's energy), in 1,000 fixed
// slots "Inverter01" .. "Inverter1000" of eight keys each. A site with more
// inverters than that gets further slots "Inverter1001" onward, in the same
// form, only once the fixed ones are all taken (a file of 1,000 slots stays
// as it always was). The file is read once at start-up; records are stored
// into the slots in memory as they change, and the whole file is written by
// "Save settings" and at exit.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/inifile.h"

namespace vel {

class TInverterRecord;

// One slot. The text fields are the buffers the settings engine reads into.
struct TInverterIniEntry {
    char section[64] = {};
    uint32_t serial = 0; // 0: free slot
    char name[64] = {};
    int32_t hide = 0;
    int32_t telem = 0;
    uint32_t umac = 0;
    int32_t date = 0; // Julian day `acw` belongs to
    uint8_t dcw = 0;  // never set; written as 0 and never read back
    int32_t acw = 0;  // AC energy of day `date`, whole Wh
};

class TInverterIniManager {
  public:
    static constexpr int kCapacity = 1000; // the fixed slots, always written
    static constexpr int kItemsPerEntry = 8;
    // Slots beyond the fixed ones are added up to this many in all; a file
    // naming a higher section cannot make the program allocate without end.
    static constexpr int kMaxSlots = 100000;

    TInverterIniManager();
    TInverterIniManager(const TInverterIniManager&) = delete;
    TInverterIniManager& operator=(const TInverterIniManager&) = delete;

    // 0 when the file was read, 2 when it could not be (slots then stay as
    // they were: empty at start-up).
    int read1(const std::string& path);
    // Why the last read1 failed (errno value; ENOENT: no file yet), 0 after
    // a read.
    int readError() const { return ini_.loadError(); }
    const std::string& readErrorText() const { return ini_.loadErrorText(); }
    // The engine's result: 0 written, 1 failed (the old file is then kept).
    int write(const std::string& path);
    // The same, skipped when nothing changed since the last write.
    int writeIfChanged(const std::string& path, bool& written);

    // First slot holding this serial number, or -1. Serial 0 finds the first
    // free slot.
    int find(uint32_t serial) const;
    // First free slot, or -1 when every slot there is now is taken.
    int findFree() const;
    // Slots there are now: kCapacity, or more once further ones were added.
    int slotCount() const { return static_cast<int>(entries_.size()); }
    // Stores the record's settings and today's energy into a slot.
    void store(int slot, TInverterRecord& record) { store(slot, record, today()); }
    // The same with today's day number already known (once per pass, not
    // once per record).
    void store(int slot, TInverterRecord& record, int32_t day);
    // Frees every slot: serial, name, telemetry flag and upper MAC back to
    // zero (hide, date and energy keep their values).
    void clear();

    const TInverterIniEntry& entry(int slot) const { return entries_[std::size_t(slot)]; }

    // The record's slot (found by serial, else the first free one, else a
    // new one past the fixed slots) receives its settings; nothing is stored
    // only when kMaxSlots are taken.
    void storeRecordInIni(TInverterRecord& record) { storeRecordInIni(record, today()); }
    void storeRecordInIni(TInverterRecord& record, int32_t day);
    // Stores every record of the list, after clearing all slots when asked.
    void saveRecordsToIni(const std::vector<TInverterRecord*>& inverterList, bool clearFirst);
    // For a record just created: name, hidden and telemetry flags, missing
    // MAC halves and, when stored today, the day's energy.
    void applyIniToRecord(TInverterRecord& record) const;
    // Whether the serial number's slot is hidden while the hide mode is on.
    bool isHiddenInIni(uint32_t serial, bool hideMode) const;

    // Julian Day Number; a year of 0 counts as 2000, a month or day of 0 as
    // 1, and 0-0-0 gives 0.
    static int32_t julianDay(int year, int month, int day);
    static int32_t today();

  private:
    void rebuildIndex();
    // Appends slot number slotCount() + 1 with its eight items.
    void addSlot();
    // Adds slots up to the highest "InverterN" section the file names.
    void growForFile(const std::string& path);
    // The item table to write: every fixed slot, then the further slots up
    // to the last one in use.
    std::vector<IniItem> itemsToWrite() const;

    std::deque<TInverterIniEntry> entries_; // items point into it: never moved
    std::vector<IniItem> items_;            // 8 per entry, then the end marker
    TIniFile1 ini_;
    // Lowest slot of each serial number in use, and where free slots begin.
    std::unordered_map<uint32_t, int> index_;
    mutable int freeFrom_ = 0;
};

} // namespace vel
