#pragma once
// The settings-file engine: reads and writes VEL.INI and Inverters.ini from a
// table of items, each naming a section, a key, a comment, a value type and a
// live variable. Loading stores recognised values straight into their
// variables; writing regenerates the whole file from them, so lines that match
// no item are dropped on the next write.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vel {

class IniKeyIndex;

// Value types of an item.
enum IniType : uint32_t {
    kIniFlag = 1,   // 32-bit flag, written "On"/"Off"
    kIniNumber = 2, // unsigned 32-bit, read only when size > 1
    kIniByte = 3,   // 8-bit integer, read only when size > 0
    kIniText = 4,   // character buffer of `size` bytes, written in double quotes
    kIniLong = 5,   // 32-bit integer, read only when size > 3
    kIniFloat = 6,  // written "Float ???", never read
    kIniDouble = 7, // written "Double ???", never read
};

struct IniItem {
    const char* section; // null ends the table for reading
    const char* key;
    const char* comment;
    uint32_t type; // 0 ends the table for writing
    void* value;
    int32_t size; // bytes of the variable; for text the buffer including its terminator
};

inline constexpr IniItem kIniEnd{nullptr, nullptr, nullptr, 0, nullptr, 0};

class TIniFile1 {
  public:
    TIniFile1();
    virtual ~TIniFile1();
    TIniFile1(const TIniFile1&) = delete;
    TIniFile1& operator=(const TIniFile1&) = delete;

    // 0 when the file was read, 1 when it could not be opened. The table stays
    // attached to the object.
    int load(const std::string& path, const IniItem* table);
    // Why the last load failed, as an errno value (ENOENT: no such file
    // yet); 0 after a load that read the file.
    int loadError() const { return loadError_; }
    // The same as a reason a user can read ("is a FIFO", "is larger than
    // 4 MB", or the system's text).
    const std::string& loadErrorText() const { return loadErrorText_; }

    // 0 when the whole file was written, 1 on failure. The text goes to a
    // temporary file renamed over the old one, so a failed or interrupted
    // write leaves the previous settings in place.
    int write(const std::string& path, const IniItem* table);

    // The same, skipped when the text is the one this engine wrote last
    // (`written` tells which): periodic saves touch the disk only for news.
    int writeIfChanged(const std::string& path, const IniItem* table, bool& written);

    // The whole file text of the table.
    std::string text(const IniItem* table);

    // The file holds a secret: created 0600, and a group or other bit of an
    // existing file is dropped.
    bool secretFile = false;

    // Trace lines in the debug output.
    uint32_t debug = 0;

    // A variable whose value is never shown in trace lines (a password).
    void hideValueOf(const void* variable) { hidden_.push_back(variable); }

  protected:
    // Called after every key = value line has been applied, matched or not.
    virtual void onKeyValue(const char* section, const char* key, const char* value);
    // Called for every line that is neither comment, section header nor
    // key = value (blank lines included), without its CR LF.
    virtual void onOtherLine(const char* section, const char* line);

    // Applies the current key and value to every matching item.
    void handleItem();
    // Appends the lines of one item (with its section header when the
    // section changes).
    void write2(std::string& out, const IniItem& item);

  private:
    void handleLine(char* line);
    int writeText(const std::string& path, const std::string& text);
    void setItem(const IniItem& item);
    void appendValue(std::string& out, const IniItem& item) const;
    std::string shown(const IniItem& item, const std::string& text) const;

    // The current section survives from line to line and between loads.
    std::string section_;
    std::string key_;
    std::string value_;
    const IniItem* table_ = nullptr;
    std::string previousSection_;
    std::vector<const void*> hidden_;
    std::string loadErrorText_;
    std::string lastWritten_;
    int loadError_ = 0;
    // Items by section and key, built for the table of each load.
    std::unique_ptr<IniKeyIndex> index_;
};

} // namespace vel
