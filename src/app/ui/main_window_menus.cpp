// The main window's menus, its tray icon, the list's activation handlers and
// the theme.
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTableView>

#include "app/small_dialogs_text.h"
#include "app/ui/config_dialog.h"
#include "app/ui/debug_config_dialog.h"
#include "app/ui/debug_window.h"
#include "app/ui/info_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/radio_console_host.h"
#include "app/ui/small_dialogs.h"
#include "base/debug.h"
#include "base/options.h"
#include "base/text.h"
#include "consoles/ui/etrx_list.h"
#include "consoles/ui/inverter_console_form.h"
#include "consoles/ui/znet_console_form.h"
#include "firmware/ui/xmodem_transfer.h"
#include "inverter/inverter_table.h"
#include "inverter/reports.h"
#include "inverter/ui/inverter_list_model.h"
#include "inverter/ui/inverter_list_view.h"
#include "net/ui/eth_gateway_window.h"
#include "platform/net_info.h"
#include <sstream>

namespace vel::ui {
namespace {

// The program's own look: Fusion in graphite with golden highlights, so the
// lime status texts stand out.
constexpr const char* kGoldenGraphite = "Golden Graphite";

// setColor() without a group sets the active, inactive and disabled colours alike. The three
// disabled entries therefore have to come last, or the general ones would overwrite them.
QPalette graphitePalette() {
    const QColor graphite(0x3a, 0x3d, 0x42);
    const QColor base(0x2b, 0x2d, 0x31);
    const QColor text(0xe8, 0xe6, 0xe1);
    const QColor gold(0xd4, 0xa0, 0x17);
    QPalette p;
    p.setColor(QPalette::Window, graphite);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, graphite);
    p.setColor(QPalette::Text, text);
    // Makes buttons 15 % brighter than the window around them, so they remain visible as areas.
    p.setColor(QPalette::Button, graphite.lighter(115));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, gold);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, gold);
    // darker(170) divides the brightness by 1.7: the text's strongest channel, 0xe8 or 232, drops
    // to about 136, which shows as a dimmed grey.
    p.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(170));
    p.setColor(QPalette::Disabled, QPalette::Text, text.darker(170));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, text.darker(170));
    return p;
}

// A small sun for the window and the tray.
QIcon sunIcon() {
    // The unpainted part must be cleared explicitly, since a new pixmap has undefined content.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xd4, 0xa0, 0x17), 2));
    // Eight rays, 45 degrees apart, each from 10 to 15 pixels off the centre at (16, 16); for i =
    // 2 the ray is turned by 90 degrees. save() and restore() undo the shift and the turn after
    // each ray, otherwise they would add up and move the later rays off the icon.
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(16, 16);
        p.rotate(45.0 * i);
        p.drawLine(0, 10, 0, 15);
        p.restore();
    }
    p.setBrush(QColor(0xf5, 0xc2, 0x1b));
    p.drawEllipse(QPointF(16, 16), 8, 8);
    return QIcon(pm);
}

} // namespace

// Builds the menus in their display order. The captions also serve as keys: menuAction() finds an
// item by its exact text, so changing one here affects its callers.
void TVEL2::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Adds an entry and ties its handler to the window's lifetime, as the window is the
    // connection's context object.
    const auto item = [this](QMenu* menu, const char* caption, auto handler) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // Items whose windows do not exist yet stay in their place and do nothing.
    const auto later = [](QMenu* menu, const char* caption) {
        menu->addAction(QString::fromUtf8(caption));
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    item(file, "&Exit", [this] { exitClick(); });
    item(file, "Save settings", [this] { saveSettingsClick(); });

    QMenu* tools = bar->addMenu(QStringLiteral("Tools"));
    item(tools, "WIFI EM250 Engineering Console", [this] { showRadioConsole(); });
    // No inverter is given here, so the console opens without openFor(); the list's own handlers
    // pass the selected record.
    item(tools, "Inverter Engineering Console", [this] { showInverterConsole(nullptr); });
    later(tools, "System Control Console");
    item(tools, "EM250 Node List", [this] { nodeListClick(); });
    item(tools, "EM250 Node Report", [this] { showReport(nodeReport(core_->nodes())); });
    item(tools, "Information window", [this] { toggleDebugWindow(); });
    // The report gets the listen engine's part through a callback, which collects the engine's
    // stream output in a string.
    item(tools, "TCP connection Report", [this] {
        showReport(tcpConnectionReport([this] {
            std::ostringstream report;
            core_->listenEngine().connReport(report);
            return report.str();
        }));
    });
    item(tools, "Network Information",
         [this] { showReport(networkReport(platform::localNetInfo())); });
    item(tools, "Base64 Console", [this] { base64ConsoleClick(); });
    later(tools, "HTTP Download Console");
    item(tools, "Ethernet Gateway Console", [this] { gatewayClick(); });
    item(tools, "Inverter Trouble Report",
         [this] { showReport(inverterTroubleReport(core_->server().table().shownList())); });
    item(tools, "Inverter List Report", [this] {
        showReport(
            inverterListReport(core_->server().table().shownList(), core_->server().siteTotals()));
    });
    item(tools, "Inverter Total Report",
         [this] { showReport(inverterTotalReport(core_->server().siteTotals())); });

    QMenu* option = bar->addMenu(QStringLiteral("Option"));
    QMenu* font = option->addMenu(QStringLiteral("Font"));
    item(font, "Inverter List", [this] { fontClick(); });
    item(option, "Debug settings", [this] { debugSettingsClick(); });
    item(option, "Theme Style", [this] { themeStyleClick(); });
    item(option, "Config settings", [this] { configSettingsClick(); });
    item(option, "Power Chart", [this] { chartClick(); });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    item(help, "&About", [this] { aboutClick(); });
    item(help, "Debug Window", [this] { toggleDebugWindow(); });
}

// The search goes through all submenus and returns the first match, or null. The caption must
// include its ampersand, so "&Exit" matches and "Exit" does not. Entries that open a submenu, such
// as "Font", are passed over.
QAction* TVEL2::menuAction(const QString& caption) const {
    for (QAction* a : menuBar()->findChildren<QAction*>())
        if (a->text() == caption && !a->menu())
            return a;
    return nullptr;
}

// The tray icon is created hidden. changeEvent() shows it when the window is minimised, and a
// double click on it hides it again and restores the window.
void TVEL2::buildTray() {
    const QIcon icon = sunIcon();
    setWindowIcon(icon);
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setObjectName(QStringLiteral("TrayIcon1"));
    tray_->setToolTip(QString::fromUtf8(kProgramTitle));
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Single clicks and other activations are ignored; only a double click restores
                // the window.
                if (reason != QSystemTrayIcon::DoubleClick)
                    return;
                tray_->hide();
                // showNormal() ends the minimised state; raise() and activateWindow() then bring
                // the window to the front and give it the focus.
                showNormal();
                raise();
                activateWindow();
            });
    tray_->hide();
}

void TVEL2::changeEvent(QEvent* event) {
    // tray_ is tested below because Qt can deliver change events before buildTray() has run.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_)
        tray_->show();
}

// Watches the two widgets on which buildControls() installed it: the XML status label and the
// inverter list. core_ and model_ are tested because the list can still get events while the
// destructor is taking the window apart.
bool TVEL2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == xml_status && event->type() == QEvent::MouseButtonRelease) {
        gatewayClick();
    } else if (watched == ListView1 && core_ && model_) {
        // Focus moved to the list inside the window opens the console; the
        // window getting focus back (say, when the console closes) does not,
        // or the console could never be closed.
        if (event->type() == QEvent::FocusIn && model_->rowCount() > 0 &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            // Reached only with rows in the list. The popup reason is left out as well, so closing
            // a menu that gives the focus back to the list does not open the console.
            ListEngineerConsole();
        } else if (event->type() == QEvent::KeyPress) {
            // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both
            // are tested.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                ListEngineerConsole();
        }
    }
    // The event is passed on after the handling, so the list still does its normal work with keys
    // and focus.
    return QMainWindow::eventFilter(watched, event);
}

// ---- Menu handlers --------------------------------------------------------

void TVEL2::exitClick() {
    // The exit question is asked in closeEvent(), which close() triggers. Once the core is
    // closing, a second request is ignored.
    if (!core_->closing())
        close();
}

bool TVEL2::saveSettingsClick() {
    const QString text = QStringLiteral("Do you want to %1 ?").arg(QStringLiteral("Save settings"));
    // Asks through ask_, like the exit question. Without a Yes nothing is written and the caller
    // gets false.
    if (ask_(QStringLiteral("Confirm"), text) != QMessageBox::Yes)
        return false;
    core_->saveSettings(true);
    return true;
}

void TVEL2::showReport(const ReportText& report) {
    info_->showReport(report);
}

void TVEL2::toggleDebugWindow() {
    if (debugWindow_->isVisible()) {
        // Output stops before the window is hidden, the mirror image of showDebugWindow(), so
        // debug lines go to the window only while it is on screen.
        setDebugOutput(false);
        debugWindow_->hide();
    } else {
        showDebugWindow();
    }
}

// Shared by the menu items and the core's showDebugWindow hook, so both turn the output on
// together with the window.
void TVEL2::showDebugWindow() {
    debugWindow_->show();
    setDebugOutput(true);
}

void TVEL2::configSettingsClick() {
    // The dialog object is kept between uses, so its fields are filled anew each time before it
    // opens. The server takes over the options only when the dialog was accepted.
    config2_->setFormData();
    if (config2_->exec() == QDialog::Accepted)
        core_->server().setConfigOptions();
}

void TVEL2::debugSettingsClick() {
    // Filled again on each opening, like the configuration dialog, but the result of exec() is not
    // used here.
    config1_->setFormData();
    config1_->exec();
}

void TVEL2::fontClick() {
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, ListView1->font(), this, QStringLiteral("Inverter List"));
    // On Cancel the returned font is not applied and the list stays as it is.
    if (!ok)
        return;
    // The font goes to the view only; collectAppearance() copies it into the options when the core
    // asks for it. The columns are set up again after the change.
    ListView1->setFont(font);
    setupColumns(*ListView1);
}

// Gets the choice from chooseStyle_ if one is set, otherwise from the modal dialog. Cancel leaves
// chosen empty, and neither Cancel nor an empty name changes the option or the look.
void TVEL2::themeStyleClick() {
    const QString current = QString::fromUtf8(options().themeStyle);
    std::optional<QString> chosen;
    if (chooseStyle_) {
        QStringList styles;
        for (const std::string& n : styleNames())
            styles << QString::fromStdString(n);
        chosen = chooseStyle_(styles, current);
    } else {
        TStyleDialog dialog(this);
        dialog.setData(current);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.getData();
    }
    if (!chosen || chosen->isEmpty())
        return;
    // The name is stored as chosen; how it looks is this program's choice.
    copyText(options().themeStyle, chosen->toUtf8().constData());
    applyTheme(*chosen);
}

// Tries the name in three steps: the built-in graphite look, then applyStyleName(), then the
// styles Qt itself offers. The first name must match exactly, while a Qt style name may differ in
// case, so "fusion" finds "Fusion".
void TVEL2::applyTheme(const QString& style) {
    // Recorded before the name is checked, so collectAppearance() stores even a name that matches
    // nothing here.
    theme_ = style;
    if (style == QLatin1String(kGoldenGraphite)) {
        // The style is set first and the palette after it, so the graphite colours are what
        // remains in force.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(graphitePalette());
    } else if (!applyStyleName(style) &&
               QStyleFactory::keys().contains(style, Qt::CaseInsensitive)) {
        // A Qt style name stored by an earlier version.
        QApplication::setStyle(style);
        // Replaces the colours of the previous theme; without it the graphite palette would stay
        // on under the new style.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // An unknown name keeps the look there is; the caption still names it.
    setWindowTitle(QStringLiteral("%1 - %2").arg(QString::fromUtf8(kProgramTitle), style));
}

void TVEL2::aboutClick() {
    // windowTitle() already carries the theme name that applyTheme() appended, so the dialog's
    // caption shows it too.
    TDAbout1 about(windowTitle(), this);
    // The date is the day this source file was compiled, as the compiler's __DATE__ gives it; it
    // does not change when only other files are rebuilt.
    about.setTexts(QString::fromUtf8(kProgramTitle),
                   QStringLiteral("%1  compiled  %2")
                       .arg(QStringLiteral("Ver %1").arg(QString::fromUtf8(kProgramVersion)),
                            QStringLiteral(__DATE__)),
                   QStringLiteral("This program is the property of its maker and is licensed "
                                  "for use with the maker's inverters only."));
    about.exec();
}

void TVEL2::base64ConsoleClick() {
    // A new dialog on each call, gone when exec() returns, so nothing entered is kept for the next
    // time.
    TBase64Console console(this);
    console.exec();
}

void TVEL2::nodeListClick() {
    // The refresh comes first because the list is not kept up to date while it is hidden.
    etrxList_->refreshNodeList();
    etrxList_->show();
    etrxList_->raise();
}

void TVEL2::OnHideClick(bool checked) {
    // Both places are set: the option, from which configSetOptions() restores the check box, and
    // the server, which applies the choice to the list.
    options().inverterHide = checked ? 1 : 0;
    core_->server().setHide(checked);
}

// Used by the button, the menu item and a click on the XML status label. The window is only shown
// and hidden, never made anew, so raise() and activateWindow() matter when it is already open
// behind others.
void TVEL2::gatewayClick() {
    VEL_DEBUG(options().mainFormDebug, "EthTcpGateway=%p", static_cast<void*>(gateway_));
    gateway_->show();
    gateway_->raise();
    gateway_->activateWindow();
}

// Opens the console for the first selected row. It serves the double click, the Enter keys and the
// focus change alike, so it must cope with an empty list and with no selection.
void TVEL2::ListEngineerConsole() {
    const int count = model_->rowCount();
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    // -1 stands for no selection. A row without a record ends the call below and opens nothing.
    const int row = rows.isEmpty() ? -1 : rows.front().row();
    VEL_DEBUG(options().mainFormDebug, "ListEngineerConsole(()");
    VEL_DEBUG(options().mainFormDebug, "ListEngineerConsole( count=%d id=%d", count, row);
    if (count == 0)
        return;
    const TInverterRecord* record = core_->server().table().recordAt(row);
    if (record == nullptr)
        return;
    showInverterConsole(record);
}

void TVEL2::showInverterConsole(const TInverterRecord* record) {
    // Made on first use and then kept, so later calls show the same window again. The destructor
    // deletes it before the core whose console logic it uses.
    if (!inverterConsole_)
        inverterConsole_ = new TInverterConsole(core_->inverterConsole(), this);
    // With a null record this step is skipped and the window is just brought to the front.
    if (record)
        inverterConsole_->openFor(*record);
    inverterConsole_->show();
    inverterConsole_->raise();
    inverterConsole_->activateWindow();
}

void TVEL2::showRadioConsole() {
    if (!radioConsole_) {
        // First use only. The host is made and handed to the logic before the window, so the logic
        // already has its host when the window binds to it. The host refers to xmodemWindow_,
        // which the constructor has created.
        radioHost_ = std::make_unique<RadioConsoleHost>(*xmodemWindow_, core_->inverterConsole(),
                                                        [this] { showInverterConsole(nullptr); });
        ZNetConsole& logic = core_->radioConsole();
        logic.setHost(radioHost_.get());
        radioConsole_ = new TZNet_Console(logic, this);
        // Lets the user pick a node from the list window; nullopt tells the console that none was
        // picked.
        radioConsole_->setNodePicker([this]() -> std::optional<uint64_t> {
            etrxList_->run();
            if (!etrxList_->picked())
                return std::nullopt;
            return etrxList_->pickedMac().value();
        });
        // The preset is the path the file dialog starts from. Cancel gives an empty string.
        radioConsole_->setFileChooser([this](const std::string& preset) {
            return QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(preset))
                .toStdString();
        });
        // Passes the transfer's final state to the console logic as a plain number. The destructor
        // deletes the transfer window before the core, so this handler does not outlive the logic
        // it calls.
        xmodemWindow_->setResultHandler(
            [this](XModemState s) { core_->radioConsole().xmodemResult(static_cast<int>(s)); });
    }
    // Called on every use, not only the first, and it is the logic rather than this function that
    // opens the window.
    core_->radioConsole().open();
}

void TVEL2::ListOnColRightClick() {
    // Any nonzero value counts as on and becomes 0, and 0 becomes 1. The view is set from the
    // stored option, so the two agree.
    options().inverterListGrid = options().inverterListGrid != 0 ? 0 : 1;
    ListView1->setShowGrid(options().inverterListGrid != 0);
}

} // namespace vel::ui
