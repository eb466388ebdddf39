/*
 * Holds fixed tables about variables identified by a one-byte VID: their names, the order in which
 * tuning values follow one another, and default values per model. Lookups are linear scans that
 * report an unknown VID as null, as an empty optional or as a fallback name. The tables are
 * constants, so the pointers and spans handed out stay valid for the whole run.
 */
#include "consoles/vid_catalogue.h"

#include <array>

namespace vel {
namespace {

// VIDs are character codes and case matters: 'a' is the alarm state, 'A' the AC calibration.
constexpr VidInfo kCatalogue[] = {
    {'0', "FW", "VID_FW........................", ""},
    {'1', "INVERTER ON/OFF", "VID_INVERTER_ON_OFF...........", ""},
    {'3', "COUNTRY-CODE", "", "Country"},
    {'6', "VERSION", "", ""},
    {'7', "TEMP-ALARM", "", "TempAlarm"},
    {'8', "ACCUM-ENERGY", "VID_ACCUMULATED_ENERGY........", "AccumEnergy"},
    {'9', "Unhandled", "VID_MONITOR_INTERNAL_VARIABLE.", ""},
    {'A', "AC-CALIBRATE", "", "Grid_Scale"},
    {'P', "CONFIG-DATA", "VID_CONFIG_DATA...............", ""},
    {'a', "ALARM-STATE", "VID_READ_ALARM_STATE..........", ""},
    {'e', "ENGINEERING-MODE", "", "Engineering"},
    {'f', "AC-FREQ", "VID_GRID_FREQUENCY............", ""},
    {'g', "GRID-STATE", "VID_STORED_GRID_STATE.........", ""},
    {'i', "DC-LINK-MIN-RAMP", "VID_DC_LINK_MIN_RAMP..........", "dc_link_ramp_fld"},
    {'j', "POWER-UPPER-LIMIT", "VID_POWER_UPPER_LIMIT.........", "power_limit_tune"},
    {'k', "SLOW-CHANGE", "VID_SLOW_CHANGE_RATE..........", "Slow_Rate"},
    {'l', "MPPT-PERIOD", "VID_MPPT_PERIOD...............", "MPPTPeriod"},
    {'m', "AC-GRID-SCALE", "VID_GRID_AVERAGING_SCALE......", "Grid_Scale"},
    {'n', "DC-LINK-MIN-CONNECT", "VID_DC_LINK_MIN_FOR_CONNECTION ", "dc_connect"},
    {'p', "FAST-CHANGE", "VID_FAST_CHANGE_RATE..........", "Fast_Rate"},
    {'q', "BUCK-CURRENT-SCALE", "VID_BUCK_CURRENT_SCALE........", "BuckScale"},
    {'r', "DC-INJECTION", "VID_DC_INJECTION_THRESHOLD....", "DC_Inject_Thresh"},
    {'t', "Unhandled", "VID_DEVELOPMENT_TEST..........", ""},
    {'u', "UPDATE-PARAM", "", ""},
};

// Each entry ends with the VID that comes next, and 0 ends the chain. From 'i' it runs n, r, k, p,
// m, l, q, 7, j, u. A new step needs its predecessor's link changed too.
constexpr TuningLink kChain[] = {
    {'i', "dc_link_ramp_chk", 'n'},
    {'n', "dc_connect_chk", 'r'},
    {'r', "DC_Inject_Thresh_chk", 'k'},
    {'k', "Slow_Rate_chk", 'p'},
    {'p', "Fast_Rate_chk", 'm'},
    {'m', "Grid_Scale_chk", 'l'},
    {'l', "MPPTPeriod_chk", 'q'},
    {'q', "BuckScale_chk", '7'},
    {'7', "TempAlarm_chk", 'j'},
    {'j', "power_chk", 'u'},
    {'u', "power_chk", 0},
};

// The chain's first nine VIDs in the same order, without 'j' and 'u'. Each of them has a row in
// kDefaults.
constexpr uint8_t kTuningFields[] = {'i', 'n', 'r', 'k', 'p', 'm', 'l', 'q', '7'};

struct Defaults {
    uint8_t vid;
    int values[3];
};
constexpr Defaults kDefaults[] = {
    {'i', {792, 704, 808}},    {'r', {39, 100, 39}},   {'n', {439, 439, 439}},
    {'k', {4096, 4096, 4096}}, {'p', {16, 16, 16}},    {'l', {30000, 30000, 30000}},
    {'m', {331, 331, 331}},    {'q', {100, 100, 100}}, {'7', {10, 10, 10}},
};

} // namespace

const VidInfo* vidInfo(uint8_t vid) {
    for (const auto& v : kCatalogue)
        if (v.vid == vid)
            return &v;
    return nullptr;
}

std::span<const VidInfo> vidCatalogue() {
    return kCatalogue;
}

// "Unhandled" is also the catalogue's name for '9' and 't', so use vidInfo() to tell whether a VID
// is known.
std::string vidShortName(uint8_t vid) {
    const VidInfo* v = vidInfo(vid);
    return v ? v->shortName : "Unhandled";
}

std::span<const TuningLink> tuningChain() {
    return kChain;
}

std::span<const uint8_t> tuningFieldVids() {
    return kTuningFields;
}

std::optional<int> tuningDefault(int modelIndex, uint8_t vid) {
    // Models 0 and 2 have their own column; any other index, negative ones included, uses column
    // 1, which also keeps the access inside the array. For 'i', model 2 gives 808 and model 5
    // gives 704, while 'j' has no row and gives nullopt.
    const int item = modelIndex == 0 || modelIndex == 2 ? modelIndex : 1;
    for (const auto& d : kDefaults)
        if (d.vid == vid)
            return d.values[item];
    return std::nullopt;
}

} // namespace vel
