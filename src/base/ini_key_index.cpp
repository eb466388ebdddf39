#include "base/ini_key_index.h"

namespace vel {
namespace {
// The engine's comparison is strcasecmp in the C locale: ASCII letters only.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

void IniKeyIndex::makeKey(std::string_view section, std::string_view key) {
    scratch_.clear();
    for (char c : section)
        scratch_ += lower(c);
    // A NUL cannot occur in either text (both are C strings).
    scratch_ += '\0';
    for (char c : key)
        scratch_ += lower(c);
}

void IniKeyIndex::build(const IniItem* table) {
    items_.clear();
    table_ = table;
    if (!table)
        return;
    for (const IniItem* it = table; it->section; ++it) {
        if (!it->key)
            continue;
        makeKey(it->section, it->key);
        items_[scratch_].push_back(it);
    }
}

const std::vector<const IniItem*>* IniKeyIndex::find(std::string_view section,
                                                     std::string_view key) {
    makeKey(section, key);
    auto it = items_.find(scratch_);
    return it == items_.end() ? nullptr : &it->second;
}

} // namespace vel
