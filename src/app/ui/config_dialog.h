#pragma once
// The configuration dialog "Configuration Options": six pages of controls
// bound to the option block. setFormData fills the controls before each
// showing; OK stores them all (getFormData) and Cancel stores nothing. A few
// controls act at once, whatever button closes the dialog: the speed list,
// the port-number list and the port-name boxes drive the serial port, the
// DPI list picks the DPI awareness, and the page buttons run their reports
// and writes.
#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "app/config_form.h"
#include "app/config_links.h"
#include "base/text_device.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vel::ui {

class QtMemo;
class EditLineSink;

class TConfig2 : public QDialog {
    Q_OBJECT
  public:
    explicit TConfig2(QWidget* parent = nullptr);
    ~TConfig2() override;

    void setFormData();
    void getFormData();

    // What the controls act on; none set means the action is skipped.
    void setPort(ConfigPort* port) { port_ = port; }
    void setAutoLoginWriter(AutoLoginWriter* writer) { autoLogin_ = writer; }
    void setFirewall(FirewallRules* firewall) { firewall_ = firewall; }
    // Called with the new index whenever the speed list changes, so the
    // radio console's speed list can follow.
    void setBaudListener(std::function<void(int)> listener) { baudListener_ = std::move(listener); }

    // The "Windows" page's message area, which start-up's firewall step also
    // writes to; any thread may write.
    LineSink& messages() { return messageDevice_; }
    // Shows queued message and report lines now (GUI thread).
    void flushMemos();

    // The "USB Zigbee Radio Status" labels, kept up to date by the main window.
    QLabel* radioText() const { return usb_radio_text; }
    QLabel* radioPortText() const { return usb_radio_port_text; }
    void showRadioOpen(const QString& portText);
    void showRadioIdle();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct ForwardControls {
        QGroupBox* box = nullptr;
        QCheckBox* active = nullptr;
        std::array<QLineEdit*, 4> octets{};
        QLineEdit* port = nullptr;
        QComboBox* mode = nullptr;
        QCheckBox* filter = nullptr;
        QPlainTextEdit* group = nullptr;
    };

    QWidget* buildGeneralPage();
    QWidget* buildTcpPage();
    QGroupBox* buildForwardGroup(int destination, ForwardControls& c);
    QWidget* buildZigbeePage();
    QWidget* buildWindowsPage();
    QWidget* buildUsbPage();
    QWidget* buildDpiPage();
    QWidget* buildMqttPage();

    void showForm(const ConfigForm& f);
    ConfigForm readForm() const;
    void loadForwardGroups();
    void saveForwardGroups();

    void OKClick();
    void usb_baudChange(int index);
    void usb_port_numChange(int index);
    void showScanGroup(int portIndex);
    void portApiClick();
    void scanLoadClick();
    void scanDefaultClick();
    void scanReportClick();
    void debugStepClick();
    void registryClick();
    void firewallClick();
    void dpi_aware1Change(int index);

    // Set while setFormData fills the lists, so their immediate actions run
    // only for the user's choices.
    bool loading_ = false;

    ConfigPort* port_ = nullptr;
    AutoLoginWriter* autoLogin_ = nullptr;
    FirewallRules* firewall_ = nullptr;
    std::function<void(int)> baudListener_;

    QTabWidget* PageControl1 = nullptr;
    class HttpSettingsPage* httpPage_ = nullptr;

    // "General"
    QLineEdit* EditPurge = nullptr;
    QCheckBox* CheckBoxTcpPurge = nullptr;
    QCheckBox* CheckBoxWattHrs = nullptr;
    QCheckBox* CheckBoxCelsius = nullptr;
    QLineEdit* Edit_rpt_lines = nullptr;
    QLineEdit* Edit_report1_secs = nullptr;
    QCheckBox* CheckBoxDMY = nullptr;
    QCheckBox* CheckBoxUseGeo = nullptr;
    QLineEdit* Edit_log_folder = nullptr;
    QCheckBox* telem_2018_filter = nullptr;
    QCheckBox* telem_use_ip = nullptr;
    QCheckBox* telem_2018_log = nullptr;
    QCheckBox* nid_2022 = nullptr;
    QCheckBox* CheckBox_join_traffic = nullptr;
    QCheckBox* p24_fast_telem = nullptr;
    QCheckBox* wifi_fast_telem = nullptr;

    // "TCP"
    QLineEdit* EditPort1 = nullptr;
    QCheckBox* gateway_emulation_log = nullptr;
    QCheckBox* tcp_connection_log = nullptr;
    QCheckBox* fwd_hex_dump = nullptr;
    std::array<ForwardControls, 4> fwd_;

    // "Zigbee"
    QCheckBox* autoReadFirmP24 = nullptr;
    QCheckBox* autoReadFirmZig = nullptr;
    QCheckBox* PanBLCheckBox = nullptr;
    QLineEdit* edit_ebl_auto_ver = nullptr;
    QLineEdit* edit_ebl_auto_rss = nullptr;

    // "Windows"
    QCheckBox* auto_logon = nullptr;
    QLineEdit* auto_user = nullptr;
    QLineEdit* auto_pass = nullptr;
    QCheckBox* auto_check = nullptr;
    QCheckBox* firewall_at_start = nullptr;
    QCheckBox* auto_download = nullptr;
    QCheckBox* auto_restart = nullptr;
    QLineEdit* timer1 = nullptr;
    QCheckBox* show_timer = nullptr;
    QComboBox* windows_priority_ComboBox1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // "MQTT"
    QCheckBox* mqtt_enable = nullptr;
    QLineEdit* mqtt_host = nullptr;
    QLineEdit* mqtt_port = nullptr;
    QLineEdit* mqtt_user = nullptr;
    QLineEdit* mqtt_password = nullptr;
    QCheckBox* mqtt_tls = nullptr;
    QLineEdit* mqtt_ca_file = nullptr;
    QLineEdit* mqtt_topic = nullptr;
    QCheckBox* mqtt_discovery = nullptr;
    QLineEdit* mqtt_interval = nullptr;

    // "USB COM"
    QComboBox* usb_baud = nullptr;
    QComboBox* usb_port_num = nullptr;
    QGroupBox* usb_scan_group = nullptr;
    QPlainTextEdit* usb_scan_memo = nullptr;
    QPushButton* usb_scan_load = nullptr;
    QPushButton* usb_scan_default = nullptr;
    QCheckBox* port_api_posix = nullptr;
    QCheckBox* port_api_lpn = nullptr;
    QCheckBox* port_api_debug_step = nullptr;
    QPlainTextEdit* usb_info_memo = nullptr;
    QLabel* usb_radio_text = nullptr;
    QLabel* usb_radio_port_text = nullptr;

    // "DPI"
    QComboBox* dpi_aware1 = nullptr;

    // Message and report areas as text streams.
    TTextDevice messageDevice_;
    TTextDevice infoDevice_;
    QtMemo* messageMemo_ = nullptr;
    QtMemo* infoMemo_ = nullptr;
    std::unique_ptr<EditLineSink> scanSink_;
};

} // namespace vel::ui
