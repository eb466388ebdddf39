#pragma once
// The main window "Velmora": status labels, the inverter list, the menus
// and the tray icon over the program's core. A 10 ms timer runs the core's
// poll step and a one-second timer marks the once-a-second pass; the
// window's own parts of start-up, of applying the options and of the label
// refresh plug into the core as hooks.
//
// Questions (exit, save) and the style choice go through replaceable
// functions, so tests answer them without a modal box.
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/config_bindings.h"
#include "app/config_links.h"
#include "app/vel_core.h"
#include "inverter/day_power.h"
#include "pan/pan_links.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTableView;
class QSocketNotifier;
class QTimer;

namespace vel {
struct ReportText;
}

namespace vel::ui {

class TInverterConsole;
class TZNet_Console;
class RadioConsoleHost;

class InverterListModel;
class PowerChartWindow;
class RadioWake;
class TConfig1;
class TConfig2;
class EthGatewayWindow;
class TDebug;
class TInfoDialog;
class TFormETRXList;
class TXModem_Transfer;

class TVEL2 : public QMainWindow, public PanWindowLink {
    Q_OBJECT
  public:
    // A Yes/No question: caption, text; returns the button pressed.
    using Asker =
        std::function<QMessageBox::StandardButton(const QString& caption, const QString& text)>;
    // The style dialog: the styles offered and the current one; the choice,
    // or nothing on Cancel.
    using StyleChooser =
        std::function<std::optional<QString>(const QStringList& styles, const QString& current)>;

    explicit TVEL2(VelCore::Setup setup = {}, QWidget* parent = nullptr);
    ~TVEL2() override;

    // Start-up once every window exists; 0 when the program may run.
    int initialise(const CommandLine& commandLine);
    // After the event loop: save and close down (no question asked).
    void shutdown();

    // Closes the window without the exit question (a termination signal,
    // the end of a screenshot run).
    void closeWithoutQuestion();

    void setAsker(Asker asker) { ask_ = std::move(asker); }
    void setStyleChooser(StyleChooser chooser) { chooseStyle_ = std::move(chooser); }

    VelCore& core() { return *core_; }
    InverterListModel& listModel() { return *model_; }
    TDebug* debugWindow() const { return debugWindow_; }
    TInfoDialog* infoDialog() const { return info_; }
    TConfig1* debugDialog() const { return config1_; }
    TConfig2* configDialog() const { return config2_; }
    TFormETRXList* nodeListWindow() const { return etrxList_; }
    TXModem_Transfer* xmodemWindow() const { return xmodemWindow_; }
    TZNet_Console* radioConsoleWindow() const { return radioConsole_; }
    EthGatewayWindow* gatewayWindow() const { return gateway_; }
    PowerChartWindow* chartWindow() const { return chart_; }
    const DayPower& dayPower() const { return dayPower_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // A menu item by its caption (tests, the screenshot run).
    QAction* menuAction(const QString& caption) const;

    // ---- PanWindowLink: the inverter list --------------------------------
    void setListCount(int count) override;
    void invalidateRow(int row) override;
    void invalidateRows(const RowSpan& span) override;
    void refreshList() override;
    void nodeListChanged() override;

    // ---- Operations --------------------------------------------------------
    void configSetOptions();
    void showLabels(const StatusTexts& texts);
    // The menu's "Save settings": asks first; returns whether it saved.
    bool saveSettingsClick();
    void exitClick();
    void toggleDebugWindow();
    void applyTheme(const QString& style);
    QString themeStyle() const { return theme_; }

    // Lime while a link is up, the window's text colour otherwise.
    static QColor activeColour();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void buildTray();
    ShellHooks hooks();
    void setLabel(QLabel* label, const std::string& text, bool active);
    // Failures that need a user: the radio's on its label's tooltip, all of
    // them in the status bar; redrawn only when they changed.
    void showProblems();

    // Menu and control handlers.
    void showReport(const ReportText& report);
    void configSettingsClick();
    void debugSettingsClick();
    void themeStyleClick();
    void aboutClick();
    void base64ConsoleClick();
    void nodeListClick();
    void fontClick();
    void OnHideClick(bool checked);
    void ListEngineerConsole();
    // The inverter engineering console, for this inverter when one is given.
    void showInverterConsole(const TInverterRecord* record);
    // The radio engineering console (created the first time).
    void showRadioConsole();
    void ListOnColRightClick();
    void gatewayClick();
    void applyListFont();
    void collectAppearance();
    void showDebugWindow();
    void hideDebugWindow();
    // The day's power chart: its window, the start-up refill from the day's
    // interval log, one second's readings, and the menu item.
    void buildChart();
    void loadDayPower();
    void chartSecond();
    void chartClick();
    uint32_t selectedSerial() const;

    std::unique_ptr<VelCore> core_;
    TInverterConsole* inverterConsole_ = nullptr; // child window; goes before the core
    TZNet_Console* radioConsole_ = nullptr;       // the same
    std::unique_ptr<RadioConsoleHost> radioHost_;
    InverterListModel* model_ = nullptr;
    ComPortLink portLink_;
    AutoLoginLink autoLogin_;
    std::unique_ptr<DebugWindowControl> debugControl_;

    Asker ask_;
    StyleChooser chooseStyle_;
    TFormETRXList* etrxList_ = nullptr;
    TXModem_Transfer* xmodemWindow_ = nullptr;
    bool closeUnasked_ = false;
    QString theme_;
    uint64_t problemsShown_ = ~uint64_t{0};

    // Controls
    QLabel* LabelLocalTime = nullptr;
    QLabel* USB_status1 = nullptr;
    QLabel* LabelIpAddr1 = nullptr;
    QLabel* xml_status = nullptr;
    QLabel* mqtt_status = nullptr;
    QCheckBox* CheckBoxHide = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* TcpListenStatus1 = nullptr;
    QLabel* TcpListenStatus2 = nullptr;
    std::array<QLabel*, 4> TcpFwd_text{};
    std::array<QLabel*, 4> Fwd_status{};
    QLabel* Label_Inverters1 = nullptr;
    QLabel* Label_Inverters2 = nullptr;
    QLabel* Label_Power1 = nullptr;
    QLabel* Label_Power2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label_ACKwh = nullptr;
    QLabel* show_timer = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusProblems = nullptr; // in the status bar
    QTableView* ListView1 = nullptr;
    QTimer* Timer1 = nullptr;
    RadioWake* radioWake_ = nullptr; // steps as soon as the radio sends
    QTimer* SecTimer1 = nullptr;
    QSocketNotifier* netNotifier_ = nullptr;
    bool netWatch_ = false; // between start-up and shut-down
    QSystemTrayIcon* tray_ = nullptr;

    // Windows the menus open
    TDebug* debugWindow_ = nullptr;
    TInfoDialog* info_ = nullptr;
    TConfig1* config1_ = nullptr;
    TConfig2* config2_ = nullptr;
    EthGatewayWindow* gateway_ = nullptr;
    DayPower dayPower_;
    PowerChartWindow* chart_ = nullptr;
};

} // namespace vel::ui
