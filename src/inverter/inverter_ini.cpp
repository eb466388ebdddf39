/*
 * Keeps inverter settings in memory slots and moves them to and from an ini file through a table
 * of items that point straight into those slots. Reading first adds the slots the file names, then
 * lets the engine fill them, then rebuilds the serial-number index. Storing a record looks up its
 * slot by serial, falls back to a free one, and updates the index along with the slot. The index
 * and the free-slot cursor are derived from the serials in the slots, so code that changes a
 * serial must bring them up to date as well.
 */
#include "inverter/inverter_ini.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "base/clock.h"
#include "base/debug.h"
#include "base/text.h"
#include "inverter/inverter_record.h"

namespace vel {

TInverterIniManager::TInverterIniManager() {
    items_.reserve(kCapacity * kItemsPerEntry + 1);
    items_.push_back(kIniEnd);
    for (int i = 0; i < kCapacity; ++i)
        addSlot();
}

// The items keep raw pointers to the new entry's section and fields; appending to a deque leaves
// existing elements where they are, so earlier items stay valid. An end marker must already be
// last, because it is popped first, which is why the constructor pushes one before the first call.
void TInverterIniManager::addSlot() {
    const int number = slotCount() + 1;
    TInverterIniEntry& e = entries_.emplace_back();
    copyText(e.section, strf("Inverter%.2d", number).c_str());
    const char* s = e.section;
    items_.pop_back(); // the end marker moves behind the new items
    items_.push_back({s, "Serial", "Sets serial number", kIniNumber, &e.serial, 4});
    items_.push_back({s, "Name", "Sets name", kIniText, e.name, sizeof e.name});
    items_.push_back({s, "Hide", "Hide this unit", kIniFlag, &e.hide, 4});
    items_.push_back({s, "Telem", "Log Telemtry", kIniFlag, &e.telem, 4});
    items_.push_back({s, "UMAC", "Upper MAC address", kIniNumber, &e.umac, 4});
    items_.push_back({s, "Date", "Encoded date", kIniNumber, &e.date, 4});
    items_.push_back({s, "ACW", "AC Watts", kIniNumber, &e.acw, 4});
    items_.push_back({s, "DCW", "DC Watts", kIniNumber, &e.dcw, 1});
    items_.push_back(kIniEnd);
}

void TInverterIniManager::growForFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    // Only section headers matter here; the engine reads the values after.
    int highest = 0;
    char line[1024];
    constexpr std::string_view kPrefix = "[Inverter";
    while (std::fgets(line, sizeof line, f)) {
        const char* open = std::strchr(line, '[');
        if (!open || ::strncasecmp(open, kPrefix.data(), kPrefix.size()) != 0)
            continue;
        const char* digits = open + kPrefix.size();
        char* end = nullptr;
        const long n = std::strtol(digits, &end, 10);
        // "[Inverter1001]" gives n = 1001 with end at the bracket. "[Inverter]" has no digits and
        // "[Inverter12x]" does not stop at a bracket, so both are passed over, as are zero and
        // negative numbers, since highest starts at 0.
        if (end != digits && *end == ']' && n > highest && n <= kMaxSlots)
            highest = static_cast<int>(n);
    }
    std::fclose(f);
    // Gaps are filled too: a file naming just slot 1005 beyond the fixed ones brings slots 1001 to
    // 1005.
    while (slotCount() < highest)
        addSlot();
}

std::vector<IniItem> TInverterIniManager::itemsToWrite() const {
    int used = kCapacity;
    // Free slots below the last used one are kept, so that positions go on matching section
    // numbers: with 1005 slots and index 1002 the last in use, used becomes 1003 and 1003 * 8
    // items are copied.
    for (int i = slotCount() - 1; i >= kCapacity; --i)
        if (entries_[std::size_t(i)].serial != 0) {
            used = i + 1;
            break;
        }
    std::vector<IniItem> out(items_.begin(), items_.begin() + used * kItemsPerEntry);
    out.push_back(kIniEnd);
    return out;
}

int TInverterIniManager::read1(const std::string& path) {
    growForFile(path);
    const int rc = ini_.load(path, items_.data());
    rebuildIndex();
    if (rc != 0) {
        if (ini_.loadError() != ENOENT)
            errorLog("iniFile->load error " + path);
        return 2;
    }
    return 0;
}

int TInverterIniManager::write(const std::string& path) {
    if (slotCount() == kCapacity)
        return ini_.write(path, items_.data());
    const std::vector<IniItem> items = itemsToWrite();
    return ini_.write(path, items.data());
}

int TInverterIniManager::writeIfChanged(const std::string& path, bool& written) {
    return ini_.writeIfChanged(path, items_.data(), written);
}

void TInverterIniManager::rebuildIndex() {
    index_.clear();
    for (int i = 0; i < slotCount(); ++i) {
        const uint32_t serial = entries_[std::size_t(i)].serial;
        if (serial != 0)
            index_.emplace(serial, i); // keeps the lowest slot of a repeated serial
    }
    // After a load or a clear a lower slot may be free again, so the search restarts at the
    // bottom.
    freeFrom_ = 0;
}

int TInverterIniManager::find(uint32_t serial) const {
    if (serial == 0)
        return findFree();
    auto it = index_.find(serial);
    return it == index_.end() ? -1 : it->second;
}

// The cursor stays where the last search stopped, so slots known to be taken are not scanned
// again. When all are taken it equals slotCount(), the very index the next addSlot() fills.
int TInverterIniManager::findFree() const {
    // Slots are only ever taken (clear() frees them all and resets this).
    while (freeFrom_ < slotCount() && entries_[std::size_t(freeFrom_)].serial != 0)
        ++freeFrom_;
    return freeFrom_ < slotCount() ? freeFrom_ : -1;
}

void TInverterIniManager::store(int slot, TInverterRecord& r, int32_t day) {
    if (slot < 0 || slot >= slotCount())
        return;
    TInverterIniEntry& e = entries_[std::size_t(slot)];
    const uint32_t previous = e.serial;
    e.serial = r.header.serial;
    copyText(e.name, r.name.c_str());
    e.hide = r.hidden ? 1 : 0;
    e.telem = r.telemLog ? 1 : 0;
    e.umac = r.mac.umac;
    e.date = day;
    r.dayEnergy.date = day;
    e.acw = static_cast<int32_t>(r.dayEnergy.dayWh);
    // Replacing one serial by another leaves a stale key in the index, and a later slot may hold
    // the old serial too, so the whole index is made anew.
    if (previous != 0 && previous != e.serial) {
        rebuildIndex(); // a slot given a new serial number: not done by the table itself
    } else if (e.serial != 0 && previous != e.serial) {
        auto [it, added] = index_.emplace(e.serial, slot);
        // A serial indexed at slot 7 and now stored in slot 3 moves to 3, the answer
        // rebuildIndex() would give.
        if (!added && slot < it->second)
            it->second = slot;
    }
}

void TInverterIniManager::clear() {
    for (TInverterIniEntry& e : entries_) {
        e.serial = 0;
        e.name[0] = '\0';
        e.telem = 0;
        e.umac = 0;
    }
    rebuildIndex();
}

void TInverterIniManager::storeRecordInIni(TInverterRecord& r, int32_t day) {
    int slot = find(r.header.serial);
    if (slot < 0)
        slot = findFree();
    if (slot < 0 && slotCount() < kMaxSlots) {
        addSlot();
        slot = slotCount() - 1;
    }
    if (slot >= 0)
        store(slot, r, day);
}

void TInverterIniManager::saveRecordsToIni(const std::vector<TInverterRecord*>& list,
                                           bool clearFirst) {
    if (clearFirst)
        clear();
    for (TInverterRecord* r : list)
        storeRecordInIni(*r);
}

void TInverterIniManager::applyIniToRecord(TInverterRecord& r) const {
    const int slot = find(r.serial());
    if (slot < 0)
        return;
    const TInverterIniEntry& e = entries_[std::size_t(slot)];
    r.hidden = e.hide ? 1 : 0;
    r.name = e.name;
    r.telemLog = e.telem ? 1 : 0;
    if (r.mac.serial == 0)
        r.mac.serial = e.serial;
    if (r.mac.umac == 0)
        r.mac.umac = e.umac;
    if (r.dayEnergy.date != 0)
        return;
    const int32_t day = today();
    // Dated even when the stored energy is from another day, so a later rollDayEnergy() for the
    // same day leaves dayWh alone.
    r.dayEnergy.date = day;
    if (e.date == day) {
        r.dayEnergy.restoredDate = day;
        if (e.acw >= 0)
            r.dayEnergy.dayWh = e.acw;
    }
}

bool TInverterIniManager::isHiddenInIni(uint32_t serial, bool hideMode) const {
    if (!hideMode)
        return false;
    const int slot = find(serial);
    return slot >= 0 && entries_[std::size_t(slot)].hide != 0;
}

int32_t TInverterIniManager::julianDay(int year, int month, int day) {
    if (year == 0 && month == 0 && day == 0)
        return 0;
    // Year 0, month 3, day 0 becomes 1 March 2000. Without the vel:: the call would find this
    // member function and recurse.
    return vel::julianDay(year == 0 ? 2000 : year, month == 0 ? 1 : month, day == 0 ? 1 : day);
}

int32_t TInverterIniManager::today() {
    const LocalTime t = clock().now();
    return julianDay(t.year, t.month, t.day);
}

} // namespace vel
