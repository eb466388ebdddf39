#pragma once
// "Site Power Chart": the site's AC output over the day as a line, the day's
// energy, the output now and the day's peak beside it, and on request the
// output of the inverter selected in the main list on a second axis. It only
// draws the day's curves (inverter/day_power.h), which are kept while the
// window is closed; a hidden window draws nothing.
#include <QWidget>
#include <cstdint>
#include <functional>

#include "inverter/day_power.h"

class QCheckBox;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace vel::ui {

class PowerChartWindow : public QWidget {
    Q_OBJECT
  public:
    explicit PowerChartWindow(const DayPower& day, QWidget* parent = nullptr);

    // Every curve drawn again from the day's data (opening, a new day, a
    // new inverter).
    void reload();
    // One second's change: only the last point is added or moved.
    void applyStep(const DayPower::Step& step);

    // Whether the selected inverter's curve is wanted.
    bool showsInverter() const;
    // Called when the box is ticked or cleared.
    std::function<void(bool)> onShowInverter;

    QLineSeries* siteSeries() const { return site_; }
    QLineSeries* inverterSeries() const { return inverter_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refreshLabels();
    void fitPowerAxis();
    void fitInverterAxis();

    const DayPower& day_;
    QChart* chart_ = nullptr;
    QChartView* Chart1 = nullptr;
    QLineSeries* site_ = nullptr;
    QLineSeries* inverter_ = nullptr;
    QValueAxis* hours_ = nullptr;
    QValueAxis* kw_ = nullptr;
    QValueAxis* watts_ = nullptr;
    double kwTop_ = -1; // the tops last fitted, before rounding by the axis
    double wattsTop_ = -1;
    QLabel* Label_DayKwh = nullptr;
    QLabel* Label_PowerNow = nullptr;
    QLabel* Label_Peak = nullptr;
    QLabel* Label_Inverter = nullptr;
    QCheckBox* CheckBoxInverter = nullptr;
};

} // namespace vel::ui
