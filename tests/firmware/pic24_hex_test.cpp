// Reading inverter firmware HEX files into program-memory images.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/options.h"
#include "firmware/hex_fixture.h"
#include "firmware/hex_summary.h"
#include "firmware/pic24_blocks.h"
#include "firmware/pic24_hex.h"
#include "support/scratch_logs.h"

namespace vel {
namespace {

using test::counting;
using test::hexImage;
using test::hexRecord;

// Checks how HEX text becomes an image of 16-bit cells addressed by PC, then the block plan and
// the printed summary made from such an image. Most tests pass text to compile(), which writes it
// to a scratch file and reads it into hex_, and then look at image(), badRecords() and messages_.
// A PC address is half the byte address in the file, so byte 0x2000 is PC 0x1000. hex_ is kept
// between calls: a successful compile replaces the image, a failed one must leave it.
class Pic24HexTest : public ::testing::Test {
  protected:
    Pic24HexTest() : logs_(options(), "hex_") {}

    // Compiles text written to a file; returns compile's result.
    int compile(const std::string& text, bool hexLog = false) {
        const auto path = (logs_.folder() / "fw.hex").string();
        test::writeFile(path, text);
        // Cleared first, so a search sees only this run's messages. Tests that call hex_.compile
        // directly go round this and must clear them where it matters.
        messages_.str("");
        return hex_.compile(path, &messages_, hexLog);
    }
    std::filesystem::path pic24Log(const char* name) const {
        return logs_.folder() / "logs" / "Log" / "Pic24" / name;
    }

    test::ScratchLogs logs_;
    TPic24HexFile hex_;
    std::ostringstream messages_;
};

// Two bytes make a cell, low byte first, so cell 0x1000 is 0x1110. The last instruction starts at
// 0x1006, which is the end the tables expect.
const std::string kData16 = hexRecord(0x2000, 0, counting(16, 0x10)); // PC 0x1000..0x1007

// beg and end are the PCs of the first and last instruction at or above 0x1000. A file that gives
// no image has beg at kClearBeg and end at 0, and its cells read 0xFFFF as erased.
struct FileCase {
    const char* name;
    std::string text;
    uint32_t beg;
    uint32_t end;
    uint32_t bad;
    uint32_t cellAt1000; // cell 0x1000 afterwards
    const char* message; // expected in the memo ("" none)
};

TEST_F(Pic24HexTest, TableOfFilesGivesTheImagesAndCountsExpected) {
    // These lie below PC 0x1000, so they must not pull beg down.
    const std::string vectors = hexRecord(0x0000, 0, counting(16)) + "\r\n";
    const std::string good = vectors + kData16 + "\r\n:00000001FF\r\n";
    std::string truncated = hexRecord(0x2000, 0, counting(16, 0x10));
    // Data starts at character 9, two characters a byte, so this removes data bytes 4 to 11. The
    // length field still promises 16 bytes where 8 are left.
    truncated.erase(17, 16); // half the data gone; fix the checksum so only the length tells
    {
        uint32_t sum = 0;
        // Starts after the colon and stops before the last two characters, the old checksum: with
        // 27 characters left, the last pair summed is at 23.
        for (std::size_t i = 1; i + 2 < truncated.size(); i += 2)
            sum += std::stoul(truncated.substr(i, 2), nullptr, 16);
        char cc[3];
        // The outer mask matters when the sum is a multiple of 256: without it the result would be
        // 0x100, three digits where the field and the buffer have room for two.
        std::snprintf(cc, sizeof cc, "%02X", unsigned((0x100 - (sum & 0xFF)) & 0xFF));
        truncated.replace(truncated.size() - 2, 2, cc);
    }
    std::string nonHex = kData16;
    // Character 12 is the second digit of data byte 1.
    nonHex[12] = 'G';
    // Byte 0x1FF0 is PC 0x0FF8, so that record ends just below 0x1000 and gives no image. In the
    // case of the last line without a line end, the second record would move end to 0x100E; it
    // stays 0x1006 because the unfinished line is not taken. An overlong line counts as one bad
    // record and leaves the good record before it in place.
    const FileCase cases[] = {
        {"good", good, 0x1000, 0x1006, 0, 0x1110, ""},
        {"bad checksum", vectors + hexRecord(0x2000, 0, counting(16, 0x10), 0x01) + "\r\n",
         Pic24MemBuf::kClearBeg, 0, 1, 0xFFFF, "ERROR: Checksum mismatch."},
        {"truncated line", truncated + "\r\n", Pic24MemBuf::kClearBeg, 0, 1, 0xFFFF,
         "ERROR: Record length"},
        {"non-hex digit", nonHex + "\r\n", Pic24MemBuf::kClearBeg, 0, 1, 0xFFFF,
         "ERROR: Not a hex digit."},
        {"below 0x1000 only", vectors + hexRecord(0x1FF0, 0, counting(16)) + "\r\n",
         Pic24MemBuf::kClearBeg, 0, 0, 0xFFFF, ""},
        {"type-04 at the top", hexRecord(0, 4, {0, 0}) + "\r\n" + kData16 + "\r\n", 0x1000, 0x1006,
         0, 0x1110, ""},
        {"no end record", kData16 + "\r\n", 0x1000, 0x1006, 0, 0x1110, ""},
        {"last line without line end", kData16 + "\r\n" + hexRecord(0x2010, 0, counting(16)),
         0x1000, 0x1006, 0, 0x1110, ""},
        {"LF only", kData16 + "\n", 0x1000, 0x1006, 0, 0x1110, ""},
        {"CR only", kData16 + "\r", 0x1000, 0x1006, 0, 0x1110, ""},
        {"overlong line", kData16 + "\r\n:" + std::string(1100, '0') + "\r\n", 0x1000, 0x1006, 1,
         0x1110, "ERROR: Line longer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bad records do not fail the compile; they show only in the count and the messages.
        ASSERT_EQ(compile(c.text), 0);
        EXPECT_EQ(hex_.image().beg, c.beg);
        EXPECT_EQ(hex_.image().end, c.end);
        EXPECT_EQ(hex_.badRecords(), c.bad);
        EXPECT_EQ(hex_.image().cell(0x1000), c.cellAt1000);
        if (*c.message)
            EXPECT_NE(messages_.str().find(c.message), std::string::npos) << messages_.str();
        else
            EXPECT_EQ(messages_.str().find("ERROR"), std::string::npos) << messages_.str();
    }
}

TEST_F(Pic24HexTest, CellsHoldFileBytesLowHalfFirstAndLaterRecordsWin) {
    // Byte 0x2004 is PC 0x1002, so the second record replaces cells 0x1002 and 0x1003 and leaves
    // their neighbours alone.
    ASSERT_EQ(compile(kData16 + "\r\n" + hexRecord(0x2004, 0, {0xAA, 0xBB, 0xCC, 0x00}) + "\r\n"),
              0);
    const auto& img = hex_.image();
    EXPECT_EQ(img.cell(0x1000), 0x1110); // bytes 0x10, 0x11
    EXPECT_EQ(img.cell(0x1001), 0x1312);
    EXPECT_EQ(img.cell(0x1002), 0xBBAA); // overwritten by the later record
    EXPECT_EQ(img.cell(0x1003), 0x00CC);
    EXPECT_EQ(img.cell(0x1007), 0x1F1E);
    EXPECT_EQ(img.cell(0x1008), 0xFFFF);
    EXPECT_EQ(hex_.badRecords(), 0u);
}

TEST_F(Pic24HexTest, HighSegmentMapsLaterRecordsAboveTheFirst64KiB) {
    // Data reaching byte 0xFFF0 then a type-04: the next record at 0x0000 lands at PC 0x8000.
    const std::string text = kData16 + "\r\n" + hexRecord(0xFFF0, 0, counting(16)) + "\r\n" +
                             hexRecord(0, 4, {0, 1}) + "\r\n" + hexRecord(0x0000, 0, {1, 2, 3, 4}) +
                             "\r\n";
    ASSERT_EQ(compile(text), 0);
    // The upper address 1 makes this byte 0x10000, and half of that is PC 0x8000.
    EXPECT_EQ(hex_.image().cell(0x8000), 0x0201);
    EXPECT_EQ(hex_.image().cell(0x0000), 0xFFFF);
    EXPECT_EQ(hex_.image().end, 0x8000u);

    // A sound record that runs past PC 0xFFFF is cut at the end of the
    // image, never written past the cells; the image stays usable.
    const std::string past = kData16 + "\r\n" + hexRecord(0xFFF0, 0, counting(16)) + "\r\n" +
                             hexRecord(0, 4, {0, 1}) + "\r\n" + hexRecord(0xFFF8, 0, counting(16)) +
                             "\r\n";
    ASSERT_EQ(compile(past), 0);
    EXPECT_EQ(hex_.badRecords(), 0u);
    EXPECT_NE(messages_.str().find("cut at 0xFFFF"), std::string::npos);
    // Byte 0x1FFF8 is PC 0xFFFC. The 16 bytes need 8 cells but only 4 are left, so bytes 0 to 7
    // are kept and the last cell is 0x0706.
    EXPECT_EQ(hex_.image().cell(0xFFFC), 0x0100);
    EXPECT_EQ(hex_.image().cell(0xFFFF), 0x0706);
    EXPECT_EQ(hex_.image().end, 0xFFFEu);
    const Pic24Plan plan = pic24Plan(hex_.image());
    // One past the highest PC, so it does not fit in 16 bits. From 0x1000 that is 61440 addresses,
    // or 1920 blocks of 32.
    EXPECT_EQ(plan.roundedEnd, 0x10000u);
    EXPECT_EQ(plan.totalBlocks, Pic24Blocks::kMaxBlocks);
}

// Without its end-of-file record a file may have been cut short: it is read
// all the same, with the warning.
TEST_F(Pic24HexTest, AFileWithoutItsEndRecordIsReadWithAWarning) {
    // Cut inside the data and without a line end.
    const std::string cutRecord = hexRecord(0x2010, 0, counting(16)).substr(0, 20);
    const struct {
        const char* name;
        std::string text;
        bool cut;
    } cases[] = {
        {"end record", kData16 + "\r\n:00000001FF\r\n", false},
        {"end record without line end", kData16 + "\r\n:00000001ff", false},
        {"no end record", kData16 + "\r\n", true},
        {"cut in a record", kData16 + "\r\n" + cutRecord, true},
        {"cut after the end record's colon", kData16 + "\r\n:0000", true},
        {"damaged end record", kData16 + "\r\n:00000001FE\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(compile(c.text), 0);
        // The end record is accepted in lower case and without a line end, but not with a wrong
        // checksum.
        EXPECT_EQ(hex_.truncated(), c.cut);
        EXPECT_EQ(messages_.str().find("no end-of-file record: the file may be cut short") !=
                      std::string::npos,
                  c.cut)
            << messages_.str();
        EXPECT_EQ(hex_.image().cell(0x1000), 0x1110);
        // A cut or damaged last line sets the warning without counting as a bad record.
        EXPECT_EQ(hex_.badRecords(), 0u);
    }
}

TEST_F(Pic24HexTest, UnreadableFilesFailTheCompileAndLeaveTheImage) {
    // Loads a sound image first, so the check after the failed open can show that it survived.
    ASSERT_EQ(compile(kData16 + "\r\n"), 0);
    messages_.str("");
    EXPECT_EQ(hex_.compile((logs_.folder() / "missing.hex").string(), &messages_, false), 1);
    EXPECT_NE(messages_.str().find("Can't open "), std::string::npos);
    EXPECT_NE(messages_.str().find("OS reports "), std::string::npos);
    EXPECT_EQ(hex_.image().cell(0x1000), 0x1110);

    // One byte over the limit and nothing but line ends, so only the size can be the reason for
    // refusal.
    EXPECT_EQ(compile(std::string(TPic24HexFile::kMaxFileSize + 1, '\n')), 1);
    EXPECT_EQ(hex_.compile(logs_.folder().string(), &messages_, false), 1); // a folder
    // Unlike the failures above, an empty file compiles, and it replaces the image with an empty
    // one.
    EXPECT_EQ(compile(""), 0); // an empty file: no image
    EXPECT_EQ(hex_.image().beg, Pic24MemBuf::kClearBeg);
}

TEST_F(Pic24HexTest, HexLogsDumpRecordsAndTheImage) {
    // Two instructions, at PC 0x1000 and 0x1002.
    ASSERT_EQ(
        compile(hexRecord(0x2000, 0, {0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0x00}) + "\r\n",
                true),
        0);
    const std::string bl1 = logs_.readFile(pic24Log("Pic24-BL1.log"));
    EXPECT_NE(bl1.find("WritePM Len=1  Addr=1000  Row=256\r\n"), std::string::npos) << bl1;
    // The upper cell is printed before the lower one. Both lines show 2000 and 08, the address and
    // length of the record they came from, while the PC moves on by 2.
    EXPECT_NE(bl1.find("VEL1 1000 :2000 0033 2211 08\r\n"), std::string::npos) << bl1;
    EXPECT_NE(bl1.find("VEL1 1002 :2000 0066 5544 08\r\n"), std::string::npos) << bl1;
    const std::string bl2 = logs_.readFile(pic24Log("Pic24-BL2.log"));
    // Compares the whole log, so an extra line would fail too.
    EXPECT_EQ(bl2, "PrintHexDump1\r\nBeg=1000  End=1002\r\nVEL2 1000:0033 2211\r\n"
                   "VEL2 1002:0066 5544\r\n");
    EXPECT_NE(messages_.str().find("Compiling Pic 24 hex file."), std::string::npos);
    EXPECT_NE(messages_.str().find("Finished: Pic24 compile."), std::string::npos);

    // A second compile empties the logs first.
    ASSERT_EQ(compile(kData16 + "\r\n", true), 0);
    // Bytes 0x10 to 0x1F cannot print as 2211, so finding it would mean the first dump was still
    // there.
    EXPECT_EQ(logs_.readFile(pic24Log("Pic24-BL1.log")).find("2211"), std::string::npos);
}

TEST(Pic24PlanTest, RoundedEndBlocksAndChecksum) {
    // E = (end / 128 + 1) * 128 in whole rows: the row holding end, one
    // more when end starts a row.
    struct Case {
        uint32_t end, rounded, blocks;
    } cases[] = {{0x107E, 0x1080, 4}, {0x1080, 0x1100, 8}, {0x1100, 0x1180, 12}};
    // A row is 128 addresses, or 4 blocks of 32. End 0x107E gives (0x107E / 128 + 1) * 128 =
    // 0x1080; end 0x1080 already belongs to the next row and gives 0x1100, 8 blocks.
    for (const auto& c : cases) {
        Pic24MemBuf img;
        img.beg = 0x1000;
        img.end = c.end;
        const Pic24Plan plan = pic24Plan(img);
        EXPECT_EQ(plan.roundedEnd, c.rounded);
        EXPECT_EQ(plan.totalBlocks, c.blocks);
        // Erased cells count as 0xFF bytes.
        EXPECT_EQ(plan.checksum, (c.rounded - 0x1000) * 2 * 0xFF);
    }
    // 0x1020 is a block boundary, yet the plan is empty: the image has to begin at exactly 0x1000.
    Pic24MemBuf notAt1000;
    notAt1000.beg = 0x1020;
    notAt1000.end = 0x2000;
    EXPECT_EQ(pic24Plan(notAt1000).totalBlocks, 0u);

    Pic24MemBuf img;
    img.setCell(0x1000, 0x2211);
    img.setCell(0x1001, 0x0033);
    // Block 1 starts at PC 0x1000. Its first two cells give four bytes, low half first; byte 4
    // comes from cell 0x1002, which was never set.
    const auto bytes = pic24BlockBytes(img, Pic24Blocks::blockStart(1));
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x33);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(Pic24Blocks::blockOf(0x1020), 2u);
    EXPECT_EQ(Pic24Blocks::kMaxBlocks, 1920u);
}

} // namespace
} // namespace vel

namespace vel {
namespace {

TEST_F(Pic24HexTest, SummaryGivesTheUpgradeFiguresAndRefusesBadFiles) {
    const auto path = (logs_.folder() / "s.hex").string();
    // 32 instructions of 2 addresses each: the last starts at 0x103E, and rounding up to a whole
    // row gives 0x1080, which is 4 blocks.
    test::writeFile(path, test::hexImage(32)); // PC 0x1000..0x103F
    std::ostringstream out, err;
    EXPECT_EQ(printHexSummary(path, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("Begin PC:    0x1000\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("End PC:      0x103E (image), 0x1080 (sent up to)\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("Blocks:      4\n"), std::string::npos);
    EXPECT_NE(out.str().find("Bad records: 0\n"), std::string::npos);

    EXPECT_NE(out.str().find("End record:  present\n"), std::string::npos);

    std::string bad = test::hexImage(32);
    // The first ":10" is the first 16-byte record, as the line before it starts with ":02". Twelve
    // characters on is a digit of its data.
    bad[bad.find(":10") + 12] = 'x';
    test::writeFile(path, bad);
    out.str("");
    // The figures are still printed, but one bad record is enough for a result of 1.
    EXPECT_EQ(printHexSummary(path, out, err), 1);
    EXPECT_NE(out.str().find("Bad records: 1\n"), std::string::npos);
    EXPECT_EQ(printHexSummary(path + ".missing", out, err), 1);

    std::string cut = test::hexImage(32);
    // Drops the end record together with its line end, so the records before it stay whole.
    cut.resize(cut.rfind(":00000001FF"));
    test::writeFile(path, cut);
    out.str("");
    err.str("");
    EXPECT_EQ(printHexSummary(path, out, err), 1);
    EXPECT_NE(out.str().find("End record:  missing\n"), std::string::npos);
    EXPECT_NE(err.str().find("bad file: no end-of-file record"), std::string::npos) << err.str();
    // compile() accepts an empty file, so the summary has to refuse it by itself.
    test::writeFile(path, "");
    err.str("");
    EXPECT_EQ(printHexSummary(path, out, err), 1);
    EXPECT_NE(err.str().find("is empty"), std::string::npos) << err.str();
}

} // namespace
} // namespace vel
