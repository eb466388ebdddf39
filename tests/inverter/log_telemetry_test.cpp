/*
 * Checks the text and the timing of the telemetry logs by filling a record, logging it, moving the
 * clock and reading the files back. One update can go to two places: a log per serial number,
 * limited to one line a minute, and a daily log shared by the records, which takes every update.
 * The telemetry-2018 log is separate, fed from a raw frame stored in the record, and has its own
 * columns. Column headers come back after a set number of lines, so expected line counts are
 * header lines plus data lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/log_batch.h"
#include "inverter/report_line.h"
#include "inverter/telemetry_logs.h"
#include "log_fixture.h"

namespace {

namespace fs = std::filesystem;
using veltest::LogFixture;
using veltest::Reading;

// The expected file names spell this number out, and the batch test also uses the next one, so
// change them together.
constexpr uint32_t kSerial = 110076862;

const char* const kDateHeader =
    "Date-MDY Time      Serial-No  ACW  ACV  FRQ  AC-Wh  Life-Kwh  Temp  "
    "Hardware  Firmware-Ver  Run-Time  Status    Alarm-Mnemonic-Codes  ";
// The date column with its two blanks takes 19 characters, here and in the titles. Tests use that
// 19 to cut the column off.
const char* const kDashes = "-----------------  ---------  ---  ---  --  -----  --------  ----  "
                            "--------  ------------  --------  --------  ----------------------";

class TelemetryLogTest : public LogFixture {
  protected:
    fs::path serialLog() const { return root() / "Log/Serial/VEL Serial 110076862.log"; }
    // Tied to the fixture's start date; a test that moves the clock to another day needs another
    // path.
    fs::path dailyLog() const {
        return root() / "Log/Month/2024-03-Mar/VEL 2024-03-Mar-07 Day-Time.log";
    }

    // The fields of a report line as its layout gives them: two blanks
    // between fields, each right-aligned in its width (a longer text kept
    // whole); the lifetime has no width. Empty when the line does not
    // follow the layout.
    static std::vector<std::string> fields(const std::string& line) {
        // Thirteen groups, from date and time to the alarm text. The two separating blanks stay
        // outside the groups and padding stays inside, so a caller can check alignment: "   49"
        // after the serial number gives " 49".
        static const std::regex layout(
            R"(^(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)  ( *\d{1,9}|\d{10,})  ( *\d+)  ( *\d+)  ( *\d+)  ( *\d+)  )"
            R"(( *[\d.]+)  ( *\S+)  ( *\S+)  ( *\S+)  ( *\d+h +\d+m)  ( *\S+)  (.*)$)");
        std::smatch m;
        if (!std::regex_match(line, m, layout))
            return {};
        std::vector<std::string> out;
        // Group 0 is the whole line, so the fields start at 1, and field 0 of the result is the
        // date and time.
        for (std::size_t i = 1; i < m.size(); ++i)
            out.push_back(m[i].str());
        return out;
    }

    vel::TelemetryLogs logs;
};

TEST_F(TelemetryLogTest, ReportLineAndHeaderTexts) {
    Reading v;
    v.acPower = 49;
    v.acFreq = 59;
    v.lifeK = 14;
    v.lifeW = 666;
    v.tempC = 24;
    v.up = 125;
    v.dayWh = 1234.9;
    auto r = record(kSerial, {});
    // Stored before set, so that recompute runs with this text in place.
    r->firmwareText = "ZIZ480_72 HV2.05";
    set(*r, v);
    // Fractions are cut, not rounded: 1234.9 Wh prints as 1234, and 14 kWh with 666 Wh prints as
    // 14.66. The run time counts minutes, so 125 becomes 2h 5m.
    EXPECT_EQ(vel::reportLine(*r, false), "110076862   49  240  59   1234     14.66   24C    "
                                          "480-72    HV2.05     2h  5m    RUN-OK  ");
    EXPECT_EQ(vel::reportLine(*r, true), "03/07/24 09:05:31  " + vel::reportLine(*r, false));
    // The line end passed in also opens the header, which is why each header starts with an empty
    // line in the files.
    EXPECT_EQ(vel::reportColumnHeader(true, "\r\n"),
              std::string("\r\n") + kDateHeader + "\r\n" + kDashes + "\r\n");
    EXPECT_EQ(
        vel::reportColumnHeader(false, "\n"),
        "\nSerial-No  ACW  ACV  FRQ  AC-Wh  Life-Kwh  Temp  Hardware  Firmware-Ver  Run-Time  "
        "Status    Alarm-Mnemonic-Codes  \n" +
            std::string(kDashes + 19) + "\n");
    // The option is read on each call: the same record now prints 7 March as 07/03 instead of
    // 03/07, and the title changes with it.
    opts().dateDMY = 1;
    EXPECT_EQ(vel::reportColumnHeader(true, "\n").substr(0, 21), "\nDate-DMY Time      S");
    EXPECT_EQ(vel::reportLine(*r, true).substr(0, 19), "07/03/24 09:05:31  ");

    // Alarm codes and the VID table's trailing text end the line.
    v.alarm = 0x0003;
    set(*r, v);
    // The trailer is appended directly after the alarm codes with no separator, so its leading
    // blank is part of the text.
    r->vidTable.trailer = " note";
    const std::string line = vel::reportLine(*r, false);
    const std::string tail = "RUN-OK  0x03 +[DISC]+[AC+p] note";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

TEST_F(TelemetryLogTest, SerialLogAtMostOncePerIntervalDailyLogEveryUpdate) {
    auto r = record(kSerial, {});
    // The clock moves 5 s after each update, so t is also the time elapsed: 0 to 180 in steps of 5
    // makes 37 updates.
    for (int t = 0; t <= 180; t += 5) {
        set(*r, Reading{.acPower = static_cast<uint16_t>(t)});
        logs.logTelemetry(*r);
        advance(5);
    }
    const auto serial = fileLines(serialLog());
    ASSERT_EQ(serial.size(), 3u + 4u); // header, then the updates at 0, 60, 120 and 180 s
    EXPECT_EQ(serial[0], "");
    EXPECT_EQ(serial[1], kDateHeader);
    EXPECT_EQ(serial[2], kDashes);
    EXPECT_EQ(serial[3].substr(0, 19), "03/07/24 09:05:31  ");
    // Updates 5 to 55 s after the first are left out of this log; the one at exactly 60 s is
    // written.
    EXPECT_EQ(serial[4].substr(0, 19), "03/07/24 09:06:31  ");
    EXPECT_EQ(serial[6].substr(0, 19), "03/07/24 09:08:31  ");
    EXPECT_EQ(fileLines(dailyLog()).size(), 3u + 37u);
}

// Lines gathered per poll step reach the files only when the step ends,
// and then exactly as line-by-line writing leaves them: the same headers,
// the same lines, in the same order, for new files and for a log folder
// removed while the program runs.
TEST_F(TelemetryLogTest, BatchedStepsWriteTheSameFilesAsLineByLine) {
    // A header every 4 lines does not divide the 10 daily lines of a step, so headers fall at
    // different places within the steps and the count has to carry across them.
    opts().reportHeaderLines = 4;
    const char* files[] = {"Log/Month/2024-03-Mar/VEL 2024-03-Mar-07 Day-Time.log",
                           "Log/Serial/VEL Serial 110076862.log",
                           "Log/Serial/VEL Serial 110076863.log"};
    // Both runs start from the same time with fresh loggers and records and differ in root folder
    // and batching alone, so any difference between the files comes from batching.
    const auto run = [&](const fs::path& rootDir, bool batched) {
        vel::copyText(opts().logRootFolder, rootDir.c_str());
        setTime(9, 5, 31);
        vel::TelemetryLogs logs2;
        auto a = record(kSerial, {});
        auto b = record(kSerial + 1, {});
        std::uintmax_t written = 0;
        // Each step covers 5 * 7 = 35 s, so a serial log's minute spans more than one step.
        for (int step = 0; step < 6; ++step) {
            // The folder goes between two batches, before the new scope opens, and at the same
            // point in the direct run. Both must recreate it and start the daily file again with a
            // header.
            if (step == 3)
                fs::remove_all(rootDir / "Log/Month");
            // An optional lets one loop serve both runs; without batching it stays empty and the
            // reset below does nothing.
            std::optional<vel::LogBatchScope> scope;
            if (batched)
                scope.emplace();
            for (int i = 0; i < 5; ++i) {
                set(*a, Reading{.acPower = static_cast<uint16_t>(step * 10 + i)});
                set(*b, Reading{.acPower = static_cast<uint16_t>(step * 20 + i)});
                logs2.logTelemetry(*a);
                logs2.logTelemetry(*b);
                advance(7);
            }
            const fs::path daily = rootDir / files[0];
            // file_size throws for a file that does not exist, as in the first step, so that case
            // counts as 0.
            const std::uintmax_t size = fs::exists(daily) ? fs::file_size(daily) : 0;
            // Step 3 is left out because the daily file was just deleted, while written still
            // holds its size from step 2.
            if (batched && step != 3) {
                EXPECT_EQ(size, written) << "step " << step << " written before it ended";
            }
            // Ends the batch, which writes the gathered lines. The size must be read after this to
            // serve as the next step's baseline.
            scope.reset();
            written = fs::exists(daily) ? fs::file_size(daily) : 0;
        }
    };
    run(dir_ / "direct", false);
    run(dir_ / "batched", true);
    for (const char* f : files) {
        SCOPED_TRACE(f);
        // Two empty texts would compare equal, so the direct run must first prove that it wrote
        // something.
        EXPECT_FALSE(readFile(dir_ / "direct" / f).empty());
        EXPECT_EQ(readFile(dir_ / "batched" / f), readFile(dir_ / "direct" / f));
    }
}

TEST_F(TelemetryLogTest, HeaderRepeatsAfterReportHeaderLines) {
    opts().reportHeaderLines = 50;
    auto r = record(kSerial, {});
    for (int i = 0; i < 120; ++i) {
        logs.logTelemetry(*r);
        advance(1);
    }
    const auto lines = fileLines(dailyLog());
    ASSERT_EQ(lines.size(), 3u * 3u + 120u);
    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == kDateHeader)
            headers.push_back(i);
    // Each header is an empty line, titles and dashes before 50 data lines.
    EXPECT_EQ(headers, (std::vector<std::size_t>{1, 1 + 53, 1 + 106}));
    // The first block fills indexes 0 to 52, three header lines and 50 data lines. The second
    // header therefore has its empty line at 53, titles at 54 and dashes at 55.
    EXPECT_EQ(lines[53], "");
    EXPECT_EQ(lines[55], kDashes);
}

TEST_F(TelemetryLogTest, SerialLogLinesParseBackByTheHeaderColumns) {
    struct Case {
        Reading in;
        const char* status;
    };
    const std::vector<Case> cases = {
        {{.acPower = 0, .acVolt = 0, .acFreq = 0, .dayWh = 0}, "RUN-OK"},
        {{.acPower = 249,
          .acVolt = 241,
          .acFreq = 60,
          .lifeK = 1234,
          .lifeW = 567,
          .up = 61,
          .dayWh = 987.6},
         "RUN-OK"},
        {{.acPower = 999,
          .acVolt = 265,
          .acFreq = 50,
          .up = 59999,
          .alarm = 0x8001,
          .state = 4,
          .dayWh = 99999},
         "STANDBY"},
        {{.acPower = 12, .acVolt = 199, .acFreq = 49, .state = 3, .dayWh = 5.5}, "GEO-DELAY"},
    };
    auto r = record(kSerial, {});
    r->firmwareText = "ZIZ360_72 HV12.345";
    for (const Case& c : cases) {
        set(*r, c.in);
        logs.logTelemetry(*r);
        // A full minute makes every case due in the serial log; a shorter step would drop lines
        // and shift the indexes below.
        advance(60);
    }
    const auto lines = fileLines(serialLog());
    ASSERT_EQ(lines.size(), 3u + cases.size());
    auto trimmed = [](std::string t) { return t.erase(0, t.find_first_not_of(' ')); };
    // Right-aligned in a width, or longer and whole.
    auto inWidth = [](const std::string& text, std::size_t width) {
        // A text longer than its column is kept whole, so a wide value pushes the rest of the line
        // right instead of losing digits.
        return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(lines[3 + i]);
        const auto f = fields(lines[3 + i]);
        // fields returns an empty vector for a line that breaks the layout, so this must stop the
        // test before the indexes below are used.
        ASSERT_EQ(f.size(), 13u);
        const Reading& in = cases[i].in;
        EXPECT_EQ(f[1], "110076862");
        EXPECT_EQ(f[2], inWidth(std::to_string(in.acPower), 3));
        EXPECT_EQ(f[3], inWidth(std::to_string(in.acVolt), 3));
        EXPECT_EQ(f[4], inWidth(std::to_string(in.acFreq), 2));
        EXPECT_EQ(f[5], inWidth(std::to_string(static_cast<int>(in.dayWh)), 5));
        EXPECT_EQ(f[9], "HV12.345") << "firmware in 8";
        // Right-aligned in 8 with the slot's own leading blanks.
        EXPECT_EQ(trimmed(f[11]), cases[i].status);
        EXPECT_GE(f[11].size(), 8u);
        EXPECT_GE(f[10].size(), 6u);
    }
    // The second case: 1234 kWh and 567 Wh, cut to two decimals, with one blank of padding to fill
    // eight characters.
    EXPECT_EQ(fields(lines[4])[6], " 1234.56");
    // The third case: 59999 minutes is 999 * 60 + 59, which makes the hours three digits wide.
    EXPECT_EQ(trimmed(fields(lines[5])[10]), "999h 59m");
}

TEST_F(TelemetryLogTest, GatewayAddressMovesTheLogs) {
    auto r = record(kSerial, {});
    r->setSourceIp("192.168.1.20", 0);
    logs.logTelemetry(*r);
    EXPECT_TRUE(fs::exists(root() / "Log/TCP/IP 192.168.1.20/Serial/VEL Serial 110076862.log"));
    EXPECT_TRUE(fs::exists(root() / "Log/TCP/IP 192.168.1.20/Month/2024-03-Mar/"
                                    "VEL 2024-03-Mar-07 Day-Time.log"));
    // The address replaces the plain location; the line is not written to both.
    EXPECT_FALSE(fs::exists(serialLog()));
}

TEST_F(TelemetryLogTest, UncreatableFolderSkipsTheLineAndGoesOn) {
    fs::create_directories(root() / "Log");
    // Blocks the serial log's folder alone. The daily log must still get its header and line, four
    // lines in all.
    std::ofstream(root() / "Log/Serial") << "a file where the folder belongs";
    auto r = record(kSerial, {});
    EXPECT_NO_THROW(logs.logTelemetry(*r));
    EXPECT_TRUE(fs::is_regular_file(root() / "Log/Serial"));
    EXPECT_EQ(fileLines(dailyLog()).size(), 4u);

    // The whole log root unwritable: nothing written, nothing thrown.
    std::ofstream(dir_ / "rootfile") << "x";
    vel::copyText(opts().logRootFolder, (dir_ / "rootfile").c_str());
    // Makes the serial log due again, so that both logs meet the unusable root and not just the
    // daily one.
    advance(60);
    EXPECT_NO_THROW(logs.logTelemetry(*r));
    EXPECT_EQ(readFile(dir_ / "rootfile"), "x");
}

// A type-26 frame with known values in its 2018 block.
std::vector<uint8_t> frame2018(uint32_t serial) {
    // The frame is 18 bytes of header and a 64-byte block. Whatever is not set below stays zero.
    std::vector<uint8_t> f(82, 0);
    std::memcpy(f.data(), &serial, 4);
    const uint32_t umac = vel::kInverterUpperMac;
    std::memcpy(f.data() + 4, &umac, 4);
    f[14] = 26;
    f[16] = 200; // link quality 46
    uint8_t* b = f.data() + 18;
    // Stores the low byte first, at an offset counted from the start of the block and not of the
    // frame.
    auto put16 = [b](int off, unsigned v) {
        b[off] = static_cast<uint8_t>(v);
        b[off + 1] = static_cast<uint8_t>(v >> 8);
    };
    b[6] = 2, b[7] = 5;                       // firmware 2.5
    b[8] = 5, b[9] = 4, b[10] = 3, b[11] = 1; // 1 day 3 h 4 min 5 s
    // The values differ from one another so that a mixed-up column shows in the expected line.
    // Some are stored in tenths: 325 prints as 32.5 and 600 as 60.0.
    put16(18, 240);
    put16(22, 380);
    put16(24, 250);
    put16(26, 325);
    put16(28, 77);
    put16(30, 5);
    put16(32, 123);
    put16(34, 600);
    put16(36, 0x0003);
    put16(40, 20);
    b[42] = 50;
    return f;
}

class Telemetry2018LogTest : public TelemetryLogTest {
  protected:
    fs::path telemLog(uint32_t serial) const {
        return root() / ("Log/Telem/Telemetry " + std::to_string(serial) + ".log");
    }
    // The frame carries the same serial number as the record, and it has to be accepted before
    // logTelemetry2018 has anything from it to print.
    std::unique_ptr<vel::TInverterRecord> record2018(uint32_t serial) {
        auto r = record(serial, {});
        const auto f = frame2018(serial);
        EXPECT_TRUE(r->telem_2018_set(f.data(), f.size()));
        return r;
    }
};

TEST_F(Telemetry2018LogTest, HeaderAndLineWithoutBootReason) {
    opts().useRcon = 0;
    auto r = record2018(100200300);
    logs.logTelemetry2018(*r);
    const auto lines = fileLines(telemLog(100200300));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Date and Time      Serial-No  RS  LIFE-KWH  PIC24-CLOCK  FIRMWARE  "
                        "Alarm-Mnemonic-Codes----  ACW  PVDC  DCL  FRQ  ACV  P24-TEMP  BUCK-PWM  "
                        "MPPT TRACKING INFO------------------------------------------------------");
    EXPECT_EQ(lines[2], "-----------------  ---------  --  --------  -----------  --------  "
                        "------------------------  ---  ----  ---  ---  ---  --------  --------  "
                        "------------------------------------------------------------------------");
    // Days are folded into the hours, so 1 day 3 h prints as 27h. The temperature is stored in
    // Fahrenheit and shown in both units: (77 - 32) * 5 / 9 = 25.
    EXPECT_EQ(lines[3], "03/07/24 09:05:31  100200300  46      123.5  27h 04m 05s        2.5  "
                        "0x03 +[DISC]+[AC+p]       250  32.5  380  60.0  240   77F 25C  020k 50%  "
                        "0 0 0 0 0 0 0 0 0 0 0 0 0");
}

TEST_F(Telemetry2018LogTest, BootReasonColumnWithUseRcon) {
    opts().useRcon = 1;
    auto r = record2018(100200300);
    // Set by hand, as frame2018 puts in no boot reason.
    r->listRow.bootReason = "[POR]";
    logs.logTelemetry2018(*r);
    const auto lines = fileLines(telemLog(100200300));
    ASSERT_EQ(lines.size(), 4u);
    // 92 characters reach to the end of the FIRMWARE column: 57 before the boot column, 25 for it
    // with its single blank, and 10 for FIRMWARE.
    EXPECT_EQ(lines[1].substr(0, 92), "Date and Time      Serial-No  RS  LIFE-KWH  PIC24-CLOCK  "
                                      "Boot-RCON-Mnemonic-Codes FIRMWARE  ");
    EXPECT_EQ(lines[2].substr(0, 92), "-----------------  ---------  --  --------  -----------  "
                                      "------------------------ --------  ");
    EXPECT_EQ(lines[3].substr(0, 80),
              "03/07/24 09:05:31  100200300  46      123.5  27h 04m 05s  [POR]        2.5  0x03");
}

TEST_F(Telemetry2018LogTest, OnlyForItsSerialRangeAndWithTheOptionOn) {
    // Both ends of the range are included: 100000 and 200000000 are logged, their outer neighbours
    // are not.
    const std::vector<std::pair<uint32_t, bool>> cases = {
        {99999, false}, {100000, true}, {200000000, true}, {200000001, false}};
    for (auto [serial, logged] : cases) {
        SCOPED_TRACE(serial);
        auto r = record2018(serial);
        logs.logTelemetry2018(*r);
        EXPECT_EQ(fs::exists(telemLog(serial)), logged);
    }
    // The serial number lies inside the range and has not been logged before, so the absent file
    // can only be due to the option.
    opts().telem2018Log = 0;
    auto r = record2018(100200301);
    logs.logTelemetry2018(*r);
    EXPECT_FALSE(fs::exists(telemLog(100200301)));
}

TEST_F(Telemetry2018LogTest, HeaderRepeatsWithReportHeaderLines) {
    opts().reportHeaderLines = 2;
    auto r = record2018(100200300);
    // The clock stands still here, and still all five calls write: this log has no one-minute
    // limit.
    for (int i = 0; i < 5; ++i)
        logs.logTelemetry2018(*r);
    const auto lines = fileLines(telemLog(100200300));
    // header + 2 lines, header + 2 lines, header + 1 line
    EXPECT_EQ(lines.size(), 3u * 3u + 5u);
    // Each header opens with the file's only kind of empty line, so counting those counts the
    // headers.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string()), 3);
}

} // namespace
