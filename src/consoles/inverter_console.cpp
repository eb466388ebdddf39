// Target, VID replies and the read and write sequences.
#include "consoles/inverter_console.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "inverter/country_codes.h"
#include "inverter/inverter_record.h"

namespace vel {
namespace {

// A VID is a single character code and also the index into the 256-entry values_ and tuningChecks_
// arrays, so case matters: 'a' (97) and 'A' (65) are separate slots.
constexpr uint8_t kVidRun = '1';
constexpr uint8_t kVidCountry = '3';
constexpr uint8_t kVidFirmware = '6';
constexpr uint8_t kVidTempAlarm = '7';
constexpr uint8_t kVidEnergy = '8';
constexpr uint8_t kVidEngineering = 'e';
constexpr uint8_t kVidPowerLimit = 'j';
constexpr uint8_t kVidAcCalibrate = 'A';
// A command code for runCommand, not a VID: it has no slot in values_ and no sequence waits for
// it.
constexpr uint16_t kRunCommand = 'T';

// Drops the blanks dateTimeStamp may leave at the end, so the memo lines that end in a stamp end
// cleanly.
std::string stamp() {
    std::string s = dateTimeStamp(dayFirstDates());
    // The empty test must come first, because back() on an empty string is undefined.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Accepts one optional minus sign followed by decimal digits alone: "-12" and "007" pass, while
// "", "-", "+5", "1.5" and " 5" fail. There is no range check, so a very long run of digits passes
// too.
bool isNumber(std::string_view text) {
    if (text.empty())
        return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" gives i = 1 = size; without this test all_of would accept it, being true for an
    // empty range.
    if (i == text.size())
        return false;
    return std::all_of(text.begin() + long(i), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// The steady clock does not jump when the system time is changed, which is what time-outs need.
// Its starting point is arbitrary, so just differences between two readings mean anything.
uint64_t steadyMilliseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The view is held as a pointer so that setView can replace it later. upgrade_ receives *this as
// its view while the members declared after it, such as target_ and values_, are not yet
// constructed, so its constructor must not call back into the console.
InverterConsole::InverterConsole(InverterCommandSender& sender, InverterConsoleView& view,
                                 MsClock clock, RecordLookup records)
    : sender_(sender), view_(&view), clock_(std::move(clock)), records_(std::move(records)),
      upgrade_(sender, *this) {
    // The tuning VIDs of the chain start out checked; the other entries keep the false they got
    // from the array's initialiser.
    for (const auto& link : tuningChain())
        tuningChecks_[link.vid] = true;
}

// ---- Output -----------------------------------------------------------------------

ConsoleMemo InverterConsole::pageMemo(int page) const {
    // The cast relies on the first seven ConsoleMemo values being equal to the page indexes. Page
    // 2 gives Tuning, while -1 or 7 falls back to the PIC24 console output.
    return page >= 0 && page <= 6 ? static_cast<ConsoleMemo>(page) : ConsoleMemo::P24cout;
}

ConsoleMemo InverterConsole::activeMemo() const {
    return pageMemo(view_->activePage());
}

void InverterConsole::memosLine(std::string_view text) {
    view_->memoLine(ConsoleMemo::Pic24, text);
    // On page 5 the user is looking at the other PIC24 memo, so the line is repeated there to be
    // seen at once.
    if (view_->activePage() == 5)
        view_->memoLine(ConsoleMemo::P24cout, text);
}
void InverterConsole::pic24Line(std::string_view text) {
    view_->memoLine(ConsoleMemo::Pic24, text);
}
void InverterConsole::activeLine(std::string_view text) {
    view_->memoLine(activeMemo(), text);
}
void InverterConsole::consoleLine(std::string_view text) {
    view_->memoLine(ConsoleMemo::P24cout, text);
}
void InverterConsole::progress(bool visible, int percent, std::string_view status) {
    view_->otaProgress(visible, percent, status);
}
void InverterConsole::telemText(std::string_view text) {
    view_->setShown("p24_bootload_telem", true);
    view_->setText("p24_bootload_telem", text);
}
void InverterConsole::signalStrength(uint8_t status) {
    // Zero stands for no reading, so the label is hidden instead of showing -154.
    if (status == 0) {
        view_->setShown("Text_rssi", false);
        return;
    }
    // The raw status is shown with an offset of 154: a status of 100 reads as -54.
    view_->setText("Text_rssi", std::to_string(int(status) - 154));
    view_->setShown("Text_rssi", true);
    // Restarts the age that secondTick counts up; without fresh readings the label disappears
    // after kRssiHideSeconds ticks.
    rssiAge_ = 0;
}
void InverterConsole::playClick() {
    view_->playClick();
}
void InverterConsole::flashBlockShown(uint32_t bid) {
    view_->setText("p24_flash_bid", std::to_string(bid));
}

// ---- Target -----------------------------------------------------------------------

void InverterConsole::openFor(const InverterMac& mac) {
    // Opening the inverter that is already the target stays possible during an upgrade; a
    // different one is refused and leaves target, caption and fields as they were.
    if (upgrade_.busy() && mac != target_) {
        pic24Line("Target not changed: a PIC24 upgrade is running.");
        return;
    }
    target_ = mac;
    // The upgrade engine is told the target separately, so it has to be updated wherever target_
    // changes.
    upgrade_.setTarget(mac.value());
    const std::string sn = strf("SN %ld", long(mac.serial));
    view_->setCaption("Inverter " + sn);
    view_->setText("serial_text", sn);
    // The lookup may have been left out of the constructor, and calling an empty std::function
    // throws. The lookup itself may also return null for an unknown serial, in which case the name
    // fields keep their text.
    if (records_) {
        if (TInverterRecord* r = records_(mac.serial)) {
            view_->setText("InverterName", r->name);
            view_->setText("InverterHide", r->hidden ? "1" : "0");
            view_->memoLine(ConsoleMemo::Name, "VEL " + stamp());
            view_->memoLine(ConsoleMemo::Name, "Name tab values read from database");
        }
    }
}

bool InverterConsole::setTargetMac(uint64_t eui) {
    // A new target in the middle of an upgrade would leave the inverter in
    // its bootloader and send the rest of the image elsewhere.
    if (upgrade_.busy()) {
        // Unlike openFor, this refuses during an upgrade even when the MAC is the current one.
        pic24Line("Set MAC refused: a PIC24 upgrade is running. Stop it first.");
        return false;
    }
    target_ = InverterMac::fromValue(eui);
    upgrade_.setTarget(eui);
    view_->setText("serial_text", strf("SN %ld", long(target_.serial)));
    pic24Line(strf("Serial:%u", unsigned(target_.serial)));
    pic24Line("Mac:0x" + euiHex(eui));
    return true;
}

// The address is remembered even when the router is switched off. The serial shown is the low 32
// bits of the EUI: one ending in 0001E240 hex shows as SN 123456.
void InverterConsole::setRouter(uint64_t eui, bool on) {
    routerEui_ = eui;
    routerOn_ = on;
    view_->setText("router_group", on ? strf("Router: SN %ld ", long(uint32_t(eui)))
                                      : std::string("Router: Disabled"));
}

void InverterConsole::saveName(const std::string& name, bool hide) {
    view_->memoLine(ConsoleMemo::Settings, "Settngs tab ");
    // Serial 0 means that no inverter has been chosen, so there is no record to save into.
    if (target_.serial == 0) {
        view_->memoLine(ConsoleMemo::Name, "getData_tab_name()  Error serial=0");
        return;
    }
    TInverterRecord* r = records_ ? records_(target_.serial) : nullptr;
    if (!r) {
        view_->memoLine(ConsoleMemo::Name, "getData_tab_name()  Error rec=0");
        return;
    }
    // Name and hide flag are both set before writeIni, so that one write stores the two together.
    r->name = name;
    if (r->owner)
        r->setHide(hide);
    else
        r->hidden = hide ? 1 : 0;
    r->writeIni();
    view_->memoLine(ConsoleMemo::Name, "VEL " + stamp());
    view_->memoLine(ConsoleMemo::Name, "Name tab values saved to database");
}

// Changes the flag in the record in memory and does not call writeIni itself. Without a record for
// the target, the memo line is the sole effect.
void InverterConsole::setTelemetryLog(bool on) {
    line(strf("Log Telem=%d", on ? 1 : 0));
    if (TInverterRecord* r = records_ ? records_(target_.serial) : nullptr)
        r->telemLog = on ? 1 : 0;
}

void InverterConsole::setConsoleDebug(bool on) {
    // The flag lives in the upgrade engine's settings, which is also where consoleDebug() reads
    // it, so there is no second copy to keep in step.
    upgrade_.settings.consoleDebug = on;
    view_->setText("Button_p24_debug", on ? "Debug ON" : "Debug OFF");
    consoleLine(strf("Console Debug=%d %d", on ? 1 : 0, view_->activePage()));
    consoleLine("TX MAC:" + euiHex(target_.value()));
}

// ---- Single VIDs ------------------------------------------------------------------

void InverterConsole::sendRead(uint8_t vid) {
    line("DoZozi query for " + vidShortName(vid));
    sender_.readVid(target_, vid);
}

// Reads one VID without starting a sequence. The reply takes the same path as a sequence's reply,
// so it also moves a running read on if that read is waiting for this VID.
void InverterConsole::readVid(uint8_t vid) {
    sendRead(vid);
}

void InverterConsole::writeVid(uint8_t vid, std::string_view value) {
    // Cuts the value to 63 characters and takes a copy. The copy is needed because sendWrite
    // passes a view of values_[vid] itself, which the assignment below would otherwise overwrite
    // while it is being read.
    const std::string text(value.substr(0, 63));
    line("DoZozi write to " + vidShortName(vid) + " [" + text + "]");
    // Keeps the text as sent, after the cut, so a retry repeats exactly the same value.
    values_[vid] = text;
    sender_.writeVid(target_, vid, text);
}

// The text comes from values_, so a sequence must store the value there before its step begins.
// First sends and retries both come through here.
void InverterConsole::sendWrite(uint8_t vid) {
    const std::string& v = values_[vid];
    line("Auto write " + vidShortName(vid) + " [" + v + "]");
    writeVid(vid, v);
}

void InverterConsole::inverterOnOff(bool on) {
    values_[kVidRun] = on ? "1" : "0";
    sender_.writeVid(target_, kVidRun, values_[kVidRun]);
}

void InverterConsole::runStartStop(bool start) {
    // This goes out as a command rather than a VID write, so values_ for the run VID is left
    // untouched and vidWriteAck plays no part.
    line(start ? "STATUS=1" : "STATUS=0");
    sender_.runCommand(target_, kRunCommand, start ? '1' : '0');
}

void InverterConsole::vidReadReply(uint32_t serial, uint8_t vid, const char* value, int length) {
    // Replies for another inverter are dropped, so a late answer after a change of target cannot
    // fill the new target's fields.
    if (!enabled_ || serial != target_.serial || !value)
        return;
    // A negative length would turn into a huge size, hence the clamp to 0..255. Going through
    // c_str() then cuts the text at the first zero byte: five bytes holding "230" and two zeros
    // become "230".
    const std::string v(value, static_cast<std::size_t>(std::clamp(length, 0, 255)));
    const std::string text = v.c_str();
    line(strf("SN: %u", unsigned(serial)) + strf("acknowledge reply VID:%u", unsigned(vid)));
    values_[vid] = text;
    printReadValue(vid, text);
    updateField(vid, text);
    // The report page also follows VIDs that arrive on their own.
    if (read_.active && (read_.vid == vid || read_.page == 6)) {
        // The successor is worked out from the VID that arrived, not from the one awaited; on the
        // report page the two can differ. 0 means the chain has ended.
        const uint8_t next = nextReadVid(read_.page, vid);
        view_->setSequenceProgress(read_.page, -1, true);
        if (next == 0) {
            completeRead();
        } else {
            read_.vid = next;
            // The next VID gets its own full set of retries and a fresh waiting time.
            read_.retries = 0;
            read_.seconds = 0;
            sendRead(next);
        }
    }
}

void InverterConsole::printReadValue(uint8_t vid, const std::string& value) {
    // The size shown is the text length plus 2, so "230" prints Size=5.
    const std::string size = strf("  Size=%zu", value.size() + 2);
    if (vid == kVidCountry) {
        // atoi gives 0 for text that does not start with a number, so a garbled reply is looked up
        // as country 0.
        line(vidShortName(vid) + ": " + value +
             " Country: " + countryName(std::atoi(value.c_str())));
        return;
    }
    if (vid == kVidFirmware) {
        const char* banner = "************** FIRMWARE VERSION **************";
        for (const std::string& l : {std::string(), std::string(banner), std::string(),
                                     strf("Serial no. SN %ld  ", long(target_.serial)) + value,
                                     std::string(), std::string(banner), std::string()})
            line(l);
        return;
    }
    if (vid == kVidTempAlarm) {
        line("TEMPERATURE_ALARM_HYTERESIS...[" + value + "]" + size);
        return;
    }
    if (vid == kVidEngineering) {
        line(vidShortName(vid) + "..." + value);
        return;
    }
    const VidInfo* info = vidInfo(vid);
    // VIDs without a catalogue entry, or with an empty label, print no value line; vidReadReply
    // has still stored them and passes them to updateField.
    if (!info || !*info->label)
        return;
    line(std::string(info->label) + value + size);
}

void InverterConsole::updateField(uint8_t vid, const std::string& value) {
    switch (vid) {
    case kVidCountry:
        view_->setComboIndex("Country", countryIndexForCodeText(value));
        return;
    case kVidEngineering:
        // Any non-zero number selects entry 1, and zero or non-numeric text selects entry 0.
        // autoWriteGeo maps the index back to "1" or "0".
        view_->setComboIndex("Engineering", std::atoi(value.c_str()) != 0 ? 1 : 0);
        return;
    case kVidAcCalibrate:
        // Converting to a number and back normalises the text: "007" shows as 7, and text without
        // a number as 0.
        view_->setText("Grid_Scale", std::to_string(std::atoi(value.c_str())));
        return;
    case kVidPowerLimit:
        // The power limit has a field on two pages, and both must follow the same value.
        view_->setText("power_limit_tune", value);
        view_->setText("power_limit_geo", value);
        return;
    default:
        if (const VidInfo* info = vidInfo(vid); info && *info->field)
            view_->setText(info->field, value);
    }
}

// ---- Sequences --------------------------------------------------------------------

void InverterConsole::setTuningChecked(uint8_t vid, bool on) {
    tuningChecks_[vid] = on;
    // The power limit takes the update VID with it: nextChecked passes over unchecked links, so a
    // write of the limit would otherwise go out without the update step.
    if (vid == kVidPowerLimit)
        tuningChecks_[kVidUpdateParam] = on;
}

bool InverterConsole::tuningChecked(uint8_t vid) const {
    return tuningChecks_[vid];
}

// Returns the first checked VID at or after the given one in chain order, or 0 when none is left
// or the VID is not in the chain. The starting VID counts too: if it is checked, it is returned
// itself.
uint8_t InverterConsole::nextChecked(uint8_t from) const {
    // kTuningStart is a marker for the head of the chain, not a VID to be sent.
    if (from == kTuningStart)
        from = tuningChain().front().vid;
    bool found = false;
    for (const auto& link : tuningChain()) {
        if (link.vid == from)
            found = true;
        if (found && tuningChecks_[link.vid])
            return link.vid;
    }
    return 0;
}

namespace {
// Gives the link's successor whether or not it is checked. Callers step with this first and then
// call nextChecked; calling nextChecked on the current VID alone would return the same VID again
// and the sequence would not advance.
uint8_t chainNext(uint8_t vid) {
    for (const auto& link : tuningChain())
        if (link.vid == vid)
            return link.next;
    return 0;
}
} // namespace

uint8_t InverterConsole::nextReadVid(int page, uint8_t vid) const {
    switch (page) {
    case 1:
        // The Geo read runs '3', 'e', 'j' and then ends with 0.
        return vid == kVidCountry ? kVidEngineering : vid == kVidEngineering ? kVidPowerLimit : 0;
    case 2: {
        // 'u' only takes writes: a read chain ends before it.
        const uint8_t after = chainNext(vid);
        const uint8_t next = after ? nextChecked(after) : 0;
        return next == kVidUpdateParam ? 0 : next;
    }
    case 3:
        // The Lifetime page reads a single VID, so its first reply completes the sequence.
        return 0;
    case 6:
        // readInverter starts at '0', so its own requests run '0', '1', '3', '6' and then end. The
        // branch from '8' through '9', 'a', 'e', 'g' to 'i' is entered when one of those VIDs
        // arrives unasked while the report read is active.
        switch (vid) {
        case '0':
            return '1';
        case '1':
            return '3';
        case '3':
            return '6';
        case '8':
            return '9';
        case '9':
            return 'a';
        case 'a':
            return 'e';
        case 'e':
            return 'g';
        case 'g':
            return 'i';
        default: {
            // The firmware text and the temperature alarm end the report's
            // chains; from 'i' on the next checked tuning VID follows,
            // without the temperature alarm, up to the power limit.
            if (vid == kVidFirmware || vid == kVidTempAlarm || vid == kVidPowerLimit)
                return 0;
            const uint8_t after = chainNext(vid);
            // When the alarm is next, the search resumes at the power limit, which is returned
            // itself if checked. If that search lands on the update VID instead, the line below
            // turns it into 0 and the chain ends.
            uint8_t next = after ? nextChecked(after) : 0;
            if (next == kVidTempAlarm)
                next = nextChecked(kVidPowerLimit);
            return next == kVidUpdateParam ? 0 : next;
        }
        }
    default:
        return 0;
    }
}

bool InverterConsole::startSequence(Sequencer& seq, int page, ConsoleMemo memo, const char* what) {
    if (read_.active && write_.active) {
        view_->memoLine(memo, "Start error.  Busy with another task.  Retry later.");
        return false;
    }
    // Resets the step, the retries and secondPass left from an earlier run. The VID is 0 from here
    // until the caller sets it, which it must do before sending.
    seq.clear();
    seq.active = true;
    // The page and the memo passed in must belong together: later steps find the memo again
    // through pageMemo(page), not through this argument.
    seq.page = page;
    view_->setSequenceProgress(page, 0, true);
    // Clearing the memo first makes the log entry of a completed run begin at this run's header,
    // since completion copies the whole memo.
    view_->clearMemo(memo);
    view_->memoLine(memo, "VEL " + stamp());
    view_->memoLine(memo, strf("%s%d", what, page));
    view_->memoLine(memo, strf("Serial num: %u", unsigned(target_.serial)));
    view_->memoLine(memo, "EUI Mac 64: 0x" + euiHex(target_.value()));
    return true;
}

bool InverterConsole::autoReadGeo() {
    if (!startSequence(read_, 1, ConsoleMemo::Geo, "Auto read sequence starting on tab no. "))
        return false;
    read_.vid = kVidCountry;
    sendRead(read_.vid);
    return true;
}

bool InverterConsole::autoReadTuning() {
    const uint8_t first = nextChecked(kTuningStart);
    // Tested before startSequence, so a refusal leaves the memo's earlier contents in place. The
    // update VID cannot start a read because it takes only writes.
    if (first == 0 || first == kVidUpdateParam) {
        view_->memoLine(ConsoleMemo::Tuning, "Auto read: no tuning value is checked.");
        return false;
    }
    if (!startSequence(read_, 2, ConsoleMemo::Tuning, "Auto read sequence starting on tab no. "))
        return false;
    // The awaited VID is stored before the request goes out, so even a reply delivered from inside
    // the send would match.
    read_.vid = first;
    sendRead(first);
    return true;
}

bool InverterConsole::autoReadLifetime() {
    if (!startSequence(read_, 3, ConsoleMemo::Lifetime, "Auto read sequence starting on tab no. "))
        return false;
    read_.vid = kVidEnergy;
    sendRead(read_.vid);
    return true;
}

bool InverterConsole::readInverter() {
    if (!startSequence(read_, 6, ConsoleMemo::Settings, "Auto read sequence starting on tab no. "))
        return false;
    read_.vid = '0';
    sendRead(read_.vid);
    return true;
}

// Adds the closing lines first, so that they are part of the memo text appended to the log. The
// sequencer is cleared last because its page number is needed until then.
void InverterConsole::completeRead() {
    const ConsoleMemo memo = pageMemo(read_.page);
    view_->setSequenceProgress(read_.page, 100, true);
    view_->memoLine(memo, strf("VEL Auto read sequence complete for tab %d", read_.page));
    view_->memoLine(memo, stamp());
    view_->memoLine(memo, "");
    view_->memoLine(memo, "");
    std::string text;
    for (const auto& l : view_->memoLines(memo))
        text += l + std::string(kLogEol);
    appendLog({"Log", "Pic24"}, "VEL-VID-Read.log", text);
    read_.clear();
}

bool InverterConsole::autoWriteGeo(int countryIndex, int engineeringIndex,
                                   std::string_view powerLimit) {
    // An empty selection (-1) leaves that value out of the sequence.
    if (countryIndex >= 0)
        values_[kVidCountry] = countryCodeTextForIndex(countryIndex);
    if (engineeringIndex >= 0)
        values_[kVidEngineering] = engineeringIndex == 1 ? "1" : "0";
    // Refused before the sequence starts, so a bad power limit sends nothing to the inverter.
    if (!powerLimit.empty() && !isNumber(powerLimit)) {
        view_->memoLine(ConsoleMemo::Geo, "Auto write refused: the power limit [" +
                                              std::string(powerLimit) + "] is not a number.");
        return false;
    }
    if (!powerLimit.empty())
        values_[kVidPowerLimit] = std::string(powerLimit);
    // Remembers which values were left blank, in the order country, engineering, power limit;
    // advanceWrite uses the same order to step over them.
    geoSkip_ = {countryIndex < 0, engineeringIndex < 0, powerLimit.empty()};
    if (!startSequence(write_, 1, ConsoleMemo::Geo, "Auto write sequence starting on tab no. "))
        return false;
    write_.vid = kVidRun;
    // The first step writes "0" to the run VID, the same write as inverterOnOff(false). The
    // settings follow from advanceWrite once this is acknowledged.
    values_[kVidRun] = "0";
    sendWrite(kVidRun);
    return true;
}

bool InverterConsole::autoWriteTuning(const std::vector<std::pair<uint8_t, std::string>>& fields) {
    // Checked fields must hold numbers: an empty or garbled value would be
    // written into the inverter's control tables.
    for (const auto& [vid, text] : fields) {
        // Unchecked fields are not validated, because nextChecked keeps them out of the write
        // chain.
        if (!tuningChecks_[vid])
            continue;
        if (!isNumber(text)) {
            view_->memoLine(ConsoleMemo::Tuning, "Auto write refused: " + vidShortName(vid) + " [" +
                                                     text + "] is not a number.");
            return false;
        }
    }
    // Values are stored in a second pass, after the checks, so a refusal leaves values_ unchanged.
    for (const auto& [vid, text] : fields)
        values_[vid] = text;
    // The update VID needs a value in case its step comes up; "1" is used unless something was
    // stored earlier.
    if (values_[kVidUpdateParam].empty())
        values_[kVidUpdateParam] = "1";
    if (!startSequence(write_, 2, ConsoleMemo::Tuning, "Auto write sequence starting on tab no. "))
        return false;
    write_.vid = kVidRun;
    values_[kVidRun] = "0";
    sendWrite(kVidRun);
    return true;
}

bool InverterConsole::resetLifetime() {
    values_[kVidEnergy] = "0";
    if (!startSequence(write_, 3, ConsoleMemo::Lifetime,
                       "Auto write sequence starting on tab no. "))
        return false;
    // The run VID is written first; its acknowledgement makes advanceWrite send the "0" stored for
    // the energy VID.
    write_.vid = kVidRun;
    values_[kVidRun] = "0";
    sendWrite(kVidRun);
    return true;
}

void InverterConsole::tuningDefaults(int modelIndex) {
    // Fills the stored values and the fields on screen but sends nothing to the inverter. VIDs
    // without a default for this model keep what they had.
    for (uint8_t vid : tuningFieldVids())
        if (const auto v = tuningDefault(modelIndex, vid)) {
            values_[vid] = std::to_string(*v);
            updateField(vid, values_[vid]);
        }
}

void InverterConsole::vidWriteAck(uint32_t serial, uint8_t vid, const char* /*value*/,
                                  int /*size*/) {
    if (!enabled_ || serial != target_.serial)
        return;
    line(vidShortName(vid) + strf(" write OTA ack: %u", unsigned(serial)));
    // An acknowledgement for a VID other than the awaited one is just printed. After a retry the
    // country write may be acknowledged twice: the first answer moves the sequence to the next
    // VID, and the second no longer matches.
    if (write_.active && write_.vid == vid)
        advanceWrite(vid);
}

// Picks the step that follows the acknowledged VID and sends it. Leaving the switch with next
// still 0 completes the sequence.
void InverterConsole::advanceWrite(uint8_t acked) {
    const ConsoleMemo memo = pageMemo(write_.page);
    uint8_t next = 0;
    switch (write_.page) {
    case 1: {
        // The Geo sequence writes the run VID twice, "0" at the start and "1" at the end;
        // secondPass tells the final acknowledgement from the first.
        if (acked == kVidRun && write_.secondPass) {
            view_->memoLine(memo, strf("START/STOP GEO TAB:%d  LINE: %d", write_.page, 1847));
            break;
        }
        const uint8_t order[] = {kVidCountry, kVidEngineering, kVidPowerLimit};
        const bool skip[] = {geoSkip_[0], geoSkip_[1], geoSkip_[2]};
        int from = acked == kVidRun           ? 0
                   : acked == kVidCountry     ? 1
                   : acked == kVidEngineering ? 2
                                              : 3;
        // Steps over values left blank. With engineering blank, the country's acknowledgement
        // gives from = 1, which moves to 2 and sends the power limit. With all three blank, from
        // reaches 3 and the closing run write follows directly.
        while (from < 3 && skip[from])
            ++from;
        if (from < 3) {
            next = order[from];
            if (next == kVidCountry)
                view_->memoLine(memo, strf("START/STOP GEO COUNTRY  LINE: %d", 1842));
        } else {
            next = kVidRun;
            values_[kVidRun] = "1";
            write_.secondPass = true;
        }
        break;
    }
    case 2:
        // The update VID ends the tuning write, whatever follows it in the chain.
        if (acked == kVidUpdateParam) {
            view_->memoLine(memo, "[P24 ack] read flash eprom");
            break;
        }
        // The run VID's acknowledgement enters the chain at its head; a tuning VID's
        // acknowledgement goes on from its successor.
        next = nextChecked(acked == kVidRun ? kTuningStart : chainNext(acked));
        if (next == 0)
            view_->memoLine(memo, strf("DONE TRACE %d", 1402));
        break;
    case 3:
        next = acked == kVidRun ? kVidEnergy : 0;
        break;
    default:
        break;
    }
    view_->setSequenceProgress(write_.page, -1, true);
    if (next == 0) {
        completeWrite();
        return;
    }
    // The new step is recorded before the send, so its acknowledgement is matched against the
    // right VID and starts with fresh retry counts.
    write_.vid = next;
    write_.retries = 0;
    write_.seconds = 0;
    sendWrite(next);
}

// The page number selects both the memo and the progress bar, so the sequencer is cleared after
// the log has been written.
void InverterConsole::completeWrite() {
    const ConsoleMemo memo = pageMemo(write_.page);
    view_->setSequenceProgress(write_.page, 100, true);
    view_->memoLine(memo, strf("VEL Auto write complete for tab %d ", write_.page) + stamp());
    std::string text;
    for (const auto& l : view_->memoLines(memo))
        text += l + std::string(kLogEol);
    appendLog({"Log", "Pic24"}, "VEL-VID-Write.log", text);
    write_.clear();
}

void InverterConsole::retry(Sequencer& seq, bool write) {
    if (!seq.active)
        return;
    // Counts one-second ticks since the last send. An unanswered step is repeated on ticks 6, 12,
    // 18 and 24, and given up on tick 30.
    if (++seq.seconds < kRetryAfterSeconds)
        return;
    const ConsoleMemo memo = pageMemo(seq.page);
    if (seq.vid != 0 && seq.retries < kMaxRetries) {
        ++seq.retries;
        seq.seconds = 0;
        for (int i = 0; i < 3; ++i)
            view_->memoLine(memo, strf("**** AUTO RETRY=%d ****", seq.retries));
        // A repeated write takes its text from values_ again, which still holds what was sent
        // before.
        if (write)
            sendWrite(seq.vid);
        else
            sendRead(seq.vid);
        return;
    }
    // retries counts the repeats and leaves out the first send, so the message names 4 with the
    // present limit. VID 0 in an active sequence means that no step was set.
    if (seq.vid != 0) {
        view_->memoLine(memo, "**** AUTO RETRY TIMEOUT");
        view_->memoLine(memo, strf("NODE HAS NOT RESPONDED AFTER %d ATTEMPTS", seq.retries));
    } else {
        view_->memoLine(memo, "**** AUTO FLAG ERROR *** ");
    }
    // Giving up drops the remaining steps and appends nothing to the log, which is written on
    // completion.
    seq.clear();
}

// ---- Time -------------------------------------------------------------------------

void InverterConsole::poll() {
    upgrade_.checkTimeouts(clock_());
}

void InverterConsole::shown() {
    enabled_ = true;
    focusTicks_ = kFocusEverySeconds; // the focus goes out on the next tick
}

void InverterConsole::secondTick() {
    const uint64_t now = clock_();
    // Runs ahead of the enabled test, so an upgrade keeps its ticks even while the console is
    // disabled.
    upgrade_.secondTick(now);
    if (!enabled_)
        return;
    // Without a target there is no inverter to repeat a request to, so waiting times stand still.
    if (target_.serial != 0) {
        retry(read_, false);
        retry(write_, true);
    }
    // -1 means that no age is being counted. A reading sets it to 0, and the twelfth tick without
    // a new one hides the label.
    if (rssiAge_ >= 0 && ++rssiAge_ >= kRssiHideSeconds) {
        view_->setShown("Text_rssi", false);
        rssiAge_ = -1;
    }
    dashboardAcDc();
    // Telemetry focus: the inverter reports in detail while it is watched.
    if (view_->visible() && target_.serial > 1000000 && ++focusTicks_ >= kFocusEverySeconds) {
        // Back to 0, so the next focus frame follows ten counted ticks later. Ticks while the
        // window is hidden or the serial is 1000000 or below are not counted, because the
        // increment is the last part of the condition.
        focusTicks_ = 0;
        sendFrame(target_.value(), znet::kTelemetryFocus, 0, 0, 0, true);
        VEL_DEBUG(true, "P24 telem focus: %u timer:%d", unsigned(target_.serial), focusTicks_);
    }
}

} // namespace vel
