// The pages of the configuration dialog: controls, captions and validators.
// Behaviour lives in config_dialog.cpp.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/ui/config_dialog.h"
#include "base/text.h"

namespace vel::ui {
namespace {

QString qs(const char* text) {
    return QString::fromUtf8(text);
}

// Returns the pointer with its own type, so a control can be created, named and assigned to its
// member in one expression.
template <class W> W* named(W* w, const char* name) {
    w->setObjectName(qs(name));
    return w;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption) {
    return named(new QCheckBox(qs(caption), parent), name);
}

// A maxLength of 0 or less keeps Qt's own limit. Otherwise the limit also applies to setText: a
// stored value longer than this is cut when showForm fills the edit, and OK then stores the cut
// text.
QLineEdit* textEdit(QWidget* parent, const char* name, int maxLength) {
    auto* e = named(new QLineEdit(parent), name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// An edit that takes decimal digits only, at most maxLength of them.
QLineEdit* digitsEdit(QWidget* parent, const char* name, int maxLength) {
    auto* e = textEdit(parent, name, maxLength);
    // The pattern accepts an empty edit, and only characters and length are limited: with five
    // digits both "" and "99999" can be entered, so code that converts the text cannot count on a
    // number or a range. The edit is the validator's parent and deletes it.
    e->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}

// A label in front of an edit, named after it.
QLabel* labelFor(QWidget* parent, QLineEdit* edit, const char* caption) {
    auto* l = new QLabel(qs(caption), parent);
    // Reads the edit's object name, so the edit must have been named before its label is made.
    l->setObjectName(edit->objectName() + QStringLiteral("_label"));
    l->setBuddy(edit);
    return l;
}

// Labels go in column 0 and edits in column 1; check boxes on the same grids span both columns.
void addLabelled(QGridLayout* grid, int row, QWidget* parent, QLineEdit* edit,
                 const char* caption) {
    grid->addWidget(labelFor(parent, edit, caption), row, 0);
    grid->addWidget(edit, row, 1);
}

// Adding items to an empty box selects the first one and emits currentIndexChanged. Handlers must
// therefore be connected after this returns, as the USB and DPI pages do. The order of items
// matters as well, since the form and the handlers work with positions: a new item in the middle
// would change the meaning of stored ones.
QComboBox* comboBox(QWidget* parent, const char* name, const QStringList& items) {
    auto* c = named(new QComboBox(parent), name);
    c->addItems(items);
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    return named(new QPushButton(qs(caption), parent), name);
}

} // namespace

// The page has no parent yet; addTab in the constructor takes it over. Each control uses row++, so
// a new one can be put anywhere in the sequence without renumbering the others.
QWidget* TConfig2::buildGeneralPage() {
    auto* page = named(new QWidget, "TabGeneral");
    auto* grid = new QGridLayout(page);
    int row = 0;
    EditPurge = digitsEdit(page, "EditPurge", 5);
    addLabelled(grid, row++, page, EditPurge, "Purge timer seconds:");
    CheckBoxTcpPurge =
        checkBox(page, "CheckBoxTcpPurge", "Purge on Tcp connect .........................");
    grid->addWidget(CheckBoxTcpPurge, row++, 0, 1, 2);
    CheckBoxWattHrs = checkBox(page, "CheckBoxWattHrs", "Reset daily accumulated watt hours.");
    grid->addWidget(CheckBoxWattHrs, row++, 0, 1, 2);
    CheckBoxCelsius = checkBox(page, "CheckBoxCelsius", "Display temperature as Celsius.........");
    grid->addWidget(CheckBoxCelsius, row++, 0, 1, 2);
    Edit_rpt_lines = digitsEdit(page, "Edit_rpt_lines", 5);
    addLabelled(grid, row++, page, Edit_rpt_lines, "Report header line rollover.........");
    Edit_report1_secs = digitsEdit(page, "Edit_report1_secs", 5);
    addLabelled(grid, row++, page, Edit_report1_secs, "Timed report 1 interval seconds");
    CheckBoxDMY = checkBox(page, "CheckBoxDMY", "Display date as DD/MM/YY.............");
    grid->addWidget(CheckBoxDMY, row++, 0, 1, 2);
    // On Linux the user's language comes from the system locale.
    CheckBoxUseGeo = checkBox(page, "CheckBoxUseGeo", "Use system locale country code.....");
    grid->addWidget(CheckBoxUseGeo, row++, 0, 1, 2);
    // Free text, limited to 255 characters.
    Edit_log_folder = textEdit(page, "Edit_log_folder", 255);
    addLabelled(grid, row++, page, Edit_log_folder, "Log Folder Path  ...........................");
    telem_2018_filter =
        checkBox(page, "telem_2018_filter", "Telem 2018 display filter...............");
    grid->addWidget(telem_2018_filter, row++, 0, 1, 2);
    telem_use_ip = checkBox(page, "telem_use_ip", "Use IP address in telemetry");
    grid->addWidget(telem_use_ip, row++, 0, 1, 2);
    telem_2018_log =
        checkBox(page, "telem_2018_log", "Telem 2018 log files.........................");
    grid->addWidget(telem_2018_log, row++, 0, 1, 2);
    nid_2022 = checkBox(page, "nid_2022", "Unicast OCT-2022 mode.........................");
    grid->addWidget(nid_2022, row++, 0, 1, 2);
    CheckBox_join_traffic = checkBox(page, "CheckBox_join_traffic",
                                     "Display Leave/Join traffic mode.........................");
    grid->addWidget(CheckBox_join_traffic, row++, 0, 1, 2);
    p24_fast_telem =
        checkBox(page, "p24_fast_telem", "P24 fast telemetry ...............................");
    grid->addWidget(p24_fast_telem, row++, 0, 1, 2);
    wifi_fast_telem =
        checkBox(page, "wifi_fast_telem", "Wifi fast telemetry ...............................");
    grid->addWidget(wifi_fast_telem, row++, 0, 1, 2);
    // After sixteen controls in rows 0 to 15, row is 16, an empty row. Giving it all the stretch
    // keeps the controls together at the top.
    grid->setRowStretch(row, 1);
    return page;
}

// Fixed settings sit in a grid on top, with the four forward boxes below. Creating the controls in
// this order also sets the order in which Tab visits them.
QWidget* TConfig2::buildTcpPage() {
    auto* page = named(new QWidget, "TabTCP");
    auto* layout = new QVBoxLayout(page);
    auto* top = new QGridLayout;
    EditPort1 = digitsEdit(page, "EditPort1", 5);
    addLabelled(top, 0, page, EditPort1, "TCP-Inbound port");
    gateway_emulation_log =
        checkBox(page, "gateway_emulation_log", "Log TCP forward to:  TCP-FWD.LOG ");
    top->addWidget(gateway_emulation_log, 1, 0, 1, 2);
    tcp_connection_log =
        checkBox(page, "tcp_connection_log", "Log TCP connect to: TCP-CONNECT.log");
    top->addWidget(tcp_connection_log, 2, 0, 1, 2);
    fwd_hex_dump = checkBox(page, "fwd_hex_dump", "Hex dump");
    top->addWidget(fwd_hex_dump, 3, 0, 1, 2);
    layout->addLayout(top);
    auto* groups = new QGridLayout;
    // Fills a two-by-two grid: n = 0 and 1 go to the top row, 2 and 3 to the bottom one. Boxes are
    // numbered from 1 for the user, while fwd_ counts from 0. The limit must match the size of
    // fwd_, because showForm and readForm use every element's pointers without checking them.
    for (int n = 0; n < 4; ++n)
        groups->addWidget(buildForwardGroup(n + 1, fwd_[static_cast<std::size_t>(n)]), n / 2,
                          n % 2);
    // Adding the grid to the page's layout is also what makes the forward boxes children of the
    // page.
    layout->addLayout(groups, 1);
    return page;
}

// Fills the caller's ForwardControls, which must be the element of fwd_ itself and not a copy,
// since the dialog later reads the controls through it. The returned box has no parent until the
// caller's layout takes it in.
QGroupBox* TConfig2::buildForwardGroup(int destination, ForwardControls& c) {
    const std::string prefix = strf("fwd%d_", destination);
    // Joins prefix and part, so destination 2 and "port" give "fwd2_port". The joined string is a
    // temporary that lives until qs has copied it.
    const auto name = [&](const char* part) { return qs((prefix + part).c_str()); };
    c.box = new QGroupBox(QStringLiteral("Forward %1").arg(destination));
    c.box->setObjectName(name("box"));
    // Created in focus order: the octet edits' arrow keys walk this chain.
    c.active = new QCheckBox(QStringLiteral("Active"), c.box);
    c.active->setObjectName(name("active"));
    auto* address = new QHBoxLayout;
    for (std::size_t i = 0; i < c.octets.size(); ++i) {
        QLineEdit* e = i == 0 ? digitsEdit(c.box, "", 3) : textEdit(c.box, "", 3);
        // Replaces the empty name given at creation. i counts from 0 and the names from 1, so the
        // first octet of destination 1 becomes "fwd1_ip1" and the last "fwd1_ip4".
        e->setObjectName(name(strf("ip%zu", i + 1).c_str()));
        e->setMaximumWidth(48);
        // Sends the edit's events through TConfig2::eventFilter first. Only the octets get this;
        // in the port edit beside them the arrow keys still move the cursor.
        e->installEventFilter(this);
        c.octets[i] = e;
        // Puts a dot before each octet except the first, giving three dots for four edits. Labels
        // take no keyboard focus, so the arrow keys skip them.
        if (i)
            address->addWidget(new QLabel(QStringLiteral("."), c.box));
        address->addWidget(e);
    }
    // Made right after the octets, so Right or Enter in the fourth octet lands here, just as Left
    // in the first one goes back to the "Active" box.
    c.port = digitsEdit(c.box, "", 5);
    c.port->setObjectName(name("port"));
    c.port->setMaximumWidth(72);
    address->addWidget(new QLabel(QStringLiteral(":"), c.box));
    address->addWidget(c.port);
    address->addStretch(1);
    c.mode = new QComboBox(c.box);
    c.mode->setObjectName(name("mode"));
    // ForwardForm::mode is the position in this list, so the numbers in the captions are one
    // higher than the stored value.
    c.mode->addItems(
        {QStringLiteral("01-EMULATE GATEWAY V1.15"), QStringLiteral("02-VEL IDEAL MODE 2018")});
    c.filter = new QCheckBox(QStringLiteral("Filter"), c.box);
    c.filter->setObjectName(name("filter"));
    // The placeholder stays visible until loadForwardGroups finds a file for this group. It is
    // ordinary text, so linesOf returns it like any other content.
    c.group = new QPlainTextEdit(QStringLiteral("<EMPTY>"), c.box);
    c.group->setObjectName(name("group"));

    auto* layout = new QGridLayout(c.box);
    layout->addWidget(c.active, 0, 0);
    layout->addLayout(address, 1, 0);
    layout->addWidget(c.mode, 2, 0);
    layout->addWidget(c.filter, 3, 0);
    // The list takes column 1 across all four rows beside the other controls. Spare width goes to
    // column 0.
    layout->addWidget(c.group, 0, 1, 4, 1);
    layout->setColumnStretch(0, 1);
    return c.box;
}

// The check boxes go straight into the page's vertical layout, while the EBL edits get a grid
// inside their own group box. That is why their parent is ebl and not page.
QWidget* TConfig2::buildZigbeePage() {
    auto* page = named(new QWidget, "TabZigbee");
    auto* layout = new QVBoxLayout(page);
    autoReadFirmP24 =
        checkBox(page, "autoReadFirmP24", "Auto read p24 inverter firmware version........");
    autoReadFirmZig =
        checkBox(page, "autoReadFirmZig", "Auto read Zigbee firmware version........");
    PanBLCheckBox = checkBox(page, "PanBLCheckBox", "Auto start PAN bootloader .................");
    layout->addWidget(autoReadFirmP24);
    layout->addWidget(autoReadFirmZig);
    layout->addWidget(PanBLCheckBox);
    auto* ebl = named(new QGroupBox(QStringLiteral("Auto EBL"), page), "auto_ebl_group");
    auto* grid = new QGridLayout(ebl);
    // The version accepts any characters, up to five; the RSS minimum below accepts digits only.
    edit_ebl_auto_ver = textEdit(ebl, "edit_ebl_auto_ver", 5);
    addLabelled(grid, 0, ebl, edit_ebl_auto_ver, "Firmware version.........");
    edit_ebl_auto_rss = digitsEdit(ebl, "edit_ebl_auto_rss", 5);
    addLabelled(grid, 1, ebl, edit_ebl_auto_rss, "RSS minimum.......");
    layout->addWidget(ebl);
    // Takes up the spare height so the controls stay at the top.
    layout->addStretch(1);
    return page;
}

// Auto-logon, update, firewall and priority controls are stacked above a message area. Buttons
// whose pointers are not needed later are local variables; their parent widget owns them.
QWidget* TConfig2::buildWindowsPage() {
    auto* page = named(new QWidget, "TabWindows");
    auto* layout = new QVBoxLayout(page);

    auto* admin = named(new QGroupBox(QStringLiteral("Auto Admin"), page), "auto_admin_group");
    auto* a = new QGridLayout(admin);
    auto_logon = checkBox(admin, "auto_logon", "Auto Logon");
    a->addWidget(auto_logon, 0, 0, 1, 2);
    // Length 0 means no limit of our own for the user name, and likewise for the password.
    auto_user = textEdit(admin, "auto_user", 0);
    addLabelled(a, 1, admin, auto_user, "User:");
    auto_pass = textEdit(admin, "auto_pass", 0);
    // Affects the display only: text() in readForm still returns the characters as typed.
    auto_pass->setEchoMode(QLineEdit::Password);
    addLabelled(a, 2, admin, auto_pass, "Password:");
    // On Linux the user name goes to the display manager's auto-login setting.
    auto* registry = button(admin, "Button_registry", "WRITE SETTINGS TO AUTO-LOGIN CONFIG");
    a->addWidget(registry, 3, 0, 1, 2);
    connect(registry, &QPushButton::clicked, this, &TConfig2::registryClick);
    layout->addWidget(admin);

    auto* update = named(new QGroupBox(QStringLiteral("Auto Update"), page), "auto_update_group");
    auto* u = new QGridLayout(update);
    auto_check = checkBox(update, "auto_check", "Auto check          ");
    u->addWidget(auto_check, 0, 0, 1, 2);
    auto_download = checkBox(update, "auto_download", "Auto download");
    u->addWidget(auto_download, 1, 0, 1, 2);
    auto_restart = checkBox(update, "auto_restart", "Auto restart app");
    u->addWidget(auto_restart, 2, 0, 1, 2);
    timer1 = digitsEdit(update, "timer1", 5);
    addLabelled(u, 3, update, timer1, "Timer:       ");
    show_timer = checkBox(update, "show_timer", "Show timer");
    u->addWidget(show_timer, 4, 0, 1, 2);
    layout->addWidget(update);

    auto* firewall = button(page, "Button_firewall", "Firewall - add rules");
    // The handler writes to messageDevice_, so its output shows up in Memo1 at the bottom of this
    // page.
    connect(firewall, &QPushButton::clicked, this, &TConfig2::firewallClick);
    layout->addWidget(firewall);
    // Linux: the firewall is changed at start-up only when this is checked.
    firewall_at_start = checkBox(page, "firewall_at_start", "Add the rule at every start");
    layout->addWidget(firewall_at_start);
    // The form stores the position in this list, so "01-Normal" is 0 and "04-Realtime" is 3.
    windows_priority_ComboBox1 =
        comboBox(page, "windows_priority_ComboBox1",
                 {QStringLiteral("01-Normal"), QStringLiteral("02-Above Normal"),
                  QStringLiteral("03-High"), QStringLiteral("04-Realtime")});
    layout->addWidget(windows_priority_ComboBox1);
    // The constructor wraps this edit in a QtMemo after the pages are built. It has the only
    // stretch in the layout and so takes the spare height.
    Memo1 = named(new QPlainTextEdit(page), "Memo1");
    layout->addWidget(Memo1, 1);
    return page;
}

// Two columns: speed, port choice and scan list on the left; settings, report buttons, report area
// and radio status on the right. Signals are connected last, when all lists have been filled.
QWidget* TConfig2::buildUsbPage() {
    auto* page = named(new QWidget, "TabUSB");
    auto* grid = new QGridLayout(page);

    auto* baud = named(new QGroupBox(QStringLiteral("Baud"), page), "usb_baud_group");
    // usb_baudChange passes the position in this list to baudForIndex, so the order here must
    // match that table: position 1, for instance, has to be the 115 K speed. The captions
    // themselves are not parsed.
    usb_baud =
        comboBox(baud, "usb_baud",
                 {QStringLiteral("19.2K "), QStringLiteral("115 K "), QStringLiteral("230 K "),
                  QStringLiteral("460 K "), QStringLiteral("921 K")});
    (new QVBoxLayout(baud))->addWidget(usb_baud);
    grid->addWidget(baud, 0, 0);

    auto* mode = named(new QGroupBox(QStringLiteral("Port Select Mode"), page), "usb_port_group");
    // The leading entry moves COM 1 to position 1, so a list position equals its port number and
    // usb_port_numChange can pass it on unchanged. With COM 1 to COM 75 the list has 76 entries.
    QStringList ports{QStringLiteral("AUTO SCAN")};
    for (int n = 1; n <= 75; ++n)
        ports << QStringLiteral("COM %1").arg(n);
    usb_port_num = comboBox(mode, "usb_port_num", ports);
    (new QVBoxLayout(mode))->addWidget(usb_port_num);
    grid->addWidget(mode, 1, 0);

    // This title lasts until showScanGroup first replaces it. The group and the three controls in
    // it are members because that method enables and disables them with the port choice.
    usb_scan_group = named(new QGroupBox(QStringLiteral("Auto Scan List"), page), "usb_scan_group");
    auto* s = new QGridLayout(usb_scan_group);
    usb_scan_memo = named(new QPlainTextEdit(usb_scan_group), "usb_scan_memo");
    usb_scan_load = button(usb_scan_group, "usb_scan_load", "Load");
    usb_scan_default = button(usb_scan_group, "usb_scan_default", "Default");
    s->addWidget(usb_scan_memo, 0, 0, 1, 2);
    s->addWidget(usb_scan_load, 1, 0);
    s->addWidget(usb_scan_default, 1, 1);
    // Spans rows 2 and 3, next to the report area and the radio status.
    grid->addWidget(usb_scan_group, 2, 0, 2, 1);

    auto* settings = named(new QGroupBox(QStringLiteral("Settings"), page), "usb_settings_group");
    auto* st = new QVBoxLayout(settings);
    port_api_posix = checkBox(settings, "port_api_posix", "POSIX-compliant");
    // The raw string literal shows its backslashes exactly as written here, without escaping.
    port_api_lpn = checkBox(settings, "port_api_lpn", R"(LPN systax \\.\)");
    // Not part of ConfigForm, so it is neither loaded nor stored; debugStepClick ticks it.
    port_api_debug_step = checkBox(settings, "port_api_debug_step", "Debug Step");
    st->addWidget(port_api_posix);
    st->addWidget(port_api_lpn);
    st->addWidget(port_api_debug_step);
    grid->addWidget(settings, 0, 1);

    auto* report = button(page, "usb_scan_report", "PORT SCAN REPORT");
    auto* step = button(page, "usb_debug_step", "PORT DEBUG STEP");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(report);
    buttons->addWidget(step);
    grid->addLayout(buttons, 1, 1);
    usb_info_memo = named(new QPlainTextEdit(page), "usb_info_memo");
    grid->addWidget(usb_info_memo, 2, 1);

    auto* status =
        named(new QGroupBox(QStringLiteral("USB Zigbee Radio Status"), page), "usb_status_group");
    auto* r = new QVBoxLayout(status);
    // Both labels start with the text that showRadioIdle sets, although its font size and disabled
    // state apply only once it has been called.
    usb_radio_text = named(new QLabel(QStringLiteral("IDLE"), status), "usb_radio_text");
    usb_radio_port_text = named(new QLabel(QStringLiteral("IDLE"), status), "usb_radio_port_text");
    r->addWidget(usb_radio_text);
    r->addWidget(usb_radio_port_text);
    grid->addWidget(status, 3, 1);
    // Row 2 holds the report area and the upper part of the scan list, so these grow with the
    // window.
    grid->setRowStretch(2, 1);

    // Connected after the lists are filled, because loading_ is still false during construction:
    // selecting the first item would otherwise run usb_baudChange(0) and overwrite the stored
    // speed before the dialog had been shown.
    connect(usb_baud, &QComboBox::currentIndexChanged, this, &TConfig2::usb_baudChange);
    connect(usb_port_num, &QComboBox::currentIndexChanged, this, &TConfig2::usb_port_numChange);
    // clicked fires for the user's clicks but not for setChecked, so filling the form does not
    // call the port once per box; setFormData makes a single call at the end.
    for (QCheckBox* box : {port_api_posix, port_api_lpn, port_api_debug_step})
        connect(box, &QCheckBox::clicked, this, &TConfig2::portApiClick);
    connect(usb_scan_load, &QPushButton::clicked, this, &TConfig2::scanLoadClick);
    connect(usb_scan_default, &QPushButton::clicked, this, &TConfig2::scanDefaultClick);
    connect(report, &QPushButton::clicked, this, &TConfig2::scanReportClick);
    connect(step, &QPushButton::clicked, this, &TConfig2::debugStepClick);
    return page;
}

QWidget* TConfig2::buildDpiPage() {
    auto* page = named(new QWidget, "TabDPI");
    auto* layout = new QVBoxLayout(page);
    auto* group = named(new QGroupBox(QStringLiteral("DPI Awareness"), page), "dpi_group");
    dpi_aware1 = comboBox(group, "dpi_aware1",
                          {QStringLiteral("1 - Unaware"), QStringLiteral("2 - System Aware"),
                           QStringLiteral("3 - Per monitor"), QStringLiteral("4 - Per monitor v2"),
                           QStringLiteral("5 - GDI scaling")});
    (new QVBoxLayout(group))->addWidget(dpi_aware1);
    layout->addWidget(group);
    layout->addStretch(1);
    // As on the USB page, connecting after the items are in keeps the automatic selection of the
    // first entry from reaching selectDpiAwareness. Positions 0 to 4 stand for the captions 1 to
    // 5.
    connect(dpi_aware1, &QComboBox::currentIndexChanged, this, &TConfig2::dpi_aware1Change);
    return page;
}

// No control here has a handler, so changes on this page take effect only through readForm on OK.
// Rows are numbered as on the General page: ten controls fill rows 0 to 9, and the empty row 10
// gets the stretch.
QWidget* TConfig2::buildMqttPage() {
    auto* page = named(new QWidget, "TabMQTT");
    auto* grid = new QGridLayout(page);
    int row = 0;
    mqtt_enable = checkBox(page, "mqtt_enable", "Publish to an MQTT broker");
    grid->addWidget(mqtt_enable, row++, 0, 1, 2);
    mqtt_host = textEdit(page, "mqtt_host", 255);
    addLabelled(grid, row++, page, mqtt_host, "Broker host:");
    mqtt_port = digitsEdit(page, "mqtt_port", 5);
    addLabelled(grid, row++, page, mqtt_port, "Port:");
    mqtt_user = textEdit(page, "mqtt_user", 127);
    addLabelled(grid, row++, page, mqtt_user, "User:");
    mqtt_password = textEdit(page, "mqtt_password", 127);
    // Hides the characters on screen only, as with the logon password.
    mqtt_password->setEchoMode(QLineEdit::Password);
    addLabelled(grid, row++, page, mqtt_password, "Password:");
    mqtt_tls = checkBox(page, "mqtt_tls", "Connect with TLS");
    grid->addWidget(mqtt_tls, row++, 0, 1, 2);
    // An empty path is a valid entry, as the caption tells the user, and is stored as an empty
    // string.
    mqtt_ca_file = textEdit(page, "mqtt_ca_file", 511);
    addLabelled(grid, row++, page, mqtt_ca_file, "CA file (empty: the system's):");
    mqtt_topic = textEdit(page, "mqtt_topic", 127);
    addLabelled(grid, row++, page, mqtt_topic, "Topic:");
    mqtt_discovery = checkBox(page, "mqtt_discovery", "Home Assistant discovery");
    grid->addWidget(mqtt_discovery, row++, 0, 1, 2);
    mqtt_interval = digitsEdit(page, "mqtt_interval", 5);
    addLabelled(grid, row++, page, mqtt_interval, "Publish everything every (seconds):");
    grid->setRowStretch(row, 1);
    return page;
}

} // namespace vel::ui
