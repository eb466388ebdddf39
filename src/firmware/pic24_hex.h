#pragma once
// Inverter controller firmware: an Intel HEX file read into an image of the
// controller's program memory, one 16-bit cell per program-counter (PC)
// address. The file's byte address b holds half of the cell b / 2 (even b the
// low half); each 24-bit instruction takes 4 file bytes (low, middle, upper,
// phantom 0x00) and so two cells. Everything below PC 0x1000 (vectors and the
// resident bootloader) is dropped while reading.
//
// Beyond the plain reading rules, every record that cannot be trusted (wrong
// checksum, wrong length for its byte count, a non-hex digit, a line too long
// for the line buffer) is counted; an image built with any such record must
// not be flashed, since the holes would then be "verified" against the image
// itself. Data of a sound record that runs past PC 0xFFFF is cut at the end
// of the image. A file without its end-of-file record (cut short, or cut in
// the middle of a record) is read all the same, with a warning.
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class Pic24HexRecord;

// The program-memory image.
class Pic24MemBuf {
  public:
    static constexpr uint32_t kCells = 0x10000;
    static constexpr uint32_t kClearBeg = 0x1FFFF;

    Pic24MemBuf() { clear(); }

    // Erased flash: every cell 0xFFFF, beg 0x1FFFF, end 0.
    void clear();
    // Stores a valid type-00 record with data, up to the last cell: what
    // would lie beyond is cut off. Returns false when it was cut.
    bool setRow(const Pic24HexRecord& record);

    uint16_t cell(uint32_t pc) const { return pc < kCells ? cells_[pc] : uint16_t(0xFFFF); }
    void setCell(uint32_t pc, uint16_t value) {
        if (pc < kCells)
            cells_[pc] = value;
    }

    // Lowest PC address of any stored record.
    uint32_t beg = kClearBeg;
    // Last even PC address of the stored record with the highest start;
    // the upgrade overwrites it with its rounded end.
    uint32_t end = 0;

  private:
    std::vector<uint16_t> cells_ = std::vector<uint16_t>(kCells, 0xFFFF);
};

// What is kept across the lines of one file.
struct Pic24ParseState {
    static constexpr uint32_t kMinPc = 0x1000;
    static constexpr uint32_t kHighSegmentPc = 0x7FF8;

    uint32_t minPc = kMinPc;
    // Type-04 records met once the image had reached the top of the low
    // 64 KiB; any non-zero count moves later records up by 0x10000 bytes.
    uint32_t highSegments = 0;
    uint32_t highestPc = 0;
};

// Why a record was refused.
enum class HexFault { None, Checksum, Length, Digit, LineTooLong };

// One parsed line, reused for every line of a file.
class Pic24HexRecord {
  public:
    static constexpr int kMinLine = 13;

    void clear();
    // Parses one line (without its line end). Returns 1 for a refused record
    // (its fault says why), else 0, also for records dropped by the address
    // rules. Parse errors go to messages when it is given.
    int parse(std::string_view line, std::ostream* messages, Pic24ParseState& state);

    uint8_t byteCount = 0;
    uint8_t wordCount = 0;
    uint32_t address = 0;
    uint32_t pcAddress = 0;
    uint8_t type = 0;
    std::array<uint8_t, 256> data{};
    uint32_t computedChecksum = 0;
    uint32_t fileChecksum = 0;
    bool valid = false;
    HexFault fault = HexFault::None;

  private:
    void report(std::ostream* messages, std::string_view what) const;
};

// Reads a HEX file and builds its image.
class TPic24HexFile {
  public:
    // Larger files are not firmware for this controller.
    static constexpr std::size_t kMaxFileSize = 4u << 20;
    // The line buffer holds this many characters; longer lines are refused.
    static constexpr std::size_t kMaxLine = 1023;

    enum ReadResult {
        kReadOk = 0,
        kCannotOpen = 1,
        kCannotSeek = 2,
        kShortRead = 3,
        kTooLarge = 4
    };

    TPic24HexFile() = default;

    // Reads the file and builds the image. Returns 0 when the image was
    // built (look at badRecords() before using it), 1 when the file could not
    // be read (the image is then left as it was).
    int compile(const std::string& path, std::ostream* messages, bool hexLog);
    // Reads the whole file into memory; one of ReadResult.
    int readFile(const std::string& path, std::ostream* messages);
    // Builds the image from the text read.
    void process(std::ostream* messages);

    const Pic24MemBuf& image() const { return image_; }
    Pic24MemBuf& image() { return image_; }
    // Records refused in the last process() (checksum, length, digits, too
    // long).
    uint32_t badRecords() const { return badRecords_; }
    // The last process() met no end-of-file record: the file may be cut short.
    bool truncated() const { return truncated_; }
    // Bytes of the file last read.
    std::size_t fileSize() const { return text_.size(); }
    // Data records stored in the image.
    uint32_t storedRecords() const { return storedRecords_; }
    const std::string& path() const { return path_; }

  private:
    void handleLine(std::string_view line, bool tooLong, std::ostream* messages,
                    std::ostream* recordLog);

    std::string path_;
    std::string text_;
    bool hexLog_ = false;
    Pic24MemBuf image_;
    Pic24HexRecord record_;
    Pic24ParseState state_;
    uint32_t badRecords_ = 0;
    uint32_t storedRecords_ = 0;
    bool truncated_ = false;
};

// The warning for a file without its end-of-file record.
inline constexpr const char* kHexCutShort = "no end-of-file record: the file may be cut short";

} // namespace vel
