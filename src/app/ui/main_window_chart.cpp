// The main window's share of the day's power chart: it keeps the day's
// curves (so the chart opens on the whole day), refills them from the day's
// interval log at start-up and feeds them at the end of every second's pass.
#include <QItemSelectionModel>
#include <QTableView>

#include "app/ui/main_window.h"
#include "base/clock.h"
#include "inverter/interval_log_reader.h"
#include "inverter/inverter_table.h"
#include "inverter/log_control_block.h"
#include "inverter/ui/power_chart_window.h"

namespace vel::ui {

void TVEL2::buildChart() {
    chart_ = new PowerChartWindow(dayPower_, this);
    chart_->hide();
    chart_->onShowInverter = [this](bool on) {
        dayPower_.selectInverter(on ? selectedSerial() : 0);
    };
}

void TVEL2::loadDayPower() {
    const LocalTime today = clock().now();
    dayPower_.load(today, readIntervalLog(intervalLogPath(today)));
    chart_->reload();
}

uint32_t TVEL2::selectedSerial() const {
    if (!ListView1 || !ListView1->selectionModel())
        return 0;
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return 0;
    const TInverterRecord* record = core_->server().table().recordAt(rows.front().row());
    return record ? record->serial() : 0;
}

void TVEL2::chartSecond() {
    const uint32_t serial = chart_->showsInverter() ? selectedSerial() : 0;
    const bool otherInverter = serial != dayPower_.inverter();
    dayPower_.selectInverter(serial);
    std::optional<double> inverterW;
    if (serial != 0)
        if (const TInverterRecord* r = core_->server().table().findRecord(serial))
            inverterW = r->header.acPower;
    const SiteTotals& totals = core_->server().siteTotals();
    const DayPower::Step step =
        dayPower_.second(clock().now(), totals.kw(), totals.kwh(), inverterW);
    if (otherInverter && chart_->isVisible())
        chart_->reload();
    else
        chart_->applyStep(step);
}

void TVEL2::chartClick() {
    chart_->show();
    chart_->raise();
    chart_->activateWindow();
}

} // namespace vel::ui
