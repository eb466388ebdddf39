/*
 * Fills a given widget with the controls of the over-the-air firmware update and ties them to the
 * update engine that the console logic owns. Buttons become engine or logic calls, while options
 * are written straight into the engine's settings. The progress bar and the status labels are only
 * created and named here, so that they can be updated by name through the console view. Handlers
 * hold the logic and the engine by reference, so both must outlive the controls. The area must
 * already have a layout, since the finished grid and toolbox are appended to it.
 */
#include "consoles/ui/znet_ebl_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>

#include "base/options.h"
#include "consoles/znet_console.h"

namespace vel::ui {
namespace {

// A steady clock never jumps when the system time is changed. Its start point is arbitrary, so
// only differences between two readings mean anything.
uint64_t nowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

QPushButton* button(QWidget* parent, const char* name, const char* caption,
                    std::function<void()> click) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    // The button is its own context object, so the connection and the stored callable go away with
    // it.
    QObject::connect(b, &QPushButton::clicked, b, [click = std::move(click)] { click(); });
    return b;
}

QCheckBox* check(QWidget* parent, const char* name, const char* caption, bool on,
                 std::function<void(bool)> toggled) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QString::fromUtf8(name));
    // Set before connecting, so the starting state does not run the handler.
    c->setChecked(on);
    QObject::connect(c, &QCheckBox::toggled, c, std::move(toggled));
    return c;
}

QLabel* label(QWidget* parent, const char* name, const char* text = "") {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

} // namespace

void buildEblPage(QWidget* area, ZNetConsole& logic, const EblFileChooser& choose) {
    EblUpdate& ebl = logic.ebl();
    auto* g = new QGridLayout;
    int row = 0;

    auto* file = new QLineEdit(area);
    file->setObjectName(QStringLiteral("Edit_firmware_ota"));
    file->setReadOnly(true);
    // choose is captured by copy because the parameter may refer to a temporary, as it does when
    // the caller passes a lambda. logic is captured by reference and outlives the button.
    g->addWidget(button(area, "Button_set_firmware_ota", "Set OTA EM250 EBL firmware file",
                        [&logic, choose] {
                            if (choose)
                                logic.setOtaFirmware(choose(options().otaFirmwarePath));
                        }),
                 row, 0);
    g->addWidget(file, row, 1, 1, 4);
    ++row;

    g->addWidget(
        button(area, "ebl_start", "Start - EM250 OTA Boot Loader", [&ebl] { ebl.start(nowMs()); }),
        row, 0);
    g->addWidget(
        button(area, "ebl_stop_cancel", "Stop - Cancel OTA Boot Loader", [&ebl] { ebl.cancel(); }),
        row, 1);
    g->addWidget(button(area, "ebl_query_eui", "Query EUI ", [&ebl] { ebl.queryTarget(); }), row,
                 2);
    g->addWidget(
        button(area, "ebl_query_broadcast", "Query Brod", [&ebl] { ebl.queryBroadcast(); }), row,
        3);
    ++row;

    auto* mode = new QComboBox(area);
    mode->setObjectName(QStringLiteral("ebl_mode"));
    // The position in this list is the value stored as startMode: picking DEBUG STEP stores 3.
    // Reordering the items would change what the engine is told.
    mode->addItems({QStringLiteral("FACTORY-1"), QStringLiteral("VEL  VER 1.0"),
                    QStringLiteral("ALTERNATE"), QStringLiteral("DEBUG STEP"),
                    QStringLiteral("CLONE PAN")});
    QObject::connect(mode, &QComboBox::activated, mode, [&logic, &ebl](int i) {
        ebl.settings.startMode = static_cast<uint8_t>(i);
        logic.print(RadioMemo::OtaBoot, "EBL MODE=" + std::to_string(i));
    });
    g->addWidget(mode, row, 0);
    // This box and the next two start from the engine's current settings, so a newly built window
    // shows what is in force.
    g->addWidget(check(area, "ebl_auto_run", "Auto run", ebl.settings.autoRun,
                       [&ebl](bool on) { ebl.settings.autoRun = on; }),
                 row, 1);
    g->addWidget(check(area, "ebl_turbo", "Turbo", ebl.settings.turbo,
                       [&ebl](bool on) { ebl.settings.turbo = on; }),
                 row, 2);
    g->addWidget(check(area, "ebl_log_verbose", "Verbose", ebl.settings.verbose,
                       [&ebl](bool on) { ebl.settings.verbose = on; }),
                 row, 3);
    // The view is asked for at the click, so the clear goes to whichever view the logic has then.
    g->addWidget(button(area, "Button_ota_clear", "Clear Screen",
                        [&logic] { logic.view().clearMemo(RadioMemo::OtaBoot); }),
                 row, 4);
    ++row;

    auto* bar = new QProgressBar(area);
    bar->setObjectName(QStringLiteral("ebl_ota_progressbar"));
    // Values are percentages. The bar starts hidden and stays so until it is shown by name.
    bar->setRange(0, 100);
    bar->hide();
    g->addWidget(bar, row, 0, 1, 2);
    g->addWidget(label(area, "ebl_pcent_text"), row, 2);
    g->addWidget(label(area, "ebl_elapsed"), row, 3);
    g->addWidget(label(area, "ota_ebl_rsi"), row, 4);
    ++row;

    g->addWidget(check(area, "auto_ebl_run", "Run", false, [&ebl](bool on) { ebl.setRun(on); }),
                 row, 0);
    g->addWidget(button(area, "button_auto_update_report", "Report",
                        [&logic, &ebl] {
                            // The report goes line by line to the updater's small memo, not to the
                            // page's main one.
                            for (const std::string& l : ebl.report())
                                logic.print(RadioMemo::EblRun, l);
                        }),
                 row, 1);
    g->addWidget(label(area, "ebl_done_count", "0"), row, 2);
    g->addWidget(label(area, "text_auto_ebl_rss"), row, 3);
    g->addWidget(label(area, "text_auto_ebl_ver"), row, 4);
    ++row;

    // The toolbox: block seek and step, end of transfer, debug switches.
    auto* tools = new QWidget(area);
    tools->setObjectName(QStringLiteral("ebl_toolbox"));
    auto* t = new QGridLayout(tools);
    t->addWidget(button(tools, "ebl_debug_up", "UP", [&ebl] { ebl.stepUp(); }), 0, 0);
    t->addWidget(button(tools, "ebl_debug_dn", "DN", [&ebl] { ebl.stepDown(); }), 0, 1);
    t->addWidget(button(tools, "ebl_debug_end", "END", [&ebl] { ebl.seekEnd(); }), 0, 2);
    t->addWidget(button(tools, "debug_step_flash", "STEP", [&ebl] { ebl.sendCurrentBlock(); }), 0,
                 3);
    t->addWidget(button(tools, "ebl_debug_fix", "FIX", [&ebl] { ebl.roundDown(); }), 0, 4);
    t->addWidget(button(tools, "ebl_debug_eot", "EOT", [&ebl] { ebl.sendEot(); }), 1, 0);
    t->addWidget(button(tools, "ebl_broad_eot", "BROAD EOT", [&ebl] { ebl.sendEot(); }), 1, 1);
    t->addWidget(
        button(tools, "ebl_broad_cancel", "BROAD CANCEL", [&ebl] { ebl.broadcastCancel(); }), 1, 2);
    // The first three boxes pass a switch number, 1 to 3, to debugSwitch(); the ACK box sets a
    // field of the settings instead.
    t->addWidget(
        check(tools, "ebl_cb_debug", "Basic", false, [&ebl](bool on) { ebl.debugSwitch(1, on); }),
        2, 0);
    t->addWidget(check(tools, "ebl_cb_hex_dump", "Hex-Dump", false,
                       [&ebl](bool on) { ebl.debugSwitch(2, on); }),
                 2, 1);
    t->addWidget(check(tools, "ebl_sec_debug", "Seconds", false,
                       [&ebl](bool on) { ebl.debugSwitch(3, on); }),
                 2, 2);
    t->addWidget(
        check(tools, "ebl_cb_ack", "ACK", false, [&ebl](bool on) { ebl.settings.ackDebug = on; }),
        2, 3);
    // An explicit hide keeps the toolbox closed when the page is shown and makes isHidden() true,
    // so the first click on the toggle opens it.
    tools->hide();
    // Made with an empty handler because the real one needs the button's own pointer, which exists
    // only after this call.
    auto* toggle = button(area, "ebl_tools", "Toolbox - Show", [] {});
    QObject::connect(toggle, &QPushButton::clicked, toggle, [tools, toggle] {
        // isHidden: the page itself may not be showing.
        tools->setVisible(tools->isHidden());
        // The state is read after the flip, so the caption names what the next click will do.
        toggle->setText(!tools->isHidden() ? QStringLiteral("Hide Tools")
                                           : QStringLiteral("Show Tools"));
    });
    g->addWidget(toggle, row, 0);

    // layout() returns a plain QLayout, which offers addItem() but no addLayout(). Adding the grid
    // this way does not give its widgets a parent, which is why each was created with area as
    // parent.
    area->layout()->addItem(g);
    area->layout()->addWidget(tools);
}

} // namespace vel::ui
