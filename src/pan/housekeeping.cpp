// The once-a-second pass and what goes with it: options, port presence and
// speed, purge of silent inverters, day energy, totals, node ages; the
// first-traffic sound, inverters in their bootloader and the hide switch.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/debug.h"
#include "base/options.h"
#include "base/text.h"
#include "inverter/inverter_ini.h"
#include "inverter/state_names.h"
#include "pan/zpanserver.h"
#include "platform/sound.h"

namespace vel {
namespace {

constexpr uint32_t kMinPurgeSecs = 10;
// Automatic firmware reads wait while a transfer keeps the radio busy.
constexpr uint32_t kAutoReadTxBudget = 500;
constexpr uint32_t kIpAliveSecs = 60;
constexpr std::size_t kMinEuiText = 8;
constexpr int kKeepAliveSize = 22; // the frame up to the idle seconds
constexpr uint8_t kModeBits = 0xE0;
constexpr uint8_t kLf = 0x0A;

bool panDebug() {
    return options().panServerDebug != 0;
}

} // namespace

void ZPanServer::setConfigOptions() {
    const Options& o = options();
    rx_.b64.debug = o.base64Debug;
    txB64_.debug = o.base64Debug;
    totals_.setLogOptions(o.reportHeaderLines, o.report1IntervalTimerSeconds);
    if (managed_) {
        managed_->applyOptions(o);
        // The speed has one owner at a time: while the radio console talks to
        // the radio's bootloader or an upload runs, the configured rate waits.
        const bool held = (links_.radioConsole && links_.radioConsole->holdsPortSpeed()) ||
                          (links_.xmodem && links_.xmodem->transferRunning());
        if (!held && static_cast<int>(o.baud) != managed_->baud())
            managed_->setBaud(static_cast<int>(o.baud));
    }
    if (!configured_) {
        configured_ = true;
        radioAutoBoot_ = o.panBootAuto;
    }
    if (wzCnt_ == 0 && panEui_ == 0 && std::strlen(o.euiPan) >= kMinEuiText) {
        panEui_ = std::strtoull(o.euiPan, nullptr, 16);
        VEL_DEBUG(panDebug(), "iniCfg.ec_euiPan=%s %llx", o.euiPan,
                  static_cast<unsigned long long>(panEui_));
        if (links_.radioConsole)
            links_.radioConsole->setPanEui(panEui_);
    }
}

void ZPanServer::secProc() {
    setConfigOptions();
    if (links_.radioConsole)
        links_.radioConsole->secondTick();
    if (links_.xmodem)
        links_.xmodem->secondTick();
    if (links_.inverterConsole)
        links_.inverterConsole->secondTick();
    ++wzIdleSecs_;
    ++wsIdleSecs_;

    checkPort();

    uint32_t limit = std::max(options().purgeTimer, kMinPurgeSecs);
    if (purgeNow_) {
        limit = 0;
        purgeNow_ = 0;
    }
    totals_.reset();
    txBytesThisSecond_ = 0;
    ageRecords(limit);
    refreshList();
    totals_.intervalLog();
    if (server_.nodes)
        server_.nodes->nodeTick();
    if (rx_.ipAlive && ++rx_.ipIdleSecs > kIpAliveSecs)
        rx_.ipAlive = false;
}

void ZPanServer::checkPort() {
    if (!managed_)
        return;
    // During an upload the XModem worker alone uses the port: a presence
    // check from here could close or reopen it under the transfer.
    if (links_.xmodem && links_.xmodem->transferRunning())
        return;
    if (managed_->open_auto() != 1)
        return;
    // A new port (a radio plugged in again) starts from an empty table.
    wzCnt_ = 0;
    wzIdleSecs_ = 0;
    wsCnt_ = 0;
    wsIdleSecs_ = 0;
    table_.clearRecords();
    const uint8_t lf = kLf;
    writeCom(&lf, 1);
}

void ZPanServer::ageRecords(uint32_t limit) {
    const int32_t today = julianDay(clock().now());
    std::vector<TInverterRecord*> purge;
    for (TInverterRecord* r : table_.shownList()) {
        const uint32_t t = r->secTimer;
        r->secTimer = t + 1;
        if (t > limit) {
            VEL_DEBUG(panDebug(), "Purge timer=%u Purging %u", unsigned(t), unsigned(r->serial()));
            purge.push_back(r);
            continue;
        }
        ++r->refreshSecs;
        r->accumulateDayEnergy(today);
        if (txBytesThisSecond_ < kAutoReadTxBudget)
            r->autoReadFirmware();
        totals_.add(*r);
        storeRecordInIni(*r, today);
    }
    for (TInverterRecord* r : purge) {
        table_.remove(*r);
        ++panCounters_.recordsPurged;
    }
}

void ZPanServer::refreshList() {
    table_.sortList();
    shownCount_ = static_cast<uint32_t>(table_.shownCount());
    if (server_.window)
        server_.window->setListCount(static_cast<int>(shownCount_));
    // The report time and display options are the same for every record.
    const RowContext context = RowContext::now();
    const std::vector<TInverterRecord*>& shown = table_.shownList();
    for (std::size_t row = 0; row < shown.size(); ++row)
        shown[row]->refreshSecond(context, static_cast<int32_t>(row));
}

void ZPanServer::handleAlerts() {
    if (wsCnt_ == 0 && wzCnt_ == 0 && etrxBoot_ == 0)
        return;
    if (etrxBoot_ != 0 && wzCnt_ == 0)
        return;
    const bool firstWs = wsCnt_ == 1 && wzCnt_ == 0;
    const bool firstWz = wzCnt_ == 1 && wsCnt_ == 0;
    if (firstWs == firstWz)
        return;
    VEL_DEBUG(panDebug(), "****************************");
    VEL_DEBUG(panDebug(), "handleAlerts() wzCnt=%u wsCnt=%u etrxBoot=%u", unsigned(wzCnt_),
              unsigned(wsCnt_), unsigned(etrxBoot_));
    if (server_.sound)
        server_.sound->playFile(std::string(platform::kPassSound));
}

void ZPanServer::handle_Bootloader_KeepAlive(const uint8_t* frame, int length) {
    if (length < kKeepAliveSize) {
        ++panCounters_.framesTooShort;
        VEL_DEBUG(panDebug(), "handle_Bootloader_KeepAlive size=%d too short", length);
        return;
    }
    const InverterMac mac = InverterMac::fromBytes(frame);
    TInverterRecord* found = table_.findRecord(mac.serial);
    if (!found) {
        VEL_DEBUG(panDebug(), "Adding ... %u", unsigned(mac.serial));
        // An inverter in its bootloader is listed even when hidden.
        found = &addRecord(newRecord(mac), true);
    }
    TInverterRecord& r = *found;
    r.bootloaderMode = 1;
    r.header.serial = mac.serial;
    r.header.umac = mac.umac;
    r.header.up = 0;
    r.secTimer = 0;
    r.tempF = 0;
    r.tempC = 0;
    r.runHours = 0;
    r.header.state = static_cast<uint8_t>((r.header.state & kModeBits) | kStateBootload);

    const int major = frame[18];
    const int minor = frame[19];
    const int idle = static_cast<int16_t>(uint16_t(frame[20]) | uint16_t(frame[21]) << 8);
    const int m = idle / 60;
    const int s = idle % 60;
    r.listRow.alarmCodes = "BOOT";
    r.firmwareText = strf("BL %d%c%d", major, '.', minor);
    r.listRow.firmware = r.firmwareText;
    r.listRow.runTime = strf("%d%c%d", m, '.', s);
    r.bootIdleText = strf("Bootload Idle  %d%c%ds", m, '.', s);
    r.bootIdleSecsText = strf("%d%c%ds", m, '.', s);
    r.rTimerText = r.bootIdleSecsText;
    if (idle != 0)
        r.runMinutesPart = static_cast<uint32_t>(m);
    r.recompute();
    if (!r.hidden)
        showSorted(r);
}

void ZPanServer::setHide(bool hide) {
    if (hide == table_.hideMode()) {
        VEL_DEBUG(panDebug(), "setHide ignore");
        return;
    }
    table_.setHideMode(hide);
    const auto count = static_cast<int>(table_.shownCount());
    if (server_.window)
        server_.window->setListCount(count);
    VEL_DEBUG(panDebug(), "setHide=%d cnt=%d", hide ? 1 : 0, count);
    if (server_.window)
        server_.window->refreshList();
}

void ZPanServer::simulate_inverters() {
    VEL_DEBUG(panDebug(), "ZPanServer::simulate_inverters()");
}

} // namespace vel
