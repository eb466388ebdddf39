/*
 * Moves settings between the option block and the dialog's controls, and runs the actions behind
 * its buttons and lists. setFormData has showForm fill the controls from a ConfigForm; OKClick
 * goes the other way through readForm and storeConfigForm, then closes the dialog. The HTTP page
 * and the forward group files are loaded and saved beside that form. Message and info reports go
 * to a text device, wait in its memo and appear on a flush. While loading_ is set, list changes
 * come from the code itself and their handlers return at once.
 */
#include "app/ui/config_dialog.h"
#include "app/ui/config_http_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/forward_groups.h"
#include "app/ui/edit_line_sink.h"
#include "app/ui/memo_binding.h"
#include "base/debug.h"
#include "base/text.h"
#include "platform/dpi.h"
#include "serial/baud_table.h"

namespace vel::ui {
namespace {

// Text is UTF-8 on the std::string side, in both this conversion and ss.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
std::string ss(const QString& text) {
    return text.toStdString();
}

void setLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
    memo->setPlainText(qs(memoText(lines)));
}
std::vector<std::string> linesOf(const QPlainTextEdit* memo) {
    return memoLines(ss(memo->toPlainText()));
}

// A null colour takes the text colour from a default QPalette, the application's own, which undoes
// a colour set by an earlier call.
void setLabelLook(QLabel* label, const QColor* colour, int pointSize) {
    QPalette p = label->palette();
    if (colour)
        p.setColor(QPalette::WindowText, *colour);
    else
        p.setColor(QPalette::WindowText, QPalette().color(QPalette::WindowText));
    label->setPalette(p);
    QFont f = label->font();
    f.setPointSize(pointSize);
    label->setFont(f);
}

} // namespace

// The pages come first because they create the edits that the memos and the scan sink at the end
// are built on. Each page is made without a parent and becomes owned by the tab widget in addTab.
TConfig2::TConfig2(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Config2"));
    setWindowTitle(QStringLiteral("Configuration Options"));
    setModal(true);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(buildGeneralPage(), QStringLiteral("General"));
    PageControl1->addTab(buildTcpPage(), QStringLiteral("TCP"));
    PageControl1->addTab(buildZigbeePage(), QStringLiteral("Zigbee"));
    PageControl1->addTab(buildWindowsPage(), QStringLiteral("Windows"));
    PageControl1->addTab(buildUsbPage(), QStringLiteral("USB COM"));
    PageControl1->addTab(buildDpiPage(), QStringLiteral("DPI"));
    PageControl1->addTab(buildMqttPage(), QStringLiteral("MQTT"));
    httpPage_ = new HttpSettingsPage(PageControl1);
    PageControl1->addTab(httpPage_, QStringLiteral("HTTP"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    // Buttons in a QDialog are auto-default unless told otherwise; with this off, Enter in a field
    // does not press OK.
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TConfig2::OKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    // Memo1 comes from buildWindowsPage and usb_info_memo from buildUsbPage, so this must stay
    // below the addTab calls. Once setMemo has run, lines written to a device reach its edit
    // through the memo.
    messageMemo_ = new QtMemo(Memo1);
    messageMemo_->setLogStyle();
    messageDevice_.setMemo(messageMemo_);
    infoMemo_ = new QtMemo(usb_info_memo);
    infoMemo_->setLogStyle();
    infoDevice_.setMemo(infoMemo_);
    scanSink_ = std::make_unique<EditLineSink>(usb_scan_memo);
}

// This body runs before the devices are destroyed as members and before the base class deletes the
// child widgets. setMemo takes the lock that writes hold, so it also waits for a line being
// delivered on another thread.
TConfig2::~TConfig2() {
    // The memos go with their edits after this body; nothing may reach them.
    messageDevice_.setMemo(nullptr);
    infoDevice_.setMemo(nullptr);
}

void TConfig2::flushMemos() {
    messageMemo_->flush();
    infoMemo_->flush();
}

// Loads in one pass under loading_. setCurrentIndex emits its change signal synchronously, so the
// list handlers run inside this window and do nothing; without the flag, opening the dialog would
// set the port's speed again and select the DPI awareness.
void TConfig2::setFormData() {
    loading_ = true;
    showForm(loadConfigForm(options()));
    httpPage_->load(options());
    loadForwardGroups();
    // Cleared only after the last list has been filled. The port-name boxes need the explicit call
    // that follows, because setChecked does not emit the clicked signal they are connected to.
    loading_ = false;
    // Setting the boxes hands them to the port, as a click would.
    portApiClick();
}

void TConfig2::getFormData() {
    // The group files go where they were loaded from, before a changed log
    // folder is stored.
    saveForwardGroups();
    storeConfigForm(readForm(), options());
    // The HTTP page keeps its fields outside ConfigForm and therefore stores them itself.
    httpPage_->store(options());
}

// Mirror image of readForm: a field added here must be added there too. Numbers travel as text,
// without conversion on this side. The forward group lists are not part of the form;
// loadForwardGroups fills them.
void TConfig2::showForm(const ConfigForm& f) {
    EditPurge->setText(qs(f.purge));
    CheckBoxTcpPurge->setChecked(f.tcpPurge);
    CheckBoxWattHrs->setChecked(f.wattHrs);
    CheckBoxCelsius->setChecked(f.celsius);
    Edit_rpt_lines->setText(qs(f.reportLines));
    Edit_report1_secs->setText(qs(f.report1Secs));
    CheckBoxDMY->setChecked(f.dateDMY);
    CheckBoxUseGeo->setChecked(f.useGeo);
    Edit_log_folder->setText(qs(f.logFolder));
    telem_2018_filter->setChecked(f.telem2018Filter);
    telem_use_ip->setChecked(f.telemUseIp);
    telem_2018_log->setChecked(f.telem2018Log);
    nid_2022->setChecked(f.nid2022);
    CheckBox_join_traffic->setChecked(f.joinTraffic);
    p24_fast_telem->setChecked(f.p24FastTelem);
    wifi_fast_telem->setChecked(f.wifiFastTelem);

    EditPort1->setText(qs(f.listenPort));
    gateway_emulation_log->setChecked(f.fwdLog);
    tcp_connection_log->setChecked(f.connectionLog);
    fwd_hex_dump->setChecked(f.hexDump);
    // Controls and form entries are paired by position, so f.fwd needs an entry for each element
    // of fwd_ and an octet for each address edit.
    for (std::size_t n = 0; n < fwd_.size(); ++n) {
        const ForwardForm& src = f.fwd[n];
        ForwardControls& c = fwd_[n];
        c.active->setChecked(src.active);
        for (std::size_t i = 0; i < c.octets.size(); ++i)
            c.octets[i]->setText(qs(src.octets[i]));
        c.port->setText(qs(src.port));
        // The form holds the list position, not the caption: 0 is the first mode and 1 the second.
        // A position outside the list leaves nothing selected, and readForm then returns -1.
        c.mode->setCurrentIndex(src.mode);
        c.filter->setChecked(src.filter);
    }

    autoReadFirmP24->setChecked(f.autoReadP24);
    autoReadFirmZig->setChecked(f.autoReadZigbee);
    PanBLCheckBox->setChecked(f.panBootAuto);
    edit_ebl_auto_ver->setText(qs(f.eblVersion));
    edit_ebl_auto_rss->setText(qs(f.eblRss));

    auto_logon->setChecked(f.autoLogon);
    auto_user->setText(qs(f.autoUser));
    auto_pass->setText(qs(f.autoPass));
    auto_check->setChecked(f.autoCheck);
    firewall_at_start->setChecked(f.firewallAtStart);
    auto_download->setChecked(f.autoDownload);
    auto_restart->setChecked(f.autoRestart);
    timer1->setText(qs(f.checkTimer));
    show_timer->setChecked(f.showTimer);
    windows_priority_ComboBox1->setCurrentIndex(f.priority);

    usb_baud->setCurrentIndex(f.baudIndex);
    usb_port_num->setCurrentIndex(f.portIndex);
    // Called directly because usb_port_numChange, which normally does this, returns early during
    // loading. It is also needed when the index did not change and no signal was emitted.
    showScanGroup(f.portIndex);
    setLines(usb_scan_memo, f.scanList);
    port_api_posix->setChecked(f.posix);
    port_api_lpn->setChecked(f.lpn);

    dpi_aware1->setCurrentIndex(f.dpiIndex);

    mqtt_enable->setChecked(f.mqttEnable);
    mqtt_host->setText(qs(f.mqttHost));
    mqtt_port->setText(qs(f.mqttPort));
    mqtt_user->setText(qs(f.mqttUser));
    mqtt_password->setText(qs(f.mqttPassword));
    mqtt_tls->setChecked(f.mqttTls);
    mqtt_ca_file->setText(qs(f.mqttCaFile));
    mqtt_topic->setText(qs(f.mqttTopic));
    mqtt_discovery->setChecked(f.mqttDiscovery);
    mqtt_interval->setText(qs(f.mqttInterval));
}

// Starts from a default ConfigForm, so a field that is not read back here reaches storeConfigForm
// with its default value and replaces the stored setting on OK. Nothing is checked or converted;
// an empty edit gives an empty string.
ConfigForm TConfig2::readForm() const {
    ConfigForm f;
    f.purge = ss(EditPurge->text());
    f.tcpPurge = CheckBoxTcpPurge->isChecked();
    f.wattHrs = CheckBoxWattHrs->isChecked();
    f.celsius = CheckBoxCelsius->isChecked();
    f.reportLines = ss(Edit_rpt_lines->text());
    f.report1Secs = ss(Edit_report1_secs->text());
    f.dateDMY = CheckBoxDMY->isChecked();
    f.useGeo = CheckBoxUseGeo->isChecked();
    f.logFolder = ss(Edit_log_folder->text());
    f.telem2018Filter = telem_2018_filter->isChecked();
    f.telemUseIp = telem_use_ip->isChecked();
    f.telem2018Log = telem_2018_log->isChecked();
    f.nid2022 = nid_2022->isChecked();
    f.joinTraffic = CheckBox_join_traffic->isChecked();
    f.p24FastTelem = p24_fast_telem->isChecked();
    f.wifiFastTelem = wifi_fast_telem->isChecked();

    f.listenPort = ss(EditPort1->text());
    f.fwdLog = gateway_emulation_log->isChecked();
    f.connectionLog = tcp_connection_log->isChecked();
    f.hexDump = fwd_hex_dump->isChecked();
    for (std::size_t n = 0; n < fwd_.size(); ++n) {
        const ForwardControls& c = fwd_[n];
        ForwardForm& dst = f.fwd[n];
        dst.active = c.active->isChecked();
        for (std::size_t i = 0; i < c.octets.size(); ++i)
            dst.octets[i] = ss(c.octets[i]->text());
        dst.port = ss(c.port->text());
        dst.mode = c.mode->currentIndex();
        dst.filter = c.filter->isChecked();
    }

    f.autoReadP24 = autoReadFirmP24->isChecked();
    f.autoReadZigbee = autoReadFirmZig->isChecked();
    f.panBootAuto = PanBLCheckBox->isChecked();
    f.eblVersion = ss(edit_ebl_auto_ver->text());
    f.eblRss = ss(edit_ebl_auto_rss->text());

    f.autoLogon = auto_logon->isChecked();
    f.autoUser = ss(auto_user->text());
    f.autoPass = ss(auto_pass->text());
    f.autoCheck = auto_check->isChecked();
    f.firewallAtStart = firewall_at_start->isChecked();
    f.autoDownload = auto_download->isChecked();
    f.autoRestart = auto_restart->isChecked();
    f.checkTimer = ss(timer1->text());
    f.showTimer = show_timer->isChecked();
    f.priority = windows_priority_ComboBox1->currentIndex();

    f.baudIndex = usb_baud->currentIndex();
    f.portIndex = usb_port_num->currentIndex();
    f.scanList = linesOf(usb_scan_memo);
    f.posix = port_api_posix->isChecked();
    f.lpn = port_api_lpn->isChecked();

    f.dpiIndex = dpi_aware1->currentIndex();

    f.mqttEnable = mqtt_enable->isChecked();
    f.mqttHost = ss(mqtt_host->text());
    f.mqttPort = ss(mqtt_port->text());
    f.mqttUser = ss(mqtt_user->text());
    f.mqttPassword = ss(mqtt_password->text());
    f.mqttTls = mqtt_tls->isChecked();
    f.mqttCaFile = ss(mqtt_ca_file->text());
    f.mqttTopic = ss(mqtt_topic->text());
    f.mqttDiscovery = mqtt_discovery->isChecked();
    f.mqttInterval = ss(mqtt_interval->text());
    return f;
}

// Groups count from 1 and fwd_ from 0, so group 1 fills fwd_[0]. kForwardGroups must not exceed
// the four elements of fwd_.
void TConfig2::loadForwardGroups() {
    for (int n = 1; n <= kForwardGroups; ++n) {
        // Without a file the memo keeps what it showed before.
        if (auto lines = readForwardGroup(n))
            setLines(fwd_[static_cast<std::size_t>(n - 1)].group, *lines);
    }
}

// Hands over the text of each group, edited or not, including the placeholder of a group that had
// no file to load.
void TConfig2::saveForwardGroups() {
    for (int n = 1; n <= kForwardGroups; ++n)
        writeForwardGroup(n, linesOf(fwd_[static_cast<std::size_t>(n - 1)].group));
}

// Storing comes before accept(), so code waiting for the dialog's result already finds the new
// options.
void TConfig2::OKClick() {
    getFormData();
    accept();
}

// Receives the events of the address octet edits, on which buildForwardGroup installs it. Enter
// and Right move to the next control, Left to the previous one. Returning true consumes the key,
// so the cursor does not move inside the octet and Enter does not reach the dialog.
bool TConfig2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // The cast is valid only because other event types have already left above.
    const int key = static_cast<QKeyEvent*>(event)->key();
    // This search serves the debug output alone: keys are logged for the first octet of a group,
    // and the switch below treats all octets alike.
    for (const ForwardControls& c : fwd_) {
        if (watched == c.octets[0]) {
            VEL_DEBUG(true, "key=%d", key);
            break;
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
        focusNextPrevChild(true);
        return true;
    case Qt::Key_Left:
        focusNextPrevChild(false);
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

// The listener gets the list position, while the port and the option block get the speed that
// baudForIndex returns for it. The option is written here at once, without waiting for OK.
void TConfig2::usb_baudChange(int index) {
    if (loading_)
        return;
    const int baud = baudForIndex(index);
    if (baudListener_)
        baudListener_(index);
    if (port_)
        port_->setBaud(baud);
    options().baud = static_cast<Number>(baud);
}

void TConfig2::usb_port_numChange(int index) {
    if (loading_)
        return;
    showScanGroup(index);
    // Position 0 is "AUTO SCAN" and position n is COM n, so choosing COM 7 passes 7. Both 0 and
    // -1, no selection, pass 0.
    if (port_)
        port_->setFixedPort(index > 0 ? index : 0);
}

// Example: a first loading with port 0 leaves the title "Auto Scan List". Choosing COM 3 changes
// it to "Auto Scan DISABLED using COM 3 " and disables the group; going back to 0 gives "Auto Scan
// Name List".
void TConfig2::showScanGroup(int portIndex) {
    const bool scanning = portIndex <= 0;
    if (scanning) {
        // A first showing in scan mode keeps the group's own title.
        if (!usb_scan_group->isEnabled() || !loading_)
            usb_scan_group->setTitle(QStringLiteral("Auto Scan Name List"));
    } else {
        usb_scan_group->setTitle(qs(strf("Auto Scan DISABLED using COM %d ", portIndex)));
    }
    // Must follow the title choice, which reads the group's previous enabled state.
    usb_scan_group->setEnabled(scanning);
    usb_scan_memo->setEnabled(scanning);
    usb_scan_load->setEnabled(scanning);
    usb_scan_default->setEnabled(scanning);
}

// Sends both boxes as a pair, so the port gets the full setting whichever one was clicked.
// setFormData and debugStepClick call it too, after setting boxes in code.
void TConfig2::portApiClick() {
    if (port_)
        port_->setNameOptions(port_api_posix->isChecked(), port_api_lpn->isChecked());
}

// The report goes through scanSink_ straight into the scan list, replacing what was there. The new
// list is only text in the edit until OK stores it; with no port set, the list stays empty.
void TConfig2::scanLoadClick() {
    usb_scan_memo->clear();
    if (port_)
        port_->scanReport(*scanSink_, true);
}

// Changes the edit only; the names reach the options through readForm on OK.
void TConfig2::scanDefaultClick() {
    usb_scan_memo->clear();
    setLines(usb_scan_memo, {"Prolific", "Silabs", "USBSER"});
}

// Differs from scanLoadClick in its target, the info area, and in the flag it passes. The closing
// flush shows the queued lines before the handler returns.
void TConfig2::scanReportClick() {
    infoMemo_->clear();
    if (port_)
        port_->scanReport(infoDevice_, false);
    infoMemo_->flush();
}

void TConfig2::debugStepClick() {
    infoMemo_->clear();
    infoDevice_.writeLine("Port Debug Step");
    // setChecked emits no clicked signal, hence the direct call to portApiClick, which gives the
    // port the current name options before the step runs.
    port_api_debug_step->setChecked(true);
    portApiClick();
    if (port_)
        port_->debugStep(infoDevice_);
    infoMemo_->flush();
}

void TConfig2::registryClick() {
    messageDevice_.writeLine("set_registry(()");
    if (autoLogin_) {
        // Takes the user name as it stands in the edit, even if OK has not stored it yet. The
        // password is not passed on.
        const AutoLoginWriter::Result r = autoLogin_->writeUser(ss(auto_user->text()));
        messageDevice_.writeLine(strf("AutoLoginOpen=%d", r.open));
        messageDevice_.writeLine(strf("AutoLoginWrite=%d", r.write));
        for (const std::string& note : r.notes)
            messageDevice_.writeLine(note);
    }
    messageMemo_->flush();
}

// The rules object writes its messages to the same device that messages() hands out. The flush
// runs even without a firewall object, and so also shows lines queued earlier.
void TConfig2::firewallClick() {
    if (firewall_)
        firewall_->addRules(messageDevice_);
    messageMemo_->flush();
}

// Passes the zero-based position, one less than the number in the caption: "3 - Per monitor" is
// index 2.
void TConfig2::dpi_aware1Change(int index) {
    if (!loading_)
        platform::selectDpiAwareness(index);
}

// Sets the port label's text but only the look of usb_radio_text, whose wording is left to users
// of radioText().
void TConfig2::showRadioOpen(const QString& portText) {
    static const QColor lime(0, 255, 0);
    static const QColor white(255, 255, 255);
    usb_radio_port_text->setText(portText);
    setLabelLook(usb_radio_port_text, &lime, 10);
    usb_radio_text->setEnabled(true);
    QPalette p = usb_radio_text->palette();
    p.setColor(QPalette::WindowText, white);
    usb_radio_text->setPalette(p);
}

// The null colour takes the lime off the port label, and the size goes from 10 back to 14 points.
void TConfig2::showRadioIdle() {
    usb_radio_text->setText(QStringLiteral("IDLE"));
    usb_radio_text->setEnabled(false);
    usb_radio_port_text->setText(QStringLiteral("IDLE"));
    setLabelLook(usb_radio_port_text, nullptr, 14);
}

} // namespace vel::ui
