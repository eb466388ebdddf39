// The day's power chart on the offscreen platform: started on a day whose
// interval log already holds the morning, the chart opens showing those
// points, then follows the once-a-second pass, and shows the selected
// inverter's output on request. With VEL_CHART_SCREENSHOT=FILE it also saves
// an image of the window (the README's picture).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineSeries>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/ui/main_window.h"
#include "base/clock.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "inverter/log_control_block.h"
#include "inverter/ui/inverter_list_model.h"
#include "inverter/ui/power_chart_window.h"
#include "platform/sound.h"
#include "support/problem_capture.h"

namespace {

// Inverter 110076862 at 49 W, with its CRC.
const char kTelemetryLine[] = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAAFF\r";

class RadioPty {
  public:
    RadioPty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~RadioPty() {
        if (master_ >= 0)
            ::close(master_);
    }
    RadioPty(const RadioPty&) = delete;
    RadioPty& operator=(const RadioPty&) = delete;
    const std::string& path() const { return path_; }
    bool send(const char* text) {
        const auto n = ssize_t(std::strlen(text));
        return ::write(master_, text, size_t(n)) == n;
    }

  private:
    int master_ = -1;
    std::string path_;
};

// A clear summer day in the log's own layout: a line every ten minutes from
// 05:00 to 15:50, 24 inverters.
std::string morningLog(int& lines, double& lastKwh) {
    std::string text = "\r\nDate-MDY Time      Inv  AC-Out  AC-kWh \r\n"
                       "-----------------  ---  ------  ------ \r\n";
    double kwh = 0;
    lines = 0;
    for (int minute = 5 * 60; minute < 16 * 60; minute += 10) {
        const double hour = minute / 60.0;
        const double kw = std::max(0.0, 5.6 * std::sin((hour - 5.5) / 14.0 * M_PI));
        kwh += kw / 6.0;
        char line[80];
        std::snprintf(line, sizeof line, "06/21/24 %02d:%02d:07   24  %6.2f  %6.2f\r\n",
                      minute / 60, minute % 60, kw, kwh);
        text += line;
        ++lines;
        lastKwh = std::round(kwh * 100) / 100;
    }
    return text;
}

} // namespace

class PowerChartTest : public QObject {
    Q_OBJECT

  private slots:
    void chartOpensOnTheDayReadBackAtStartUp();
};

void PowerChartTest::chartOpensOnTheDayReadBackAtStartUp() {
    vel::ScopedOptions opts;
    vel::test::ProblemCapture problems;
    vel::FixedClock clock({2024, 6, 21, 16, 0, 0, 0});
    vel::ScopedClock scopedClock(clock);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string oldWork = vel::workFolder();
    RadioPty radio;
    QVERIFY(!radio.path().empty());

    vel::VelCore::Setup setup;
    setup.workFolder = dir.path().toStdString();
    setup.sound = std::make_unique<vel::platform::RecordingSound>();
    setup.priority.setNice = [](int) { return 0; };
    setup.priority.getNice = [](int* n) {
        *n = 0;
        return 0;
    };
    auto window = std::make_unique<vel::ui::TVEL2>(std::move(setup));
    window->setAsker([](const QString&, const QString&) { return QMessageBox::No; });

    // The day's interval log as an earlier run of the same day left it.
    const std::string path = vel::intervalLogPath(clock.now());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int lines = 0;
    double lastKwh = 0;
    { std::ofstream(path, std::ios::binary) << morningLog(lines, lastKwh); }

    vel::CommandLine cl;
    cl.device = radio.path();
    QCOMPARE(window->initialise(cl), 0);
    window->show();

    QAction* open = window->menuAction(QStringLiteral("Power Chart"));
    QVERIFY(open);
    open->trigger();
    auto* chart = window->findChild<vel::ui::PowerChartWindow*>(QStringLiteral("PowerChart1"));
    QVERIFY(chart);
    QTRY_VERIFY(chart->isVisible());
    QCOMPARE(chart->windowTitle(), QStringLiteral("Site Power Chart"));

    QLineSeries* site = chart->siteSeries();
    QCOMPARE(site->count(), lines);
    QCOMPARE(site->at(0), QPointF(5 + 7.0 / 3600, 0.0));
    QCOMPARE(site->at(6).x(), 6 + 7.0 / 3600);
    QVERIFY(std::abs(site->at(6).y() - 5.6 * std::sin(0.5 / 14.0 * M_PI)) < 0.006);
    auto* dayKwh = chart->findChild<QLabel*>(QStringLiteral("Label_DayKwh"));
    QVERIFY(dayKwh);
    QCOMPARE(dayKwh->text(), QString::asprintf("%.2f kWh", lastKwh));

    if (const QByteArray shot = qgetenv("VEL_CHART_SCREENSHOT"); !shot.isEmpty())
        QVERIFY(chart->grab().save(QString::fromLocal8Bit(shot)));

    // An inverter reports; it is selected in the list and its curve asked for.
    QVERIFY(radio.send(kTelemetryLine));
    QTRY_VERIFY_WITH_TIMEOUT((window->core().pollStep(), window->listModel().rowCount() == 1),
                             5000);
    window->findChild<QTableView*>(QStringLiteral("ListView1"))->selectRow(0);
    chart->findChild<QCheckBox*>(QStringLiteral("CheckBoxInverter"))->setChecked(true);

    // A pass in the next minute adds the site's point and the inverter's. (The
    // window's own timer may have run passes at 16:00 meanwhile: they make
    // the 16:00 point, after the log's.)
    clock.set({2024, 6, 21, 16, 1, 1, 0});
    window->core().secondTick();
    window->core().pollStep();
    const int count = site->count();
    QVERIFY(count == lines + 1 || count == lines + 2);
    QCOMPARE(site->at(count - 1), QPointF(16 + 61.0 / 3600, 0.049));
    QCOMPARE(chart->inverterSeries()->count(), 1);
    QCOMPARE(chart->inverterSeries()->at(0).y(), 49.0);
    QVERIFY(chart->inverterSeries()->isVisible());
    QCOMPARE(chart->findChild<QLabel*>(QStringLiteral("Label_Inverter"))->text(),
             QStringLiteral("Serial 110076862"));

    // Seconds within the same minute move the last point instead of adding.
    clock.set({2024, 6, 21, 16, 1, 2, 0});
    window->core().secondTick();
    window->core().pollStep();
    QCOMPARE(site->count(), count);

    window->shutdown();
    window.reset();
    vel::setWorkFolder(oldWork);
}

QTEST_MAIN(PowerChartTest)
#include "power_chart_test.moc"
