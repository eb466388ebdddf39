/*
 * Pins the lookup and text tables behind the inverter display: state and mode names, alarm lists,
 * link quality, model text and country codes. The expected strings are compared exactly, including
 * blanks, plus signs and odd spellings, so a change to a table needs the same change here. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "inverter/alarm_decode.h"
#include "inverter/country_codes.h"
#include "inverter/model_text.h"
#include "inverter/row_format.h"
#include "inverter/state_names.h"

namespace {

TEST(StateNames, ShortAndLongNamesByLowFiveBits) {
    struct Case {
        int state;
        const char* shortName;
        const char* longName;
    };
    // The upper three bits are masked off: 0xE8 & 0x1F is 8, so it reads BOOTLOAD just like 8.
    // That state has a short name of its own but the long name is the general "Error". Trailing
    // blanks belong to the names.
    const Case cases[] = {
        {0, "RUN-OK", "OPERATIONAL "},  {1, "INIT", "INITIALISING"},
        {2, "DC-LOW", "DC_POWER_LOW"},  {3, "GEO-DELAY", "CONNECTING  "},
        {4, "STANDBY", "STANDBY     "}, {5, "INHIBIT", "INHIBITED   "},
        {6, "ERRO", "Error"},           {7, "FAIL ", "MICRO-UNWELL"},
        {8, "BOOTLOAD", "Error"},       {9, "ERRO", "Error"},
        {31, "ERRO", "Error"},          {0x80, "RUN-OK", "OPERATIONAL "},
        {0xE8, "BOOTLOAD", "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(std::string(vel::stateShortName(uint8_t(c.state))), c.shortName);
        EXPECT_EQ(std::string(vel::stateLongName(uint8_t(c.state))), c.longName);
    }
}

TEST(StateNames, ModeFlagsShareOneCounter) {
    struct Case {
        int state;
        const char* shortText;
        const char* name;
        const char* description;
    };
    // The upper three bits each add one entry; 0x3F yields just the 0x20 one, as the lower five
    // are ignored. The short text puts a plus between entries, while name and description put one
    // before the first entry too.
    const Case cases[] = {
        {0x00, "", "", ""},
        {0x80, "[ENG ]", "+[ENGINERING]", "+[Engineering mode is ON.]"},
        {0x40, "[TEST]", "+[TEST-MODE+]", "+[Test mode is ON.]"},
        {0xE0, "[ENG ]+[TEST]+[TEMP]", "+[ENGINERING]+[TEST-MODE+]+[TEMP-OFF]",
         "+[Engineering mode is ON.]+[Test mode is ON.]+[*** Caution *** Temperature off test "
         "mode.]"},
        {0x3F, "[TEMP]", "+[TEMP-OFF]", "+[*** Caution *** Temperature off test mode.]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const vel::ModeText m = vel::decodeModes(uint8_t(c.state));
        EXPECT_EQ(m.shortText, c.shortText);
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.description, c.description);
    }
}

TEST(AlarmDecode, ListsWithHexPrefix) {
    struct Case {
        uint16_t word;
        const char* longList;
        const char* codeList;
        int count;
    };
    // One entry per set bit, lowest first: 0x8200 has bits 9 and 15, so two. The hex prefix goes
    // on the code list and has at least two digits. With no alarm both lists hold the prefix
    // alone.
    const Case cases[] = {
        {0x0003, "[DISCONNECT]+[OVER_+VOLT]", "0x03 +[DISC]+[AC+p]", 2},
        {0x3000, "[SURGE]+[PHASE]", "0x3000 +[SURG]+[PHASE]", 2},
        {0x0040, "[Run +HOT  ]", "0x40 +[Hot+]", 1},
        {0x8200, "[DELAY ]+[STOP]", "0x8200 +[DELAY ]+[STOP]", 2},
        {0x0000, "0x00 ", "0x00 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const vel::AlarmText a = vel::decodeAlarms(c.word, true);
        EXPECT_EQ(a.longList, c.longList);
        EXPECT_EQ(a.codeList, c.codeList);
        EXPECT_EQ(a.count, c.count);
    }
}

TEST(AlarmDecode, DescriptionsAndPlainVariant) {
    // Without the prefix the code list still starts with its plus sign. 0x0401 sets bits 0 and 10,
    // so there are two description lines, each ending in a newline.
    const vel::AlarmText a = vel::decodeAlarms(0x0401, false);
    EXPECT_EQ(a.longList, "[DISCONNECT]+[DC.Lnk.Low]");
    EXPECT_EQ(a.codeList, "+[DISC]+[DC-L]");
    EXPECT_EQ(a.description,
              " Alarm [DISCONNECT] Inverter output is OFF.\n"
              " Alarm [DC.Lnk.Low] Inverter thinks the 574V HV-DC power supply (DC-Link) is too "
              "low.\n");
}

TEST(AlarmDecode, TextsStopGrowingPastTheirLimit) {
    const vel::AlarmText a = vel::decodeAlarms(0xFFFF, true);
    // The count covers all 16 bits even though the description text stops early.
    EXPECT_EQ(a.count, 16);
    EXPECT_EQ(a.longList.substr(0, 13), "[DISCONNECT]+");
    EXPECT_NE(a.longList.find("+[STOP]"), std::string::npos);
    // Descriptions exceed the limit long before the last alarm: the text
    // stops after the entry that took it past 256 characters.
    EXPECT_GT(a.description.size(), 256u);
    // The limit is checked between entries, so the text may exceed 256 by part of one entry; 120
    // leaves room for that.
    EXPECT_LT(a.description.size(), 256u + 120u);
    EXPECT_EQ(a.description.find("STOP"), std::string::npos);
}

TEST(LinkQuality, RawByteConversion) {
    // From 154 up the result is the raw value minus 154, capped at 99: 200 gives 46, and 255 gives
    // 99 instead of 101. The tested values below 154 give 99 as well.
    const std::pair<int, int> cases[] = {{154, 0},  {200, 46}, {253, 99},  {254, 99},
                                         {255, 99}, {10, 99},  {0x42, 99}, {155, 1}};
    for (auto [raw, q] : cases)
        EXPECT_EQ(vel::linkQuality(uint8_t(raw)), q) << raw;
}

TEST(ModelText, SplitsModelPowerCellsAndFirmware) {
    // One object takes three texts in a row, so the checks also show what a later split replaces
    // and what it leaves alone.
    vel::ModelText m;
    m.split("ZIZ480_72 HV2.05 ");
    EXPECT_EQ(m.model.text, "ZIZ");
    EXPECT_EQ(m.power.text, "480");
    EXPECT_EQ(m.power.number, 480);
    EXPECT_EQ(m.cells.text, "72");
    EXPECT_EQ(m.cells.number, 72);
    EXPECT_EQ(m.firmware.text, "HV2.05");

    m.split("");
    EXPECT_EQ(m.firmware.text, "HV2.05"); // an empty text changes nothing

    // A text without model, power or cells replaces the earlier values with question marks instead
    // of keeping ZIZ, 480 and 72.
    m.split("BL 3.1");
    EXPECT_EQ(m.model.text, "??");
    EXPECT_EQ(m.power.text, "???");
    EXPECT_EQ(m.cells.text, "??");
    EXPECT_EQ(m.firmware.text, "BL 3.1");

    // Needs a fresh object: in the one above, power already holds text, and an untouched field
    // could not be told from a set one.
    vel::ModelText unknown;
    unknown.split("XZIZ999 HV1");
    EXPECT_EQ(unknown.model.text, "ZIZ999 HV1");
    EXPECT_EQ(unknown.power.text, ""); // never set: "HV" was present
    EXPECT_EQ(unknown.firmware.text, "HV1");
}

TEST(CountryCodes, NamesAndListIndexes) {
    EXPECT_STREQ(vel::countryName(1808), "HAWAII");
    EXPECT_STREQ(vel::countryName(2), "UnKnown");
    EXPECT_STREQ(vel::countryName(0), "FACTORY");
    const int codeOfIndex[] = {0, 44, 1, 33, 49, 1808, 91, 39, 34, 30, 1314};
    // Runs each list entry both ways, so index and code must stay exact inverses for 0 to 10.
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(vel::countryCodeForIndex(i), codeOfIndex[i]) << i;
        EXPECT_EQ(vel::countryIndexForCode(codeOfIndex[i]), i) << i;
    }
    EXPECT_EQ(vel::countryCodeForIndex(11), 0);
    EXPECT_EQ(vel::countryCodeForIndex(-1), 0);
    // An unlisted code falls back to index 0, which is also the index of code 0, so the result
    // alone does not tell the two apart.
    EXPECT_EQ(vel::countryIndexForCode(2), 0);
    EXPECT_EQ(vel::countryIndexForCodeText("1314"), 10);
    EXPECT_EQ(vel::countryCodeTextForIndex(5), "1808");
}

} // namespace
