/*
 * Turns the text of an Intel HEX file into an image of program memory and counts the records it
 * has to refuse. compile() loads the whole file, clears the image, then lets process() cut the
 * text into lines; each long enough line goes through handleLine() to the record's parse(), and a
 * valid data record is copied on by setRow(). One record object is reused for every line, while
 * the parse state lives for one whole run, because a type-04 line changes where later records
 * land. Two optional dumps show the records as parsed and the finished image.
 */
#include "firmware/pic24_hex.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "firmware/user_file.h"
#include "platform/paths.h"

namespace vel {
namespace {

constexpr uint8_t kTypeData = 0x00;
constexpr uint8_t kTypeExtendedLinear = 0x04;
constexpr uint32_t kHighSegmentBytes = 0x10000;
// Counted in PC addresses: 128 cells of 2 bytes are the 256 bytes that the dump prints as the row
// size.
constexpr uint32_t kFlashRowPc = 128;

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two characters from pos as one byte; a character that is not a digit
// reads as 0 (lines with such characters are refused before their data is used).
uint32_t hexByte(std::string_view line, std::size_t pos) {
    if (pos + 1 >= line.size())
        return 0;
    const int hi = hexDigit(line[pos]);
    const int lo = hexDigit(line[pos + 1]);
    return static_cast<uint32_t>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
}

// ":00000001FF", the end-of-file record (any case, its checksum right).
bool isEndRecord(std::string_view line) {
    if (line.size() != 11 || line[0] != ':')
        return false;
    if (!std::all_of(line.begin() + 1, line.end(), [](char c) { return hexDigit(c) >= 0; }))
        return false;
    uint32_t sum = 0;
    for (std::size_t pos = 1; pos < line.size(); pos += 2)
        sum += hexByte(line, pos);
    return hexByte(line, 1) == 0 && hexByte(line, 7) == 1 && (sum & 0xFF) == 0;
}

void say(std::ostream* out, std::string_view text) {
    if (out)
        *out << text << '\n';
}

// A file opened empty for one of the compile's two dumps.
class DumpFile {
  public:
    DumpFile(const std::string& folder, const char* name) {
        if (!folder.empty())
            out_.open(platform::joinPath(folder, name), std::ios::binary | std::ios::trunc);
    }
    // Null when logging is off or the file could not be opened. Callers test for it, so a failed
    // dump never stops the compile.
    std::ostream* stream() { return out_.is_open() ? &out_ : nullptr; }
    std::string path;

  private:
    std::ofstream out_;
};

void line(std::ostream& out, std::string_view text) {
    out << text << kLogEol;
}

// Reached only for valid records, so refused lines and type-04 lines leave no trace in this dump.
void dumpRecord(std::ostream& out, const Pic24HexRecord& r) {
    const std::string stars(37, '*');
    if (r.byteCount == 0) {
        line(out, stars);
        return;
    }
    if (r.byteCount == 1) {
        line(out, stars);
        line(out, strf("VEL: Byte count=%u", unsigned(r.byteCount)));
        return;
    }
    if (r.type != kTypeData) {
        line(out, stars);
        line(out, strf("VEL: type=%02x", unsigned(r.type)));
        line(out, stars);
    }
    if (r.pcAddress % kFlashRowPc == 0)
        line(out, strf("WritePM Len=1  Addr=%04x  Row=256", unsigned(r.pcAddress)));
    // One line for each 4-byte instruction, highest byte first. Four file bytes span two PC
    // addresses, hence i / 2: for a record at PC 0x1000, i = 4 prints 1002. A tail of fewer than 4
    // bytes is not shown.
    for (int i = 0; i + 3 < r.byteCount; i += 4) {
        const auto& d = r.data;
        line(out, strf("VEL1 %04x :%04x %02x%02x %02x%02x %02x", unsigned(r.pcAddress + i / 2),
                       unsigned(r.address), d[i + 3], d[i + 2], d[i + 1], d[i], r.byteCount));
    }
}

void dumpImage(std::ostream& out, const Pic24MemBuf& image) {
    line(out, "PrintHexDump1");
    line(out, strf("Beg=%x  End=%x", unsigned(image.beg), unsigned(image.end)));
    // With nothing stored beg is 0x1FFFF and end is 0, so the loop does not run at all. The second
    // bound keeps p inside the image, since end is a public field that others may change.
    for (uint32_t p = image.beg; p <= image.end && p < Pic24MemBuf::kCells; p += 2)
        line(out, strf("VEL2 %04x:%04x %04x", unsigned(p), image.cell(p + 1), image.cell(p)));
}

} // namespace

// ---- Pic24MemBuf -----------------------------------------------------------

void Pic24MemBuf::clear() {
    std::fill(cells_.begin(), cells_.end(), uint16_t(0xFFFF));
    beg = kClearBeg;
    end = 0;
}

// Records that parse() dropped or that carry no data count as success here: false is kept for data
// that was really cut. The test on pcAddress also keeps the subtraction below from wrapping.
bool Pic24MemBuf::setRow(const Pic24HexRecord& r) {
    if (!r.valid || r.byteCount == 0 || r.type != kTypeData || r.pcAddress >= kCells)
        return true;
    // The image ends at PC 0xFFFF: data beyond is cut off, and the end is the
    // last even address actually stored.
    const uint32_t words = std::min<uint32_t>(r.wordCount, kCells - r.pcAddress);
    if (r.pcAddress < beg)
        beg = r.pcAddress;
    // Follows the record with the highest start. 16 bytes at PC 0x1000 are 8 cells, so end becomes
    // 0x1006, the address of the last instruction. The same record at PC 0xFFFC keeps only 4
    // cells, and end is held at 0xFFFE.
    if (r.pcAddress >= end)
        end = std::min<uint32_t>(r.pcAddress + r.wordCount - 2, kCells - 2);
    // File bytes come low half first: 0x34 0x12 is stored as cell 0x1234.
    for (uint32_t i = 0; i < words; ++i)
        cells_[r.pcAddress + i] =
            static_cast<uint16_t>(r.data[2 * i] | (uint16_t(r.data[2 * i + 1]) << 8));
    return words == r.wordCount;
}

// ---- Pic24HexRecord --------------------------------------------------------

void Pic24HexRecord::clear() {
    *this = Pic24HexRecord{};
}

void Pic24HexRecord::report(std::ostream* messages, std::string_view what) const {
    if (!messages)
        return;
    *messages << '\n' << "********************************\n" << what << '\n';
    // The two sums help only when they disagree, so this relies on the fault being set before the
    // report is written.
    if (fault == HexFault::Checksum)
        *messages << strf("Calc=%x File=%x", unsigned(computedChecksum), unsigned(fileChecksum))
                  << '\n';
    *messages << "********************************\n";
}

int Pic24HexRecord::parse(std::string_view text, std::ostream* messages, Pic24ParseState& state) {
    clear();
    if (text.empty() || text[0] != ':')
        say(messages, "Error: First char not ':' (colon)");

    // Checksum over every byte of the line but the last.
    uint32_t sum = 0;
    // Starts after the colon and stops before the last two characters, which are the checksum
    // itself.
    for (std::size_t pos = 1; pos + 2 < text.size(); pos += 2)
        sum += hexByte(text, pos);
    // Two's complement of the sum. For ":020000040000FA" the sum is 6 and the result 0xFA. The
    // outer mask turns 0x100 into 0 when the low byte of the sum is 0.
    computedChecksum = (0x100 - (sum & 0xFF)) & 0xFF;

    byteCount = static_cast<uint8_t>(hexByte(text, 1));
    address = (hexByte(text, 3) << 8) | hexByte(text, 5);
    type = static_cast<uint8_t>(hexByte(text, 7));
    fileChecksum = text.size() >= 2 ? hexByte(text, text.size() - 2) : 0;

    // A line cut short (or run together with another) can still pass its
    // checksum; only the length its byte count implies tells.
    const bool goodLength = text.size() == 11u + 2u * byteCount;
    const bool goodDigits = std::all_of(text.begin() + std::min<std::size_t>(1, text.size()),
                                        text.end(), [](char c) { return hexDigit(c) >= 0; });
    const bool goodChecksum = computedChecksum == fileChecksum;
    // Leaves valid at the false that clear() gave it, so a refused record cannot reach the image
    // even if its data was already filled in.
    const auto refuse = [&](HexFault why, std::string_view what) {
        fault = why;
        report(messages, what);
        return 1;
    };

    if (type == kTypeExtendedLinear) {
        // Its value is not read: the only upper segment the controller has is
        // the one above the first 64 KiB.
        if (!goodDigits)
            return refuse(HexFault::Digit, "ERROR: Not a hex digit.");
        if (!goodLength)
            return refuse(HexFault::Length, "ERROR: Record length does not match its byte count.");
        if (!goodChecksum)
            return refuse(HexFault::Checksum, "ERROR: Checksum mismatch.");
        // A type-04 line near the start of a file, before any record has reached PC 0x7FF8,
        // changes nothing. A later one switches to the upper segment for the rest of the file.
        if (state.highestPc >= Pic24ParseState::kHighSegmentPc)
            ++state.highSegments;
        return 0;
    }
    // In the upper segment, file address 0x0000 becomes byte 0x10000 and so PC 0x8000; the
    // highest, 0xFFFF, becomes PC 0xFFFF, still inside the image.
    if (state.highSegments != 0)
        address += kHighSegmentBytes;
    pcAddress = address / 2;
    // Vectors and the bootloader area (and the end record) are not ours to write.
    if (pcAddress < state.minPc && state.highSegments == 0)
        return 0;

    if (!goodDigits)
        return refuse(HexFault::Digit, "ERROR: Not a hex digit.");
    if (!goodLength)
        return refuse(HexFault::Length, "ERROR: Record length does not match its byte count.");
    for (int i = 0; i < byteCount; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(hexByte(text, 9u + 2u * i));
    // Rounds down, so the last byte of an odd count belongs to no cell and is not stored.
    if (byteCount >= 2)
        wordCount = byteCount / 2;
    if (!goodChecksum)
        return refuse(HexFault::Checksum, "ERROR: Checksum mismatch.");
    // Set only after digits, length and checksum have passed. highestPc follows valid records
    // alone, so a damaged address cannot bring on the segment switch.
    valid = true;
    state.highestPc = std::max(state.highestPc, pcAddress);
    return 0;
}

// ---- TPic24HexFile ---------------------------------------------------------

int TPic24HexFile::compile(const std::string& path, std::ostream* messages, bool hexLog) {
    hexLog_ = hexLog;
    if (readFile(path, messages) != kReadOk)
        return 1;
    // Cleared only once the new file is in memory, which is what keeps the old image after a
    // failed read. process() does not clear the image itself: called alone, it would write over
    // what is already there.
    record_.clear();
    image_.clear();
    state_.minPc = Pic24ParseState::kMinPc;
    process(messages);
    return 0;
}

int TPic24HexFile::readFile(const std::string& path, std::ostream* messages) {
    UserFile file = readUserFile(path, kMaxFileSize);
    switch (file.result) {
    case UserFile::kCannotOpen:
        say(messages, "Can't open " + path);
        say(messages, "OS reports " + file.why);
        return kCannotOpen;
    case UserFile::kWrongKind:
        say(messages, "Can't open " + path);
        say(messages, notAFileText(file.why));
        return kCannotOpen;
    case UserFile::kTooLarge:
        say(messages, strf("File too large for a firmware image: %zu bytes ", file.size) + path);
        return kTooLarge;
    case UserFile::kShortRead:
        say(messages,
            strf("Short read: %zu of %zu bytes from ", file.bytes.size(), file.size) + path);
        return kShortRead;
    case UserFile::kOk:
        break;
    }
    if (debugOutputOn()) {
        say(messages, strf("File opened OK. handle=%d", file.handle));
        say(messages, strf("Read %zu bytes from the file:", file.size));
        say(messages, "( " + std::filesystem::path(path).filename().string() +
                          strf(" )  han=%d size=%zu", file.handle, file.size));
    }
    // Path and text are replaced only after a complete read; each failure above leaves those of
    // the previous file in place.
    path_ = path;
    text_.assign(file.bytes.begin(), file.bytes.end());
    return kReadOk;
}

void TPic24HexFile::handleLine(std::string_view text, bool tooLong, std::ostream* messages,
                               std::ostream* recordLog) {
    if (tooLong) {
        record_.clear();
        record_.fault = HexFault::LineTooLong;
        ++badRecords_;
        say(messages, strf("ERROR: Line longer than %zu characters refused.", kMaxLine));
        return;
    }
    // Lines of 11 or 12 characters, the end record among them, have no room for a data byte and
    // are passed over without being counted.
    if (text.size() < static_cast<std::size_t>(Pic24HexRecord::kMinLine))
        return;
    if (record_.parse(text, messages, state_) != 0) {
        ++badRecords_;
        return;
    }
    if (!image_.setRow(record_))
        say(messages, strf("Record at PC 0x%X runs past the end of program memory: cut at 0xFFFF",
                           unsigned(record_.pcAddress)));
    // The same conditions under which setRow() stores data. A record cut at the end of memory
    // still counts as stored.
    if (record_.valid && record_.type == kTypeData && record_.byteCount != 0)
        ++storedRecords_;
    if (recordLog && record_.valid)
        dumpRecord(*recordLog, record_);
}

void TPic24HexFile::process(std::ostream* messages) {
    const bool debug = debugOutputOn();
    if (debug)
        say(messages, "Compiling Pic 24 hex file.");
    const std::string folder = hexLog_ ? logFolder({"Log", "Pic24"}) : std::string();
    std::unique_ptr<DumpFile> first;
    if (hexLog_) {
        first = std::make_unique<DumpFile>(folder, "Pic24-BL1.log");
        if (debug)
            say(messages, "Log=" + platform::joinPath(folder, "Pic24-BL1.log"));
    }
    std::ostream* recordLog = first ? first->stream() : nullptr;

    // Must start fresh for each file: a segment count left from the last one would shift every
    // record up by 0x10000 bytes.
    state_ = Pic24ParseState{};
    badRecords_ = 0;
    storedRecords_ = 0;
    bool endRecord = false;
    std::string lineBuf;
    lineBuf.reserve(kMaxLine + 1);
    bool tooLong = false;
    for (const char ch : text_) {
        // Without the cast, a byte of 0x80 or more would be negative where char is signed and
        // would end the line like a control byte.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20) {
            // Exactly 1023 characters still fit; the next one only sets the flag, so an overlong
            // line cannot grow the buffer.
            if (lineBuf.size() < kMaxLine)
                lineBuf.push_back(ch);
            else
                tooLong = true;
            continue;
        }
        // Any control byte ends the line; text after the last one is never read.
        endRecord = endRecord || isEndRecord(lineBuf);
        // The line feed after a carriage return ends an empty line, which stops here.
        if (lineBuf.size() > 10 || tooLong)
            handleLine(lineBuf, tooLong, messages, recordLog);
        lineBuf.clear();
        tooLong = false;
        record_.clear();
    }
    // A file cut short lacks its last record; one cut in the middle of a
    // record ends in a line without its line end (never read).
    truncated_ = !(endRecord || isEndRecord(lineBuf));
    if (text_.empty())
        say(messages, "The file is empty.");
    else if (truncated_)
        say(messages, std::string("Warning: ") + kHexCutShort);

    if (hexLog_) {
        // Closes the first dump, and so writes it out, before the second is opened. recordLog
        // points into it and must not be used after this.
        first.reset();
        DumpFile second(folder, "Pic24-BL2.log");
        if (auto* out = second.stream())
            dumpImage(*out, image_);
    }
    if (debug)
        say(messages, "Finished: Pic24 compile.");
}

} // namespace vel
