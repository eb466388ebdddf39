/*
 * Builds the radio console window as a tree of named Qt controls and connects their signals to
 * calls on ZNetConsole. In the other direction the logic reaches controls through the view
 * methods, which look them up by object name, so those names are a contract between the two sides.
 * Text output goes through the memos_ map, filled while the pages are built. The constructor must
 * finish the controls before it registers itself as the view, calls created() and clears loading_.
 * The destructor puts a silent view in its place, because the logic can outlive the window.
 */
#include "consoles/ui/znet_console_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/options.h"
#include "consoles/ui/znet_ebl_page.h"

namespace vel::ui {
namespace {

// Once a memo holds this many lines, Qt drops the oldest ones as new ones arrive, so a long
// session can't grow it without bound.
constexpr int kMemoLines = 5000;

// The length is passed explicitly because a string_view need not end in a zero byte.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// The window is gone: the logic, which lives on, shows nothing.
SilentRadioConsoleView& goneView() {
    // The logic keeps using this view after the window is destroyed, so it has to be a static that
    // lives until the program ends. It is created at the first call.
    static SilentRadioConsoleView gone;
    return gone;
}

} // namespace

// Qt::Window makes this a window of its own even when a parent is given; the parent then only
// governs ownership and stacking.
TZNet_Console::TZNet_Console(ZNetConsole& logic, QWidget* parent)
    : QWidget(parent, Qt::Window), logic_(logic) {
    setObjectName(QStringLiteral("TZNet_Console"));
    setWindowTitle(QString::fromUtf8(ZNetConsole::kCaption));
    auto* top = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* mac = new QLineEdit(this);
    mac->setObjectName(QStringLiteral("Edit_mac"));
    // textEdited fires for typing only. When the logic fills this field through setText(), nothing
    // comes back as an edit.
    connect(mac, &QLineEdit::textEdited, this,
            [this](const QString& t) { logic_.macEdited(t.toStdString()); });
    head->addWidget(new QLabel(QStringLiteral("MAC"), this));
    head->addWidget(mac);
    head->addWidget(button("Button_set_mac", "Set MAC", [this] {
        // The picker is tested at click time because setNodePicker() can only be called once the
        // constructor is done. If the picker returns no node, the current target stays.
        if (picker_)
            if (const auto eui = picker_())
                logic_.setTarget(*eui);
    }));
    auto* serial = new QLabel(this);
    serial->setObjectName(QStringLiteral("StaticText_serial"));
    head->addWidget(serial);
    auto* serialEdit = new QLineEdit(this);
    serialEdit->setObjectName(QStringLiteral("Edit_serial"));
    head->addWidget(serialEdit);
    // The field is captured by pointer. It and the button are both children of this window, and
    // its text is read at the click, not when the button is made.
    head->addWidget(button("Button_calc_mac", "Calculate MAC", [this, serialEdit] {
        logic_.calculateMac(serialEdit->text().toStdString());
    }));
    head->addWidget(button("target_reset_button", "RESET", [this] { logic_.targetReset(); }));
    auto* filter = check("mac_filter_checkbox", "MAC Filter");
    // Ticked before the signal is connected, so this starting state makes no setMacFilter() call.
    filter->setChecked(true);
    connect(filter, &QCheckBox::toggled, this, [this](bool on) { logic_.setMacFilter(on); });
    head->addWidget(filter);
    auto* raw = check("debug_print_checkbox", "VEL Debug");
    connect(raw, &QCheckBox::toggled, this, [this](bool on) { logic_.setRawPrint(on); });
    head->addWidget(raw);
    auto* mute = check("geo_mute_checkbox", " GEO MUTE");
    connect(mute, &QCheckBox::toggled, this, [this](bool on) { logic_.setBeepMute(on); });
    head->addWidget(mute);
    head->addStretch(1);
    auto* rssi = new QLabel(this);
    rssi->setObjectName(QStringLiteral("StaticText_rssi"));
    head->addWidget(rssi);
    top->addLayout(head);

    auto* clock = new QLabel(this);
    clock->setObjectName(QStringLiteral("usb_pan_clock2"));
    top->addWidget(clock);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Tabs must be added in the order of the Page enum, since showPage() and pageChanged() pass
    // plain tab indexes: the third tab added is index 2, which is OtaBoot.
    PageControl1->addTab(buildUsbBootPage(), QStringLiteral("USB Bootloader"));
    PageControl1->addTab(buildUsbSetPage(), QStringLiteral("USB Settings"));
    PageControl1->addTab(
        buildToolsPage(OtaBoot, RadioMemo::OtaBoot, "Memo_ota_boot", "ota_boot_tools"),
        QStringLiteral("OTA EM250 Bootloader"));
    PageControl1->addTab(
        buildToolsPage(OtaSet, RadioMemo::InvSet, "Memo_inv_set", "ota_settings_tools"),
        QStringLiteral("OTA EM250 Settings"));
    PageControl1->addTab(buildToolsPage(Clone, RadioMemo::Clone, "clone_memo", "clone_tools"),
                         QStringLiteral("OTA Clone Tools"));
    // Connected after the tabs are in, because adding the first tab moves the current index from
    // -1 to 0 and emits this signal. Connecting earlier would send pageChanged(0) to the logic in
    // the middle of construction.
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this](int index) { logic_.pageChanged(index); });
    top->addWidget(PageControl1, 1);

    auto* foot = new QHBoxLayout;
    foot->addWidget(
        button("pic24_console_button", "P24 Console", [this] { logic_.pic24Console(); }));
    foot->addStretch(1);
    foot->addWidget(button("Button_OK", "OK", [this] { logic_.okClick(); }));
    foot->addWidget(button("Button_Cancel", "Cancel", [this] { logic_.cancelClick(); }));
    top->addLayout(foot);

    // The updater's small memo sits on the OTA bootloader page, without scroll bars.
    auto* run = newMemo("memo_ebl_run");
    run->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    run->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    run->setMaximumHeight(80);
    memos_[RadioMemo::EblRun] = run;
    // Needs the tools area that buildToolsPage() registered above; at() throws if the entry is
    // absent. The lambda reads chooser_ when it is called, so a chooser set after construction
    // still takes effect.
    buildEblPage(tools_.at(OtaBoot), logic_, [this](const std::string& preset) {
        return chooser_ ? chooser_(preset) : std::string();
    });
    // Added after buildEblPage() has put its controls in the same vertical layout, so this memo
    // comes below them.
    tools_.at(OtaBoot)->layout()->addWidget(run);

    resize(960, 700);
    // The combo boxes are found by name, so this has to follow the building of the pages.
    fillKeyLists();
    // The view is registered before created() so that what the logic shows while starting up
    // reaches finished controls.
    logic_.setView(*this);
    logic_.created();
    // Cleared last: a box that created() sets through setChecked() must not be sent back as a
    // change of the two guarded auto options.
    loading_ = false;
}

TZNet_Console::~TZNet_Console() {
    // Done while this object is still a complete view. Afterwards the logic holds no reference to
    // the window, and its later output goes to the silent view.
    logic_.setView(goneView());
}

// ---- Control helpers ---------------------------------------------------------------

QPlainTextEdit* TZNet_Console::newMemo(const char* name) {
    auto* m = new QPlainTextEdit(this);
    m->setObjectName(QString::fromUtf8(name));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setMaximumBlockCount(kMemoLines);
    return m;
}

// The new button belongs to the window until a layout moves it to a page. findChild() searches the
// whole tree, so it is found by name in either place.
QPushButton* TZNet_Console::button(const char* name, const char* caption,
                                   std::function<void()> click) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    // The wrapper drops the checked flag that clicked carries and owns the moved callable, so
    // click may be a temporary but must not be empty.
    connect(b, &QPushButton::clicked, this, [click = std::move(click)] { click(); });
    return b;
}

QCheckBox* TZNet_Console::check(const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), this);
    c->setObjectName(QString::fromUtf8(name));
    return c;
}

QComboBox* TZNet_Console::combo(const char* name, const QStringList& items) {
    auto* c = new QComboBox(this);
    c->setObjectName(QString::fromUtf8(name));
    c->addItems(items);
    return c;
}

// A name without a matching check box counts as unticked.
bool TZNet_Console::checked(const char* name) const {
    const auto* c = findChild<QCheckBox*>(QString::fromUtf8(name));
    return c && c->isChecked();
}

// Entries are added in the order of keyEntries(), so a combo index is also a position in that
// list. A name without a combo box is skipped.
void TZNet_Console::fillKeyLists() {
    for (const char* name : {"ComboBoxKey1", "ComboBox_ota_key"}) {
        auto* c = findChild<QComboBox*>(QString::fromUtf8(name));
        if (!c)
            continue;
        c->clear();
        for (const std::string& e : logic_.keyEntries())
            c->addItem(q(e));
        c->setCurrentIndex(0);
    }
}

// ---- Pages -------------------------------------------------------------------------

QWidget* TZNet_Console::buildUsbBootPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* files = new QGridLayout;
    auto* pan = new QLineEdit(page);
    pan->setObjectName(QStringLiteral("Edit_firmware_pan"));
    pan->setReadOnly(true);
    files->addWidget(button("ButtonFirmware_pan", "Set USB EBL firmware file",
                            [this] {
                                // The preset path is read from the options at each click. The
                                // chooser's result is passed on as it is, including the empty
                                // string that stands for no choice.
                                if (chooser_)
                                    logic_.setUsbFirmware(chooser_(options().panFirmwarePath));
                            }),
                     0, 0);
    files->addWidget(pan, 0, 1);
    v->addLayout(files);

    auto* g = new QGridLayout;
    g->addWidget(button("Button_USB_Bootloader", "Start USB bootloader",
                        [this] { logic_.startUsbBootloader(); }),
                 0, 0);
    g->addWidget(
        button("Button_usb_xmodem", "1) Start USB X-Modem", [this] { logic_.startXModem(); }), 0,
        1);
    g->addWidget(
        button("Button_BL_2_Reset", "2)  Reset EM250 target", [this] { logic_.resetTarget2(); }), 0,
        2);
    g->addWidget(
        button("Button_BL_Get_Ver", "3)  Get firmware version", [this] { logic_.getVersion3(); }),
        0, 3);
    g->addWidget(button("Button_set_baud", "Set Baud 19.2k", [this] { logic_.toggleBaud(); }), 0,
                 4);
    auto* autoReset = check("CheckBox_usb_auto_reset", "USB Auto Reset");
    // toggled also fires when the logic ticks the box through setChecked(), hence the loading_
    // test while the window is being set up. Once that is over, clicks and calls from the logic
    // both get through.
    connect(autoReset, &QCheckBox::toggled, this, [this](bool on) {
        if (!loading_)
            logic_.setUsbAutoReset(on);
    });
    auto* xmAuto = check("CheckBox_xmodem_auto", "Xmodem auto start");
    connect(xmAuto, &QCheckBox::toggled, this, [this](bool on) {
        if (!loading_)
            logic_.setXModemAutoStart(on);
    });
    auto* p24 = check("Zig_P24_recovery_mode", "P24 mode");
    // clicked fires for the user only, so the logic can show the mode with setChecked() without
    // setting it again.
    connect(p24, &QCheckBox::clicked, this, [this](bool on) {
        logic_.setP24Mode(on);
        // Read after setP24Mode() has run, so if that call changed the auto reset box through the
        // view, the new state is the one sent.
        logic_.setUsbAutoReset(checked("CheckBox_usb_auto_reset"));
    });
    g->addWidget(autoReset, 1, 0);
    g->addWidget(xmAuto, 1, 1);
    g->addWidget(p24, 1, 2);
    g->addWidget(button("Button_usb_tools", "Toolbox - Show", [this] { logic_.toggleToolbox(); }),
                 1, 3);
    g->addWidget(button("Button2", "USB RESET EM250", [this] { logic_.usbReset(); }), 2, 0);
    g->addWidget(button("Button_abort", "Abort", [this] { logic_.abortCtrlC(); }), 2, 1);
    g->addWidget(button("Button3", "AT+<CR>", [this] { logic_.sendAtCr(); }), 2, 2);
    g->addWidget(button("Button4", "TX 3+<CR>", [this] { logic_.send3CrLf(); }), 2, 3);
    g->addWidget(button("Button5", "TX: AT+BLOAD", [this] { logic_.sendAtBload(); }), 2, 4);
    g->addWidget(button("Button_usb_bl_clear", "Clear", [this] { clearMemo(RadioMemo::UsbBoot); }),
                 2, 5);
    v->addLayout(g);
    // The assignment inside the call registers the memo for memoLine() and clearMemo(). The
    // stretch of 1 gives it the page's spare height.
    v->addWidget(memos_[RadioMemo::UsbBoot] = newMemo("Memo_usb_boot"), 1);
    return page;
}

QWidget* TZNet_Console::buildUsbSetPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* g = new QGridLayout;
    int row = 0;

    auto* adv = check("CheckBox_usb_advertise", "PAN Advertise              ");
    // A click sends the new state at once; the Write button further on sends the box's present
    // state again without changing it.
    connect(adv, &QCheckBox::clicked, this, [this](bool on) { logic_.advertiseClicked(on); });
    g->addWidget(adv, row, 0);
    g->addWidget(button("usb_advertise_read", "Read", [this] { logic_.advertiseRead(); }), row, 1);
    g->addWidget(button("usb_advertise_write", "Write",
                        [this, adv] { logic_.advertiseWrite(adv->isChecked()); }),
                 row, 2);
    ++row;

    QStringList channels{QStringLiteral("UNLOCKED")};
    // The logic gets the raw index. Index 0 is UNLOCKED and from there the channel is index + 10:
    // index 1 is channel 11 and index 16 is channel 26. Inserting an item would shift that
    // mapping.
    for (int c = 11; c <= 26; ++c)
        channels << QStringLiteral("Chan %1").arg(c);
    auto* chan = combo("ComboBox_chan_lock", channels);
    // activated fires for a user's choice only, even if the same item is picked again. A channel
    // shown through setComboIndex() is therefore not written back.
    connect(chan, &QComboBox::activated, this, [this](int i) { logic_.channelLock(i); });
    g->addWidget(chan, row, 0);
    g->addWidget(button("Button_radio_lock_read", "Read", [this] { logic_.channelRead(); }), row,
                 1);
    g->addWidget(button("Button_radio_lock_write", "Write",
                        [this, chan] { logic_.channelLock(chan->currentIndex()); }),
                 row, 2);
    ++row;

    auto* baud = combo("usb_baud", {QStringLiteral("19.2K "), QStringLiteral("115 K "),
                                    QStringLiteral("230 K "), QStringLiteral("460 K "),
                                    QStringLiteral("921 K")});
    // Selects the 115 K entry to agree with the starting text of the label beside it. No usbBaud()
    // call results, as activated ignores changes made by code.
    baud->setCurrentIndex(1);
    connect(baud, &QComboBox::activated, this, [this](int i) { logic_.usbBaud(i); });
    g->addWidget(baud, row, 0);
    auto* rate = new QLabel(QStringLiteral("[115k]"), this);
    rate->setObjectName(QStringLiteral("emxx_USB_baud"));
    g->addWidget(rate, row, 1);
    ++row;

    auto* power = combo("usb_tx_power", {QStringLiteral("DEFAULT"), QStringLiteral("BOOST"),
                                         QStringLiteral("ALTERNATE"), QStringLiteral("BOOST_ALT")});
    connect(power, &QComboBox::activated, this, [this](int i) { logic_.txPower(i); });
    g->addWidget(power, row, 0);
    ++row;

    // Ticking this box sends nothing by itself; its state goes out when Write is pressed.
    auto* neighbor = check("CheckBox_usb_query_neighbor", "EBL Query Neighbor");
    g->addWidget(neighbor, row, 0);
    g->addWidget(button("query_neighbor_read", "Read", [this] { logic_.queryNeighborRead(); }), row,
                 1);
    g->addWidget(button("query_neighbor_write", "Write",
                        [this, neighbor] { logic_.queryNeighborWrite(neighbor->isChecked()); }),
                 row, 2);
    ++row;

    auto* keyGroup = new QGroupBox(QStringLiteral("Chan Encryption Key"), this);
    keyGroup->setObjectName(QStringLiteral("GroupBox_usb_key"));
    auto* kg = new QHBoxLayout(keyGroup);
    // Created empty and filled by fillKeyLists() once the pages exist. Write passes the index of
    // the entry, not its text.
    auto* key = combo("ComboBoxKey1", {});
    kg->addWidget(key, 1);
    kg->addWidget(button("Button_read_key", "Read", [this] { logic_.keyRead(); }));
    kg->addWidget(
        button("Button_key_write", "Write", [this, key] { logic_.keyWrite(key->currentIndex()); }));
    g->addWidget(keyGroup, row, 0, 1, 3);
    ++row;

    g->addWidget(button("master_sw_button", "START", [this] { logic_.masterSwitch(); }), row, 0);
    auto* master = new QLabel(this);
    master->setObjectName(QStringLiteral("master_sw_label"));
    g->addWidget(master, row, 1);
    ++row;

    auto* uni = combo("pan_unicast_mode_ComboBox", {QStringLiteral("OFF"), QStringLiteral("ON")});
    connect(uni, &QComboBox::activated, this, [this](int i) { logic_.unicastMode(i); });
    g->addWidget(uni, row, 0);
    auto* nidGroup = new QGroupBox(QStringLiteral("Unicast NID Beta"), this);
    auto* ng = new QHBoxLayout(nidGroup);
    auto* nid =
        combo("pan_unicast_nid_mode_ComboBox", {QStringLiteral("OFF"), QStringLiteral("ON")});
    connect(nid, &QComboBox::activated, this,
            [this, uni](int) { logic_.unicastMode(uni->currentIndex()); });
    ng->addWidget(nid);
    g->addWidget(nidGroup, row, 1, 1, 2);
    ++row;

    g->addWidget(button("Button14", "PRINT BINDING", [this] { logic_.printBinding(); }), row, 0);
    g->addWidget(button("Button_leave_network", "Leave Network", [this] { logic_.leaveNetwork(); }),
                 row, 1);
    g->addWidget(button("Button_usb_reset1", "USB RESET EM250", [this] { logic_.usbReset(); }), row,
                 2);
    g->addWidget(
        button("Button_usb_clear", "USB CLEAR SCREEN", [this] { clearMemo(RadioMemo::UsbSet); }),
        row, 3);

    auto* debug = new QGroupBox(QStringLiteral(" Debug Options"), this);
    debug->setObjectName(QStringLiteral("GroupBox_debug_options"));
    auto* dg = new QGridLayout(debug);
    int i = 0;
    // One box per table entry, four to a row: i = 5 lands in row 1, column 1. The counter runs on
    // after the loop so that the fixed boxes below continue the same grid, however long the table
    // is.
    for (const UsbDebugSwitch& s : usbDebugSwitches()) {
        auto* box = check(s.control, s.caption);
        // The code is copied into the handler, because s refers to the loop's current entry and is
        // gone when the click comes.
        connect(box, &QCheckBox::clicked, this,
                [this, code = s.code](bool on) { logic_.debugSwitch(code, on); });
        dg->addWidget(box, i / 4, i % 4);
        ++i;
    }
    auto* packets = check("CheckBox_dash_packet_free", "Radio packets");
    connect(packets, &QCheckBox::toggled, this, [this](bool on) { logic_.setRadioPackets(on); });
    dg->addWidget(packets, i / 4, i % 4);
    ++i;
    dg->addWidget(check("CheckBox_usb_options", "Options"), i / 4, i % 4);
    ++i;
    auto* usbLog = check("checkbox_usb_log", "USB log file");
    // The hex box is sampled at this click. Changing it later does not repeat the call.
    connect(usbLog, &QCheckBox::clicked, this,
            [this](bool on) { logic_.usbLogFile(on, checked("CheckBox_usb_debug_hex")); });
    dg->addWidget(usbLog, i / 4, i % 4);
    ++i;
    auto* refresh = check("debug_referesh", "Refresh");
    connect(refresh, &QCheckBox::clicked, this, [this] { logic_.debugRefresh(); });
    dg->addWidget(refresh, i / 4, i % 4);

    auto* cols = new QHBoxLayout;
    cols->addLayout(g);
    cols->addWidget(debug);
    v->addLayout(cols);
    v->addWidget(memos_[RadioMemo::UsbSet] = newMemo("Memo_usb_set"), 1);
    return page;
}

// Makes a page with an empty tools area above a memo and registers both in the maps, where
// toolsArea(), memo() and the view methods find them. The area gets its vertical layout here
// because code that adds tools, such as buildEblPage(), uses area->layout() directly.
QWidget* TZNet_Console::buildToolsPage(Page which, RadioMemo m, const char* memoName,
                                       const char* toolsName) {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* tools = new QWidget(page);
    tools->setObjectName(QString::fromUtf8(toolsName));
    auto* tl = new QVBoxLayout(tools);
    tl->setContentsMargins(0, 0, 0, 0);
    tools_[which] = tools;
    v->addWidget(tools);
    v->addWidget(memos_[m] = newMemo(memoName), 1);
    return page;
}

// ---- ZNetConsoleView ---------------------------------------------------------------

void TZNet_Console::memoLine(RadioMemo m, std::string_view text) {
    // Text for a memo that is not registered is dropped. Each call starts a new paragraph, so
    // callers need no trailing line break.
    const auto it = memos_.find(m);
    if (it != memos_.end())
        it->second->appendPlainText(q(text));
}

void TZNet_Console::clearMemo(RadioMemo m) {
    const auto it = memos_.find(m);
    if (it != memos_.end())
        it->second->clear();
}

// Raising and activating matter when the window is already open behind others, where a plain show
// would change nothing. QWidget::show() is not virtual, so a call through a QWidget pointer skips
// these two steps.
void TZNet_Console::show() {
    QWidget::show();
    raise();
    activateWindow();
}

void TZNet_Console::hide() {
    // The qualified name is needed: an unqualified hide() would call this method again without
    // end.
    QWidget::hide();
}

// Telling the logic here rather than in hide() covers both ways out, a call from the logic and the
// user closing the window.
void TZNet_Console::hideEvent(QHideEvent* event) {
    logic_.hidden();
    QWidget::hideEvent(event);
}

void TZNet_Console::showPage(int index) {
    // If this changes the page, currentChanged fires and the logic gets pageChanged() for its own
    // request as well. Asking for the current page emits nothing.
    PageControl1->setCurrentIndex(index);
}

// Picks the setter by the control's real type, a group box taking the text as its title. An
// unknown name gives null, which fails every cast, so it is ignored just like a control of another
// type.
void TZNet_Console::setText(std::string_view control, std::string_view text) {
    QObject* o = findChild<QObject*>(q(control));
    if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(q(text));
    else if (auto* e = qobject_cast<QLineEdit*>(o))
        e->setText(q(text));
    else if (auto* b = qobject_cast<QPushButton*>(o))
        b->setText(q(text));
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(q(text));
}

void TZNet_Console::setComboIndex(std::string_view control, int index) {
    if (auto* c = findChild<QComboBox*>(q(control)))
        if (index >= 0 && index < c->count())
            c->setCurrentIndex(index);
}

// Boxes connected to toggled call back into the logic when this changes their state; boxes
// connected to clicked do not. Setting the state a box already has emits nothing, which ends any
// such round trip.
void TZNet_Console::setChecked(std::string_view control, bool on) {
    if (auto* c = findChild<QCheckBox*>(q(control)))
        c->setChecked(on);
}

void TZNet_Console::setShown(std::string_view control, bool shown) {
    if (auto* w = findChild<QWidget*>(q(control)))
        w->setVisible(shown);
}

void TZNet_Console::setProgress(std::string_view control, int value) {
    // QProgressBar ignores a value outside its range, so the bar then stays where it was.
    if (auto* b = findChild<QProgressBar*>(q(control)))
        b->setValue(value);
}

void TZNet_Console::setColour(std::string_view control, uint32_t rgb) {
    // The number is written as six hex digits, red first and padded with zeros: 0x00FF00 gives
    // "#00ff00" and 0xFF gives "#0000ff". It replaces the control's whole style sheet, so any
    // other style set on it is lost.
    if (auto* w = findChild<QWidget*>(q(control)))
        w->setStyleSheet(QStringLiteral("color: #%1;").arg(rgb, 6, 16, QLatin1Char('0')));
}

bool TZNet_Console::hasFocus(std::string_view control) const {
    const auto* w = findChild<QWidget*>(q(control));
    return w && w->hasFocus();
}

void TZNet_Console::playClick() {
    QApplication::beep();
}

// The system beep has no pitch or length to set, so both arguments are ignored.
void TZNet_Console::beep(int, int) {
    QApplication::beep();
}

} // namespace vel::ui
