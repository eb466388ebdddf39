/*
 * Draws a day's power curves, which it only reads: the site in kW on the left axis and one
 * inverter in W on the right, both against the hour. reload rebuilds everything from the day's
 * data, while applyStep carries a single change over to the end of the curves. Both then refit the
 * power axes and rewrite the labels. Steps that arrive while the window is hidden are dropped, and
 * showEvent makes up for them with a full reload.
 */
#include "inverter/ui/power_chart_window.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace vel::ui {
namespace {

constexpr double kSecondsPerHour = 3600.0;
// The power axis never shrinks below this, so a quiet night is a flat line
// at the bottom and not noise blown up to the full height.
constexpr double kMinKwRange = 1.0;
constexpr double kMinWattRange = 50.0;

// Seconds become hours to match the axis, so second 45000 lands at 12.5.
QPointF chartPoint(const PowerPoint& p) {
    return {p.secondOfDay / kSecondsPerHour, p.value};
}

QList<QPointF> chartPoints(const PowerHistory& h) {
    QList<QPointF> out;
    out.reserve(qsizetype(h.points().size()));
    for (const PowerPoint& p : h.points())
        out.append(chartPoint(p));
    return out;
}

// Touches only the newest point, which assumes the series already holds the earlier ones. An empty
// history, or a replacement for a series without points, changes nothing.
void follow(QLineSeries* series, const PowerHistory& h, PowerHistory::Change change) {
    if (h.points().empty())
        return;
    const QPointF last = chartPoint(h.points().back());
    if (change == PowerHistory::Change::Appended)
        series->append(last);
    else if (change == PowerHistory::Change::Replaced && series->count() > 0)
        series->replace(series->count() - 1, last);
}

// A rounded top for an axis showing values up to `peak`.
double niceTop(double peak, double minimum) {
    // Adds ten percent headroom, then rounds up in half steps of the power of ten below: a peak of
    // 43 gives 47.3, step 10 and a top of 50; a peak of 7.2 gives 7.92, step 1 and a top of 8. The
    // minimum must be above zero, because log10 has no finite value for a peak of 0.
    const double top = std::max(peak * 1.1, minimum);
    const double step = std::pow(10.0, std::floor(std::log10(top)));
    return std::ceil(top / step * 2.0) * step / 2.0;
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

} // namespace

PowerChartWindow::PowerChartWindow(const DayPower& day, QWidget* parent)
    : QWidget(parent, Qt::Window), day_(day) {
    setObjectName(QStringLiteral("PowerChart1"));
    setWindowTitle(QStringLiteral("Site Power Chart"));
    resize(860, 460);

    chart_ = new QChart();
    chart_->legend()->setAlignment(Qt::AlignBottom);
    site_ = new QLineSeries(chart_);
    site_->setName(QStringLiteral("Site AC kW"));
    inverter_ = new QLineSeries(chart_);
    inverter_->setName(QStringLiteral("Inverter AC W"));
    chart_->addSeries(site_);
    chart_->addSeries(inverter_);

    hours_ = new QValueAxis(chart_);
    hours_->setRange(0, 24);
    // Thirteen ticks over 24 hours put one at every second hour.
    hours_->setTickCount(13);
    hours_->setLabelFormat(QStringLiteral("%d"));
    hours_->setTitleText(QStringLiteral("Hour"));
    kw_ = new QValueAxis(chart_);
    kw_->setLabelFormat(QStringLiteral("%.1f"));
    kw_->setTitleText(QStringLiteral("kW"));
    watts_ = new QValueAxis(chart_);
    watts_->setLabelFormat(QStringLiteral("%d"));
    watts_->setTitleText(QStringLiteral("W"));
    chart_->addAxis(hours_, Qt::AlignBottom);
    chart_->addAxis(kw_, Qt::AlignLeft);
    chart_->addAxis(watts_, Qt::AlignRight);
    // A series can only attach axes of the chart it belongs to, so this follows addSeries and
    // addAxis.
    site_->attachAxis(hours_);
    site_->attachAxis(kw_);
    inverter_->attachAxis(hours_);
    inverter_->attachAxis(watts_);

    // The view takes ownership of the chart, and with it the series and axes.
    Chart1 = new QChartView(chart_, this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing);

    auto* side = new QGridLayout();
    int row = 0;
    const auto pair = [&](const char* caption, QLabel* value) {
        side->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        QFont f = value->font();
        f.setPointSize(14);
        f.setBold(true);
        value->setFont(f);
        side->addWidget(value, row++, 1);
    };
    Label_DayKwh = makeLabel(this, "Label_DayKwh", "0.00 kWh");
    Label_PowerNow = makeLabel(this, "Label_PowerNow", "0.00 kW");
    Label_Peak = makeLabel(this, "Label_Peak", "0.00 kW");
    pair("Solar Day:", Label_DayKwh);
    pair("AC Output:", Label_PowerNow);
    pair("Peak:", Label_Peak);
    CheckBoxInverter = new QCheckBox(QStringLiteral("Selected inverter"), this);
    CheckBoxInverter->setObjectName(QStringLiteral("CheckBoxInverter"));
    side->addWidget(CheckBoxInverter, row++, 0, 1, 2);
    Label_Inverter = makeLabel(this, "Label_Inverter", "");
    side->addWidget(Label_Inverter, row++, 0, 1, 2);
    side->setRowStretch(row, 1);
    connect(CheckBoxInverter, &QCheckBox::toggled, this, [this](bool on) {
        // The callback runs first, so that a change it makes to the day's inverter is in the curve
        // reload draws.
        if (onShowInverter)
            onShowInverter(on);
        reload();
    });

    auto* layout = new QGridLayout(this);
    layout->addWidget(Chart1, 0, 0);
    layout->addLayout(side, 0, 1);
    layout->setColumnStretch(0, 1);
    // Needs the widgets above, as it reads the check box and writes the labels.
    reload();
}

bool PowerChartWindow::showsInverter() const {
    return CheckBoxInverter->isChecked();
}

void PowerChartWindow::reload() {
    site_->replace(chartPoints(day_.site()));
    // An inverter number of 0 means none is chosen; the ticked box alone does not show a curve.
    const bool inverter = showsInverter() && day_.inverter() != 0;
    inverter_->replace(inverter ? chartPoints(day_.inverterCurve()) : QList<QPointF>{});
    inverter_->setVisible(inverter);
    watts_->setVisible(inverter);
    for (QLegendMarker* marker : chart_->legend()->markers(inverter_))
        marker->setVisible(inverter);
    fitPowerAxis();
    fitInverterAxis();
    refreshLabels();
}

void PowerChartWindow::applyStep(const DayPower::Step& step) {
    if (!isVisible())
        return;
    // A new day starts its curves over, so adding a point to the old ones would mix two days.
    if (step.newDay) {
        reload();
        return;
    }
    follow(site_, day_.site(), step.site);
    if (showsInverter())
        follow(inverter_, day_.inverterCurve(), step.inverter);
    fitPowerAxis();
    fitInverterAxis();
    refreshLabels();
}

void PowerChartWindow::fitPowerAxis() {
    double peak = 0;
    for (const PowerPoint& p : day_.site().points())
        peak = std::max(peak, p.value);
    const double top = niceTop(peak, kMinKwRange);
    // The fitted value is compared, not the axis maximum, because applyNiceNumbers may change
    // that. The starting -1 is below any niceTop result, so the first fit always applies.
    if (kwTop_ != top) {
        kwTop_ = top;
        kw_->setRange(0, top);
        kw_->applyNiceNumbers();
    }
}

void PowerChartWindow::fitInverterAxis() {
    double peak = 0;
    for (const PowerPoint& p : day_.inverterCurve().points())
        peak = std::max(peak, p.value);
    // With no points the peak is 0 and the top comes out at the minimum, 50 W.
    const double top = niceTop(peak, kMinWattRange);
    if (wattsTop_ != top) {
        wattsTop_ = top;
        watts_->setRange(0, top);
        watts_->applyNiceNumbers();
    }
}

void PowerChartWindow::refreshLabels() {
    Label_DayKwh->setText(QString::fromStdString(strf("%.2f kWh", day_.dayKwh())));
    Label_PowerNow->setText(QString::fromStdString(strf("%.2f kW", day_.nowKw())));
    Label_Peak->setText(QString::fromStdString(strf("%.2f kW", day_.peakKw())));
    Label_Inverter->setText(
        showsInverter() && day_.inverter() != 0
            ? QString::fromStdString(strf("Serial %u", unsigned(day_.inverter())))
            : QString());
}

void PowerChartWindow::showEvent(QShowEvent* event) {
    reload();
    QWidget::showEvent(event);
}

} // namespace vel::ui
