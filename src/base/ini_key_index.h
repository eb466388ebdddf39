#pragma once
// Finds the items of a settings table by section and key (both compared
// without regard to case) without walking the table: Inverters.ini has eight
// thousand items and a line-by-line walk made loading it quadratic.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/inifile.h"

namespace vel {

class IniKeyIndex {
  public:
    // Indexes the table's items up to the one with a null section.
    void build(const IniItem* table);
    bool builtFor(const IniItem* table) const { return table_ == table && table_ != nullptr; }
    void reset() { table_ = nullptr; }

    // Every item with this section and key, in table order.
    const std::vector<const IniItem*>* find(std::string_view section, std::string_view key);

  private:
    void makeKey(std::string_view section, std::string_view key);

    const IniItem* table_ = nullptr;
    std::unordered_map<std::string, std::vector<const IniItem*>> items_;
    std::string scratch_;
};

} // namespace vel
