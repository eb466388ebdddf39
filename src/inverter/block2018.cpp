/*
 * Reads values out of a telemetry block through Block2018 and formats them as display texts.
 * format2018Row() fills a row and also stores the temperatures in the record, but does not touch
 * the row's alarm texts; the codes for those come from block2018AlarmCodes().
 */
#include "inverter/block2018.h"

#include "inverter/alarm_decode.h"
#include "inverter/inverter_record.h"

#include "base/text.h"

namespace vel {
namespace {

// MPPT tracking values: where they sit and how wide each is. The firmware
// documents only their places, so they are shown as plain decimals in block
// order.
struct MpptField {
    int offset;
    int width;
};
constexpr MpptField kMppt[] = {{20, 2}, {38, 2}, {43, 1}, {46, 2}, {48, 2}, {50, 1}, {51, 2},
                               {53, 1}, {54, 2}, {56, 2}, {58, 2}, {60, 1}, {61, 1}};

} // namespace

std::string mpptText(const uint8_t* block) {
    const Block2018 k{block};
    std::string out;
    for (const MpptField& f : kMppt) {
        if (!out.empty())
            out += ' ';
        out += strf("%u", f.width == 2 ? k.u16(f.offset) : k.u8(f.offset));
    }
    return out;
}

std::string block2018AlarmCodes(const uint8_t* block) {
    const uint16_t word = Block2018{block}.alarm();
    // Zero is caught here because decodeAlarms() would still return the bare "0x00 " prefix.
    return word ? decodeAlarms(word, true).codeList : std::string();
}

void format2018Row(TInverterRecord& r, DisplayRow& row) {
    const Block2018 k{r.block2018};
    // Stored first, since the temperature text below reads them from the record. The Celsius value
    // is whole-number arithmetic: 77 F gives (385 - 160) / 9 = 25.
    r.tempF = k.tempF();
    r.tempC = k.tempC();
    row.serial = strf("%9d", int(r.header.serial));
    row.acVolts = strf("%3d", int(k.acVolt()));
    row.dcLink = strf("%3d", int(k.dcLink()));
    row.acWatts = strf("%3d", int(k.acPower()));
    row.pvVolts = strf("%.1f", k.pvTenths() / 10.0);
    // Splits the tenths into two whole numbers: 599 gives "59.9".
    row.frequency = strf("%d.%d", int(k.freqTenths() / 10), int(k.freqTenths() % 10));
    row.temperature = r.bootloaderMode ? "BLM     " : strf("%dF %dC", r.tempF, r.tempC);
    row.lifetime = strf("%9s", strf("%u.%u", k.lifeK(), k.lifeFraction()).c_str());
    row.linkQuality = strf("%2d", int(r.rssi2018));
    // Byte 11 is worth 24 hours a unit, so 2 there and 3 in byte 10 show as 51h.
    row.controllerClock = strf("%2uh %.2um %.2us", k.u8(11) * 24 + k.u8(10), k.u8(9), k.u8(8));
    row.firmwareVersion = strf("%9s", strf("%u.%u", k.u8(6), k.u8(7)).c_str());
    row.buckPwm = strf("%.3uk %.2u%%", k.pwmKhz(), k.pwmPercent());
    row.mppt = mpptText(r.block2018);
    row.status = strf("%8s", "RUN-OK");
}

} // namespace vel
