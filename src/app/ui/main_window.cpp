/*
 * Builds the main window around the program's core and keeps the two in step. The constructor
 * makes the controls and the windows the menus open, then hands the core a set of hooks.
 * initialise() starts the core and, if that succeeds, the timers and the socket notifier that
 * drive its poll steps. Results come back through the hooks and through the list functions the
 * core calls on this window. shutdown() stops those drivers before the core, and the destructor
 * removes the windows bound to the core before the core itself.
 */
#include "app/ui/main_window.h"
#include "app/ui/radio_console_host.h"

#include "app/poll_loop.h"
#include "consoles/ui/inverter_console_form.h"
#include "consoles/ui/znet_console_form.h"

#include "app/ui/loop_probe.h"
#include "app/ui/radio_wake.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/config_dialog.h"
#include "app/ui/debug_config_dialog.h"
#include "app/ui/debug_window.h"
#include "app/ui/info_dialog.h"
#include "base/debug.h"
#include "base/options.h"
#include "base/problems.h"
#include "base/text.h"
#include "consoles/ui/etrx_list.h"
#include "firmware/ui/xmodem_transfer.h"
#include "inverter/ui/inverter_list_model.h"
#include "inverter/ui/inverter_list_view.h"
#include "net/ui/eth_gateway_window.h"

namespace vel::ui {
namespace {

// The debug-options dialog shows and hides the debug window through this.
class DebugWindowSwitch : public DebugWindowControl {
  public:
    // Only borrows the window: TDebug is a child of the main window, which deletes it.
    explicit DebugWindowSwitch(TDebug* window) : window_(window) {}
    bool isShown() const override { return window_->isVisible(); }
    void show() override { window_->show(); }
    void hide() override { window_->hide(); }

  private:
    TDebug* window_;
};

// The name becomes the object name, by which findChild can look the label up; it is not shown to
// the user.
QLabel* makeLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    return label;
}

// No is the default button, so a stray Enter does not confirm the question.
QMessageBox::StandardButton askYesNo(QWidget* parent, const QString& caption, const QString& text) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No);
}

} // namespace

// core_ is declared before portLink_ in the class, so it is already built when portLink_ asks it
// for the port; swapping those two members would break this. The core receives the window while it
// is still under construction, which is why the list functions test model_ and etrxList_ before
// using them.
TVEL2::TVEL2(VelCore::Setup setup, QWidget* parent)
    : QMainWindow(parent), core_(std::make_unique<VelCore>(std::move(setup), this)),
      portLink_(core_->port()) {
    setObjectName(QStringLiteral("VEL2"));
    setWindowTitle(QStringLiteral("VEL"));
    resize(1026, 727);
    // The default asker is a modal box. Callers go through ask_, so setAsker() can put another
    // answer in its place.
    ask_ = [this](const QString& caption, const QString& text) {
        return askYesNo(this, caption, text);
    };

    // Comes first because later steps use its widgets: ProgressBar1 is hidden below, and the sort
    // test and the chart read the list.
    buildControls();
    debugWindow_ = new TDebug(this);
    debugWindow_->hide();
    setDebugOutput(false);
    debugControl_ = std::make_unique<DebugWindowSwitch>(debugWindow_);
    ProgressBar1->hide();

    // The forms the menus open, in the order the program creates them.
    config1_ = new TConfig1(this);
    config1_->setPort(&portLink_);
    config1_->setDebugWindow(debugControl_.get());
    config1_->setSimulateInverters([this] { core_->server().simulate_inverters(); });
    config1_->setSortTest([this] {
        // Sorting changes the table only; refreshList() then makes the view show the new order.
        core_->server().table().sortByColumn(0, true);
        refreshList();
    });
    config1_->setRxHexDumpListener([this](bool on) { core_->server().setRxHexDump(on); });
    info_ = new TInfoDialog(this);
    config2_ = new TConfig2(this);
    config2_->setPort(&portLink_);
    config2_->setAutoLoginWriter(&autoLogin_);
    config2_->setFirewall(&core_->firewallRules());
    etrxList_ = new TFormETRXList(core_->nodes(), this);
    etrxList_->hide();
    xmodemWindow_ = new TXModem_Transfer(core_->xmodem(), this);
    xmodemWindow_->hide();
    // The core's link keeps this callback with a bare pointer to the window, so the destructor
    // clears it before it deletes xmodemWindow_.
    core_->xmodemLink().onSecond = [this] { xmodemWindow_->secProc1(); };
    gateway_ = new EthGatewayWindow(core_->ethGateway(), this);
    gateway_->hide();
    buildChart();

    buildMenus();
    buildTray();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Every 10 ms, so up to about 100 poll steps a second. The timer is only set up here;
    // initialise() starts it.
    Timer1->setInterval(10);
    radioWake_ = new RadioWake(*core_, this);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // follow() runs after the step, so it sees the state the step has left in the core.
        core_->pollStep();
        radioWake_->follow();
    });
    SecTimer1 = new QTimer(this);
    SecTimer1->setObjectName(QStringLiteral("SecTimer1"));
    SecTimer1->setInterval(1000);
    connect(SecTimer1, &QTimer::timeout, this, [this] { core_->secondTick(); });
    // Gateway data is taken as soon as it arrives, not only at the next tick.
    netNotifier_ = new QSocketNotifier(core_->netWakeFd(), QSocketNotifier::Read, this);
    // A new notifier is enabled from the start. It stays off until initialise() has succeeded, so
    // no gateway data triggers a poll step on a core that has not started.
    netNotifier_->setEnabled(false);
    connect(netNotifier_, &QSocketNotifier::activated, this, [this] {
        core_->pollStep();
        if (core_->netBacklog())
            return; // still readable: the next step follows at once
        // Let more gather before the next wake-up, as the headless loop does.
        netNotifier_->setEnabled(false);
        // The notifier is the timer's context object, so deleting it cancels a pending call.
        // netWatch_ is tested again because shutdown() may have run during the pause; without the
        // test the late call would switch the notifier back on.
        QTimer::singleShot(PollLoop::kNetBatch, netNotifier_, [this] {
            if (netWatch_)
                netNotifier_->setEnabled(true);
        });
    });

    // Must come after the dialogs are made: hooks() calls config2_->messages() at once, and the
    // lambdas use the other windows whenever the core calls them.
    core_->setHooks(hooks());
    startLoopProbe(this); // benchmarks only (VEL_LOOP_STATS)
}

// The order matters throughout: first the sources of calls are silenced, then the windows that
// hold references into the core are deleted, then the core, and last the view's link to its model.
// Deleting a child by hand also takes it off the parent's list, so Qt does not delete it a second
// time.
TVEL2::~TVEL2() {
    // Debug lines must not reach the window's memo while it goes.
    setDebugOutput(false);
    Timer1->stop();
    SecTimer1->stop();
    // The radio console's logic outlives the windows its host reaches.
    core_->radioConsole().setHost(nullptr);
    delete netNotifier_; // before the engine's descriptor closes
    netNotifier_ = nullptr;
    // The transfer window lets go of the worker before the core ends it.
    core_->xmodemLink().onSecond = nullptr;
    delete xmodemWindow_;
    // The xmodemPoll hook tests this pointer, so a poll during the rest of the teardown skips the
    // deleted window.
    xmodemWindow_ = nullptr;
    // The gateway window shows what the core's gateway client says: it goes
    // before the core.
    delete gateway_;
    gateway_ = nullptr;
    // The console windows bind to the core's console logic: they go first.
    delete inverterConsole_;
    inverterConsole_ = nullptr;
    delete radioConsole_;
    radioConsole_ = nullptr;
    // The core goes first, while the list it reports to still exists; the
    // list then no longer asks the table it has lost.
    core_.reset();
    // The model object stays alive as a child of the window until Qt deletes the children. With
    // model_ null, the list functions and the secondDone hook do nothing.
    ListView1->setModel(nullptr);
    model_ = nullptr;
}

// Creates the widgets first and arranges them at the end. They belong to their Qt parents, so the
// raw member pointers are never deleted here. Texts such as "[CONNECTED]" or "2.44 kw" are
// placeholders that showLabels() overwrites.
void TVEL2::buildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    LabelLocalTime = makeLabel(central, "LabelLocalTime", "");
    USB_status1 = makeLabel(central, "USB_status1", "[USB CONNECTED]");
    LabelIpAddr1 = makeLabel(central, "LabelIpAddr1", "");
    xml_status = makeLabel(central, "xml_status", "[GATEWAY XML] 192.168.1.255");
    // A QLabel has no clicked signal, so eventFilter() watches for the mouse release and opens the
    // gateway window.
    xml_status->installEventFilter(this);
    // Shown only while MQTT is enabled: its connection state or its error.
    mqtt_status = makeLabel(central, "mqtt_status", "");
    mqtt_status->hide();
    CheckBoxHide = new QCheckBox(QStringLiteral("Hide "), central);
    CheckBoxHide->setObjectName(QStringLiteral("CheckBoxHide"));
    // Uses clicked, not toggled: clicked comes only from the user, so the setChecked() in
    // configSetOptions() does not run OnHideClick().
    connect(CheckBoxHide, &QCheckBox::clicked, this, &TVEL2::OnHideClick);
    Button1 = new QPushButton(QStringLiteral("Gateway"), central);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &TVEL2::gatewayClick);

    GroupBox1 = new QGroupBox(central);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* tcp = new QGridLayout(GroupBox1);
    TcpListenStatus1 = makeLabel(GroupBox1, "TcpListenStatus1", "Tcp-1");
    TcpListenStatus2 = makeLabel(GroupBox1, "TcpListenStatus2", "[CONNECTED]");
    tcp->addWidget(TcpListenStatus1, 0, 0);
    tcp->addWidget(TcpListenStatus2, 0, 1);
    // Each forward link takes two columns after the listen pair in columns 0 and 1. For i = 0 the
    // caption goes to column 2 and the status to column 3; for i = 3 they go to columns 8 and 9.
    // The names count from 1, as in "TcpFwd1_text" and "Fwd1_status".
    for (int i = 0; i < 4; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        TcpFwd_text[std::size_t(i)] =
            makeLabel(GroupBox1, ("TcpFwd" + n + "_text").constData(), ("FWD-" + n).constData());
        Fwd_status[std::size_t(i)] =
            makeLabel(GroupBox1, ("Fwd" + n + "_status").constData(), "[CONNECTED]");
        tcp->addWidget(TcpFwd_text[std::size_t(i)], 0, 2 + 2 * i);
        tcp->addWidget(Fwd_status[std::size_t(i)], 0, 3 + 2 * i);
    }
    // Column 11 holds no widget. It takes the spare width, so the labels stay together on the
    // left.
    tcp->setColumnStretch(11, 1);

    Label_Inverters1 = makeLabel(central, "Label_Inverters1", "Inverters:");
    Label_Inverters2 = makeLabel(central, "Label_Inverters2", "100");
    Label_Power1 = makeLabel(central, "Label_Power1", "AC Output:");
    Label_Power2 = makeLabel(central, "Label_Power2", "2.44 kw");
    Label1 = makeLabel(central, "Label1", "Solar Day:");
    Label_ACKwh = makeLabel(central, "Label_ACKwh", "100.33 kwh");
    show_timer = makeLabel(central, "show_timer", "Timer");
    // The three totals are set larger and bold to stand out from their captions.
    for (QLabel* big : {Label_Inverters2, Label_Power2, Label_ACKwh}) {
        QFont f = big->font();
        f.setPointSize(14);
        f.setBold(true);
        big->setFont(f);
    }

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    // Open problems in a label that wraps: a bar message is cut at the
    // window's edge, and the end of a problem is its hint (the group to
    // join, the setting to change).
    StatusProblems = new QLabel(statusBar());
    StatusProblems->setObjectName(QStringLiteral("StatusProblems"));
    StatusProblems->setWordWrap(true);
    StatusProblems->setTextFormat(Qt::PlainText);
    StatusProblems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The stretch of 1 gives the label the bar's free width, which it needs to wrap long texts
    // sensibly.
    statusBar()->addWidget(StatusProblems, 1);

    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));

    // The model reads the core's own table, so the core must exist before this and the view must
    // drop the model once the core is gone.
    model_ = new InverterListModel(core_->server().table(), this);
    ListView1 = new QTableView(central);
    prepareInverterList(*ListView1, *model_);
    // eventFilter() uses this to open the console when the list takes the focus or Enter is
    // pressed.
    ListView1->installEventFilter(this);
    // The clicked index is dropped; ListEngineerConsole() works from the selected row, as it does
    // for the keyboard.
    connect(ListView1, &QTableView::doubleClicked, this, [this] { ListEngineerConsole(); });
    // With this policy the header reports a right click as a signal and opens no menu of its own.
    // The handler toggles the grid lines.
    ListView1->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this] { ListOnColRightClick(); });

    auto* top = new QHBoxLayout;
    top->addWidget(LabelLocalTime);
    top->addSpacing(16);
    top->addWidget(USB_status1);
    top->addSpacing(16);
    top->addWidget(LabelIpAddr1);
    top->addSpacing(16);
    top->addWidget(xml_status);
    top->addSpacing(16);
    top->addWidget(mqtt_status);
    top->addStretch(1);
    top->addWidget(CheckBoxHide);
    top->addWidget(Button1);

    auto* totals = new QHBoxLayout;
    totals->addWidget(Label_Inverters1);
    totals->addWidget(Label_Inverters2);
    totals->addSpacing(32);
    totals->addWidget(Label_Power1);
    totals->addWidget(Label_Power2);
    totals->addSpacing(32);
    totals->addWidget(Label1);
    totals->addWidget(Label_ACKwh);
    totals->addStretch(1);
    totals->addWidget(show_timer);

    auto* layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addWidget(GroupBox1);
    layout->addLayout(totals);
    layout->addWidget(ProgressBar1);
    // The list is the only entry with a stretch, so it gets the extra height when the window
    // grows.
    layout->addWidget(ListView1, 1);
}

// Collects the window's share of the core's work as callbacks. They capture the bare window
// pointer, so they are valid only while the window lives. firewallMessages is a plain pointer into
// config2_, taken at the time of this call.
ShellHooks TVEL2::hooks() {
    ShellHooks h;
    h.loadDebugDialog = [this] { config1_->setFormData(); };
    h.applyListFont = [this] { applyListFont(); };
    h.showDebugWindow = [this] { showDebugWindow(); };
    h.hideDebugWindow = [this] { debugWindow_->hide(); };
    h.configSetOptions = [this] { configSetOptions(); };
    h.collectAppearance = [this] { collectAppearance(); };
    h.showLabels = [this](const StatusTexts& t) { showLabels(t); };
    h.firewallMessages = &config2_->messages();
    // A hidden node list is skipped at no loss, since nodeListClick() refreshes it before showing
    // it.
    h.refreshNodeList = [this] {
        if (etrxList_->isVisible())
            etrxList_->refreshNodeList();
    };
    h.xmodemPoll = [this] {
        if (xmodemWindow_)
            xmodemWindow_->poll();
    };
    // Runs at the end of the once-a-second pass: the list repaints the changed rows together, then
    // the chart takes the second's readings.
    h.secondDone = [this] {
        if (model_)
            model_->flushRepaints(); // the pass's rows, in one repaint
        chartSecond();
    };
    // The inverter console plugs in here once it exists.
    return h;
}

// Returns the core's result, where 0 means the program may run. On any other value neither the
// timers nor the notifier start, and a message appears only if the core gave a reason.
int TVEL2::initialise(const CommandLine& commandLine) {
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    const int result = core_->initialise(commandLine);
    if (result == 0) {
        // Loaded before the timers start, so the first timed pass adds to the day's curves already
        // read from the log.
        loadDayPower();
        Timer1->start();
        SecTimer1->start();
        netWatch_ = true;
        netNotifier_->setEnabled(true);
    } else if (!core_->startFailure().empty()) {
        QMessageBox::critical(this, QString::fromUtf8(kProgramTitle),
                              QString::fromStdString(core_->startFailure()));
    }
    return result;
}

// Stops everything that could call pollStep() or secondTick() before the core closes down.
// Clearing netWatch_ also keeps a pending single-shot call from enabling the notifier again.
void TVEL2::shutdown() {
    netWatch_ = false;
    netNotifier_->setEnabled(false);
    Timer1->stop();
    SecTimer1->stop();
    core_->shutdown();
}

// ---- Inverter list --------------------------------------------------------

void TVEL2::setListCount(int count) {
    if (!model_)
        return;
    // A changed row count must not make the list jump sideways.
    QScrollBar* bar = ListView1->horizontalScrollBar();
    const int position = bar ? bar->value() : 0;
    model_->setListCount(count);
    if (bar)
        bar->setValue(position);
}

void TVEL2::invalidateRow(int row) {
    if (model_)
        model_->invalidateRow(row);
}

void TVEL2::invalidateRows(const RowSpan& span) {
    if (model_)
        model_->invalidateRows(span);
}

void TVEL2::refreshList() {
    if (model_)
        model_->refreshList();
}

void TVEL2::nodeListChanged() {
    // A node joined: an open node list shows it at once.
    if (etrxList_ && etrxList_->isVisible())
        etrxList_->refreshNodeList();
}

void TVEL2::applyListFont() {
    // Starts from the view's present font, so a stored size of 0 or less changes only the family
    // and keeps the current size.
    QFont font = ListView1->font();
    font.setFamily(QString::fromUtf8(options().list1FontStyle));
    if (options().list1FontSize > 0)
        font.setPointSize(int(options().list1FontSize));
    ListView1->setFont(font);
}

// The reverse of applyListFont(): it copies what the window shows now into the options.
void TVEL2::collectAppearance() {
    const QFont font = ListView1->font();
    // pointSize() is -1 for a font sized in pixels; the stored size is then left as it was.
    if (font.pointSize() > 0)
        options().list1FontSize = Number(font.pointSize());
    copyText(options().list1FontStyle, font.family().toUtf8().constData());
    copyText(options().themeStyle, theme_.toUtf8().constData());
}

// ---- Options and labels ---------------------------------------------------

void TVEL2::configSetOptions() {
    // Runs each time the core applies the options. Setting the check box here does not call
    // OnHideClick(), because that handler listens to clicked.
    setupColumns(*ListView1);
    VEL_DEBUG(true, "theme=%s", options().themeStyle);
    applyTheme(QString::fromUtf8(options().themeStyle));
    CheckBoxHide->setChecked(options().inverterHide != 0);
}

QColor TVEL2::activeColour() {
    return QColor(0, 255, 0);
}

// Writes only what differs from the label's present state. An inactive label takes the window's
// own text colour, so it follows a change of theme at the next call.
void TVEL2::setLabel(QLabel* label, const std::string& text, bool active) {
    const QString t = QString::fromStdString(text);
    if (label->text() != t)
        label->setText(t);
    // Every second: a palette set anew would re-polish the label each time.
    const QColor c = active ? activeColour() : palette().color(QPalette::WindowText);
    if (label->palette().color(QPalette::WindowText) != c) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, c);
        label->setPalette(p);
    }
}

// Puts one set of status texts from the core on the labels. It also tells the configuration dialog
// whether the radio port is open, and it ends with the list of open problems.
void TVEL2::showLabels(const StatusTexts& t) {
    setLabel(LabelIpAddr1, t.ipAddr, false);
    setLabel(USB_status1, t.usb, t.usbOpen);
    if (t.usbOpen) {
        // The size is compared first, so the font is set once and not on every refresh.
        if (USB_status1->font().pointSize() != 10) {
            QFont f = USB_status1->font();
            f.setPointSize(10);
            USB_status1->setFont(f);
        }
        config2_->showRadioOpen(QString::fromStdString(t.usb));
    } else {
        config2_->showRadioIdle();
    }
    setLabel(xml_status, t.xml, t.xmlFresh);
    // An empty text means there is nothing to report on MQTT, so the label disappears instead of
    // leaving a stale state.
    mqtt_status->setVisible(!t.mqtt.empty());
    if (!t.mqtt.empty())
        setLabel(mqtt_status, t.mqtt, t.mqttConnected);
    TcpListenStatus1->setText(QStringLiteral("Tcp-1"));
    setLabel(TcpListenStatus2, t.listen, t.listenConnected);
    for (std::size_t i = 0; i < 4; ++i) {
        TcpFwd_text[i]->setText(QStringLiteral("Fwd-%1").arg(i + 1));
        setLabel(Fwd_status[i], t.fwd[i], t.fwdConnected[i]);
    }
    // Date and time follow the user's locale, in its short format.
    const QLocale locale;
    const QDate date(t.now.year, t.now.month, t.now.day);
    const QTime time(t.now.hour, t.now.minute, t.now.second);
    LabelLocalTime->setText(QStringLiteral("%1  %2").arg(
        locale.toString(date, QLocale::ShortFormat), locale.toString(time, QLocale::ShortFormat)));

    // The totals and the progress bar are switched here as a pair: each refresh hides the bar and
    // shows the totals.
    ProgressBar1->hide();
    for (QLabel* l :
         {Label_Inverters1, Label_Inverters2, Label_Power1, Label_Power2, Label1, Label_ACKwh})
        l->show();
    Label_Power1->setText(QStringLiteral("AC Output:"));
    Label_Power2->setText(QString::fromStdString(t.power));
    Label_ACKwh->setText(QString::fromStdString(t.dayEnergy));
    Label_Inverters2->setText(QString::fromStdString(t.inverters));
    showProblems();
}

void TVEL2::showProblems() {
    // The revision number tells whether the problems changed since the last drawing.
    // problemsShown_ starts with all bits set, so a first revision of 0 differs from it and the
    // texts are drawn at least once.
    const uint64_t revision = problems().revision();
    if (revision == problemsShown_)
        return;
    problemsShown_ = revision;
    // The reason goes beside the radio label's own text, in its tooltip.
    const std::optional<std::string> radio = problems().text("usb");
    // An empty string removes the tooltip again once the radio problem is gone.
    USB_status1->setToolTip(radio ? QString::fromStdString(*radio) : QString());
    const std::vector<Problem> open = problems().byImportance();
    StatusProblems->setText(QString::fromStdString(problemSummary(open)));
    // The bar shows the first few; its tooltip lists them all.
    QStringList all;
    for (const Problem& p : open)
        all << QString::fromStdString(p.text);
    statusBar()->setToolTip(all.join(QLatin1Char('\n')));
}

// ---- Closing --------------------------------------------------------------

void TVEL2::closeWithoutQuestion() {
    // Must be set before close(), because close() delivers closeEvent() before it returns.
    closeUnasked_ = true;
    close();
}

// Asks before closing unless the core is already closing or closeWithoutQuestion() was used. Any
// answer other than Yes leaves the window open and the program running.
void TVEL2::closeEvent(QCloseEvent* event) {
    if (!core_->closing() && !closeUnasked_) {
        const QString text = QStringLiteral("Are you sure you want to exit %1")
                                 .arg(QString::fromUtf8(kProgramTitle));
        if (ask_(QStringLiteral("Exit Confirmation"), text) != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    event->accept();
    // Other windows (debug, reports) may still be open: the loop ends here.
    QCoreApplication::quit();
}

} // namespace vel::ui
