/*
 * Turns clicks, list choices and typed addresses on three sets of controls into calls on the
 * remote tools, and writes what the tools report back into labels, titles and edit fields. On the
 * way down, a handler reads its controls, wraps the tool call in a function and hands it to the
 * page's run_, which attachRemotePages supplies. On the way up, RemoteToolsDisplay writes through
 * the accessors of the pages. Router and clone target addresses pass through callbacks to the
 * console, which keeps them. Several actions capture locals by reference, so a runner has to call
 * its action before it returns, or not at all.
 */
#include "consoles/ui/remote_pages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/options.h"
#include "base/text.h"
#include "consoles/ui/znet_console_form.h"

namespace vel::ui {
namespace {

constexpr int kMemoLines = 5000;
// Last number in the "Pic24 WDT" list. OFF takes index 0 before it, so the list has 102 entries.
constexpr int kWdtLast = 101;
// Last number in the "Telem Interval" list, which starts at 0: 61 entries.
constexpr int kTelemLast = 60;

// Passes the length explicitly because a string_view need not end in a zero byte. The bytes are
// read as UTF-8.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// The parent is also the context of the connection, so the handler is dropped when the parent is
// destroyed. click is called without a test for an empty function, so a button with nothing to do
// is given an empty lambda, not nullptr.
QPushButton* button(QWidget* parent, const char* name, const char* caption,
                    std::function<void()> click) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    QObject::connect(b, &QPushButton::clicked, parent, [click = std::move(click)] { click(); });
    return b;
}

// Connects nothing: a caller that wants to react to the box connects its clicked signal itself.
QCheckBox* check(QWidget* parent, const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QString::fromUtf8(name));
    return c;
}

QLabel* label(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, const char* text) {
    auto* e = new QLineEdit(QString::fromUtf8(text), parent);
    e->setObjectName(QString::fromUtf8(name));
    return e;
}

// A list whose choice (by the user, not by a reply) runs pick(index).
QComboBox* combo(QWidget* parent, const char* name, const QStringList& items,
                 std::function<void(int)> pick) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromUtf8(name));
    c->addItems(items);
    // Without a pick function the list stays unconnected and its index is read only when some
    // button needs it, as with the network key list.
    if (pick)
        QObject::connect(c, &QComboBox::activated, parent,
                         [pick = std::move(pick)](int i) { pick(i); });
    return c;
}

// Adding a widget to the layout makes the box its parent, whatever parent it was created with. A
// later search by object name therefore has to look through nested children, which findChild does
// by default.
QGroupBox* group(QWidget* parent, const char* title, std::initializer_list<QWidget*> widgets) {
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    auto* h = new QHBoxLayout(g);
    for (QWidget* w : widgets)
        h->addWidget(w);
    return g;
}

// Reads hexadecimal text, ignoring blanks at both ends. Empty text, a character that is no hex
// digit, or a value beyond 64 bits gives 0, the same value a picker returns for "none picked".
// "1F" gives 31, "1G" gives 0.
uint64_t hexEui(const QString& text) {
    bool ok = false;
    const uint64_t v = text.trimmed().toULongLong(&ok, 16);
    return ok ? v : 0;
}

} // namespace

// ---- What the tools show ---------------------------------------------------------------

RemoteToolsDisplay::RemoteToolsDisplay(RemoteSettingsPage& settings, RouterToolsGroup& router,
                                       CloneToolsPage& clone, QLabel* rssi, LineSink lines)
    : settings_(settings), router_(router), clone_(clone), rssi_(rssi), lines_(std::move(lines)) {}

// A display without a line sink is allowed; the text is then dropped.
void RemoteToolsDisplay::line(RemoteMemo memo, std::string_view text) {
    if (lines_)
        lines_(memo, text);
}

// The label may be null, since attachRemotePages looks it up by name and the search can come back
// empty.
void RemoteToolsDisplay::rssi(bool visible, int value) {
    if (!rssi_)
        return;
    const QString text = QString::number(value);
    // The text is set only when it differs from the one last written, which spares the label
    // needless updates. A value that comes with visible false is not stored: after -60 shown and
    // -70 hidden, a visible -60 only unhides the label. shownRssi_ starts empty, so the first
    // visible number is written, 0 included.
    if (visible && text != shownRssi_) {
        rssi_->setText(text);
        shownRssi_ = text;
    }
    rssi_->setVisible(visible);
}

// Pitch and length are ignored; the application's standard beep sounds instead.
void RemoteToolsDisplay::beep(int, int) {
    QApplication::beep();
}

void RemoteToolsDisplay::em250FirmwareText(std::string_view text) {
    settings_.em250Firmware()->setText(q(text));
}

void RemoteToolsDisplay::p24FirmwareText(std::string_view text) {
    settings_.p24Firmware()->setText(q(text));
}

// Updates two places at once: the edit field, whose text the "Write" button later sends, and the
// title of the box around it. Text the user has typed but not yet written is replaced.
void RemoteToolsDisplay::reportInterval(std::string_view editText, std::string_view caption) {
    settings_.reportInterval()->setText(q(editText));
    settings_.reportGroup()->setTitle(q(caption));
}

// The same text goes to all three pages, so it can be read whichever one is in front. The router
// and clone labels are created hidden, hence setVisible: they first appear with the first
// dashboard text.
void RemoteToolsDisplay::dashboard(std::string_view text) {
    for (QLabel* l : {settings_.dash(), router_.dash(), clone_.dash()}) {
        l->setText(q(text));
        l->setVisible(true);
    }
}

// Changes the title of the upper box only; "EBL TOOLS" keeps its own.
void RemoteToolsDisplay::routerCaption(std::string_view text) {
    router_.group()->setTitle(q(text));
}

void RemoteToolsDisplay::geoMuteCaption(std::string_view text) {
    settings_.geoMute()->setText(q(text));
}

// ---- Page "OTA EM250 Settings" -----------------------------------------------------------

RemoteSettingsPage::RemoteSettingsPage(ToolsRunner run, QWidget* parent)
    : QWidget(parent), run_(std::move(run)) {
    // The build methods also fill the member pointers which the accessors return and
    // RemoteToolsDisplay uses without a null test. A control with an accessor therefore has to be
    // created during construction.
    setObjectName(QStringLiteral("ota_settings_controls"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    dash_ = label(this, "ota_dash1", "Dashboard:");
    v->addWidget(dash_);
    v->addWidget(buildButtons());
    v->addWidget(buildGroups());
    v->addWidget(buildDebugBoxes());
}

QWidget* RemoteSettingsPage::buildButtons() {
    auto* w = new QWidget(this);
    auto* g = new QGridLayout(w);
    // Wraps an action for button(): the click handler keeps a copy of f and the page pointer, and
    // looks up run_ only when the click comes.
    const auto act = [this](auto f) { return [this, f] { run_(f); }; };
    // Kept in a member because geoMuteCaption changes its text later.
    geoMute_ = button(w, "Button_geo_mute", " GEO MUTE",
                      act([](RadioRemoteTools& t) { t.toggleGeoMute(); }));
    const std::vector<QWidget*> row = {
        button(w, "Button_mac_filter", "MAC FILTER",
               act([](RadioRemoteTools& t) { t.toggleMacFilter(); })),
        button(w, "Button_vel_debug", "VEL Debug",
               act([](RadioRemoteTools& t) { t.toggleVelDebug(); })),
        button(w, "Button_ota_debug", "OTA Debug",
               act([](RadioRemoteTools& t) { t.otaDebugToggle(); })),
        button(w, "Button_ota_ping", "OTA PING", act([](RadioRemoteTools& t) { t.otaPing(); })),
        button(w, "Button_geo_ping", " GEO PING", act([](RadioRemoteTools& t) { t.geoPing(); })),
        geoMute_,
        button(w, "Button_unicast_ping", " UNICAST PING",
               act([](RadioRemoteTools& t) { t.unicastPing(); })),
        button(w, "Button_broad_ping", "BROAD PING",
               act([](RadioRemoteTools& t) { t.broadcastPing(); })),
        button(w, "Button_p24_bootloder", "P24 Bootload",
               act([](RadioRemoteTools& t) { t.p24Bootload(); })),
        button(w, "Button_em250_reset", "EM250 RESET",
               act([](RadioRemoteTools& t) { t.em250Reset(); })),
        button(w, "Button_p24_lockup", "P24 LOCKUP",
               act([](RadioRemoteTools& t) { t.p24Lockup(); })),
        button(w, "Button_P24_RESET", "P24 RESET", act([](RadioRemoteTools& t) { t.p24Reset(); })),
        button(w, "Button11", "Telem EBL", act([](RadioRemoteTools& t) { t.telemPingEbl(); })),
        button(w, "Button12", "Telem Unicast",
               act([](RadioRemoteTools& t) { t.telemPingUnicast(); })),
        button(w, "Button_ota_set_clear", "Clear",
               [this] {
                   // Tested at click time because the owner sets onClear only after the page has
                   // been constructed.
                   if (onClear)
                       onClear();
               }),
    };
    // Eight buttons to a row: index 7 ends row 0 and index 8 starts row 1. The 15 buttons fill
    // rows 0 and 1 but for one place. Row 2 belongs to the check boxes below, so a 17th button
    // would land on top of them.
    for (std::size_t i = 0; i < row.size(); ++i)
        g->addWidget(row[i], int(i / 8), int(i % 8));
    g->addWidget(check(w, "log_ota_screen", "Log screen"), 2, 0);
    // The pointer is kept because sound() reads the state of the box from it.
    g->addWidget(soundBox_ = check(w, "ota_sound1", "Sound"), 2, 1);
    return w;
}

QWidget* RemoteSettingsPage::buildGroups() {
    auto* w = new QWidget(this);
    auto* g = new QGridLayout(w);
    const auto act = [this](auto f) { return [this, f] { run_(f); }; };
    QStringList telem;
    // The numbers start at 0 and have no gaps, so the index passed to setTelemInterval equals the
    // number shown.
    for (int i = 0; i <= kTelemLast; ++i)
        telem << QString::number(i);
    // OFF sits at index 0 and the numbers follow from 1, so index and number agree: "07" is index
    // 7 and "101" is index 101. Another entry put in front would shift every value sent to
    // setP24Wdt.
    QStringList wdt{QStringLiteral("OFF")};
    for (int i = 1; i <= kWdtLast; ++i)
        wdt << QString::asprintf("%02d", i);

    // Created before the group list so that both the field and its box can be kept in members; the
    // display writes to them later.
    interval_ = edit(w, "Edit_report_interval", "");
    intervalGroup_ = group(w, "Report Interval",
                           {interval_,
                            button(w, "ota_telem_2010_button_read", "Read",
                                   act([](RadioRemoteTools& t) { t.readReportInterval(); })),
                            button(w, "report_interval_write", "Write", [this] {
                                // The text is copied when the click comes. The action holds only a
                                // reference to this copy, which lives until the handler returns.
                                const std::string s = interval_->text().toStdString();
                                run_([&s](RadioRemoteTools& t) { t.writeReportInterval(s); });
                            })});
    // No pick function: choosing a key sends nothing, only "Write" and "Broad" do. The list stays
    // empty until setKeys fills it.
    keyCombo_ = combo(w, "ComboBox_ota_key", {}, nullptr);
    // Takes the key from keys_ and not from the text in the list, which carries a "[n] " prefix.
    // Gives an empty string when nothing is selected (index -1) or the index lies beyond keys_.
    // The lambda captures only the page, so the handlers can hold copies of it after this method
    // has returned.
    auto keyText = [this] {
        const int i = keyCombo_->currentIndex();
        return i >= 0 && std::size_t(i) < keys_.size() ? keys_[std::size_t(i)] : std::string();
    };
    em250Text_ = label(w, "em250_firmware_text", "0.00");
    p24Text_ = label(w, "P24_firmware_text", "0.00");
    // The lists in these groups send the index of the chosen entry, not its text. For "EM250
    // Baud", 0 is AUTO, 1 is 115200 and 2 is 19200. Reordering or inserting entries therefore
    // changes what the tools receive.
    const std::vector<QWidget*> groups = {
        group(w, "Unicast Telem",
              {combo(w, "ota_unicast_combo", {"OFF", "ON"},
                     [this](int i) { run_([i](RadioRemoteTools& t) { t.setUnicastTelem(i); }); }),
               button(w, "Button_ota_uni_read", "Read",
                      act([](RadioRemoteTools& t) { t.readUnicastTelem(); }))}),
        group(w, "Unicast Router",
              {combo(w, "ota_router_mode", {"0-OFF", "1-ON"},
                     [this](int i) { run_([i](RadioRemoteTools& t) { t.setRouterMode(i); }); }),
               button(w, "ota_router_mode_read", "Read",
                      act([](RadioRemoteTools& t) { t.readRouterMode(); }))}),
        intervalGroup_,
        group(w, "Zigbee Network Key",
              {keyCombo_, button(w, "Button_ota_key_read", "Read", act([](RadioRemoteTools& t) {
                                     t.readKey();
                                 })),
               button(w, "Button_ota_key_write", "Write",
                      [this, keyText] {
                          // Index and key are both read before the action runs, so they belong to
                          // the same selection. With no key selected the tools get -1 and an empty
                          // string.
                          const int n = keyCombo_->currentIndex();
                          const std::string k = keyText();
                          run_([&](RadioRemoteTools& t) { t.writeKey(n, k, false); });
                      }),
               button(w, "Button_key_broad", "Broad",
                      [this, keyText] {
                          // Same as "Write" but for the last argument, which is true here.
                          const int n = keyCombo_->currentIndex();
                          const std::string k = keyText();
                          run_([&](RadioRemoteTools& t) { t.writeKey(n, k, true); });
                      })}),
        group(w, "EM250 Baud",
              {combo(w, "ComboBox_baud", {"AUTO", "115200", "19200"},
                     [this](int i) { run_([i](RadioRemoteTools& t) { t.setBaud(i); }); }),
               button(w, "Button_read_baud", "Read",
                      act([](RadioRemoteTools& t) { t.readBaud(); }))}),
        group(w, "EM250 Firmware",
              {button(w, "em250_firmware_read_button", "Query",
                      act([](RadioRemoteTools& t) { t.queryEm250Firmware(); })),
               em250Text_}),
        group(w, "Pic24 Firmware",
              {button(w, "P24_firmware_query_button", "Query",
                      act([](RadioRemoteTools& t) { t.queryP24Firmware(false); })),
               button(w, "Button_p24_ver_broad", "Broad",
                      act([](RadioRemoteTools& t) { t.queryP24Firmware(true); })),
               p24Text_}),
        group(w, "Telem Interval",
              {combo(w, "telem_2018_combo", telem,
                     [this](int i) { run_([i](RadioRemoteTools& t) { t.setTelemInterval(i); }); }),
               button(w, "telem_2018_button", "Read",
                      act([](RadioRemoteTools& t) { t.readTelemInterval(); })),
               button(w, "Button13", "Broad",
                      [this, w] {
                          // The list is created inside this same initializer and no pointer to it
                          // is kept, so it is found by its object name at click time. Renaming the
                          // list without changing this line would make the button send 0 whatever
                          // is chosen.
                          auto* c = w->findChild<QComboBox*>(QStringLiteral("telem_2018_combo"));
                          const int n = c ? c->currentIndex() : 0;
                          run_([n](RadioRemoteTools& t) { t.broadcastTelemInterval(n); });
                      })}),
        group(w, "EM250 RF-Power",
              {combo(w, "RF_Power_combox", {"DEFAULT", "BOOST", "ALTERNATE", "BOOST_ALT"},
                     [this](int i) { run_([i](RadioRemoteTools& t) { t.setRfPower(i); }); }),
               button(w, "RF_Power_Read", "Read",
                      act([](RadioRemoteTools& t) { t.readRfPower(); }))}),
        group(w, "Pic24 WDT",
              {combo(w, "P24_WDT_Combox", wdt,
                     [this](int i) { run_([i](RadioRemoteTools& t) { t.setP24Wdt(i); }); }),
               button(w, "P24_WDT_Button", "Query",
                      act([](RadioRemoteTools& t) { t.queryP24Wdt(); }))}),
    };
    // Four groups to a row; the ten groups take rows 0 and 1 and half of row 2.
    for (std::size_t i = 0; i < groups.size(); ++i)
        g->addWidget(groups[i], int(i / 4), int(i % 4));
    return w;
}

QWidget* RemoteSettingsPage::buildDebugBoxes() {
    // The code is what otaDebugSwitch receives and does not follow from the position: the second
    // box has code 3, because 2 is left out. The order of the table decides only the place in the
    // grid.
    static constexpr struct {
        int code;
        const char* name;
        const char* caption;
    } kBoxes[] = {
        {1, "checkbox_debug_sec", "Seconds (1000ms)"},
        {3, "checkbox_rx_ebl", "RX EBL"},
        {4, "checkbox_rx_uni", "RX Unicast"},
        {5, "checkbox_rx_route", "RX Route"},
        {6, "checkbox_tx_ebl", "TX EBL"},
        {7, "checkbox_tx_uni", "TX UNI"},
        {8, "checkbox_telemetry", "Telemetry"},
        {9, "checkbox_eui", "EUI"},
        {10, "checkbox_hex", "HEX dump"},
        {11, "checkbox_serial_port", "Serial port"},
        {12, "checkbox_router", "Router"},
        {13, "checkbox_p24_bootloader", "P24 Bootload"},
        {14, "checkbox_p24_bootload_sec", "P24 Bootload sec"},
    };
    auto* box = new QGroupBox(QStringLiteral(" Debug Options"), this);
    auto* g = new QGridLayout(box);
    int i = 0;
    for (const auto& b : kBoxes) {
        QCheckBox* c = check(box, b.name, b.caption);
        // clicked is sent for user action but not for setChecked, so setting a box from code would
        // not run the switch. The code is copied into the handler, which outlives the loop
        // variable.
        connect(c, &QCheckBox::clicked, this, [this, code = b.code](bool on) {
            run_([=](RadioRemoteTools& t) { t.otaDebugSwitch(code, on); });
        });
        g->addWidget(c, i / 8, i % 8);
        ++i;
    }
    // These boxes have no handler and no object name. i goes on from the 13 boxes above, so they
    // take the last three places of row 1.
    for (const char* rfu : {"RFU", "RFU", "RFU3"}) {
        g->addWidget(new QCheckBox(QString::fromUtf8(rfu), box), i / 8, i % 8);
        ++i;
    }
    return box;
}

// The position in the list has to equal the position in keys_, since keyText uses one to index the
// other; both are therefore replaced together. Clearing first lets the method be called again with
// other keys. An empty vector leaves nothing selected.
void RemoteSettingsPage::setKeys(const std::vector<std::string>& keys) {
    keys_ = keys;
    keyCombo_->clear();
    // The key is appended after formatting, so a percent sign in it is not taken as a format code.
    // The first entry reads "[0] " and then the key.
    for (std::size_t n = 0; n < keys.size(); ++n)
        keyCombo_->addItem(QString::asprintf("[%zu] ", n) + q(keys[n]));
    keyCombo_->setCurrentIndex(keys.empty() ? -1 : 0);
}

bool RemoteSettingsPage::sound() const {
    return soundBox_->isChecked();
}

// ---- Router tools ----------------------------------------------------------------------------

RouterToolsGroup::RouterToolsGroup(ToolsRunner run, QWidget* parent)
    : QWidget(parent), run_(std::move(run)) {
    // Two boxes stand one above the other, with the dashboard label below them. Only the first is
    // kept in a member, because its title changes at run time.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    group_ = new QGroupBox(QStringLiteral("Router"), this);
    group_->setObjectName(QStringLiteral("GroupBox_router"));
    auto* g = new QGridLayout(group_);
    const auto act = [this](auto f) { return [this, f] { run_(f); }; };
    mac_ = edit(group_, "repeater_mac_edit", "");
    // textEdited is sent for typing but not for setText, so showRouter does not report back to the
    // console. The callback runs on each edit, with the value of the text so far: typing "1A"
    // reports 1 and then 26, and text that is no hex number reports 0.
    connect(mac_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onRouter)
            onRouter(hexEui(text));
    });
    on_ = check(group_, "ebl_router_on", "ON");
    // clicked, not toggled, for the same reason: showRouter can set the box without calling
    // onRouterOn.
    connect(on_, &QCheckBox::clicked, this, [this](bool on) {
        if (onRouterOn)
            onRouterOn(on);
    });
    // A missing picker and a picker that returns 0 are treated alike: the router in use stays as
    // it is.
    g->addWidget(button(group_, "ebl_repeater_set", "Set Router",
                        [this] {
                            const uint64_t eui = picker_ ? picker_() : 0;
                            if (eui == 0)
                                return;
                            if (onRouter)
                                onRouter(eui);
                        }),
                 0, 0);
    g->addWidget(mac_, 0, 1, 1, 2);
    g->addWidget(on_, 0, 3);
    const std::vector<QWidget*> buttons = {
        button(group_, "router_ping_button", "PROXY PING",
               act([](RadioRemoteTools& t) { t.proxyPing(); })),
        button(group_, "proxy_query_button", "PROXY QUERY",
               act([](RadioRemoteTools& t) { t.proxyQuery(); })),
        button(group_, "router_reset_button", "RESET",
               act([](RadioRemoteTools& t) { t.routerReset(); })),
        button(group_, "version_button", "VERSION",
               act([](RadioRemoteTools& t) { t.routerVersion(); })),
        button(group_, "eui_swap", "SWAP", act([](RadioRemoteTools& t) { t.swapAddresses(); })),
        button(group_, "router_debug_button", "DEBUG",
               act([](RadioRemoteTools& t) { t.routerDebug(); })),
        button(group_, "router_report_button", "REPORT",
               act([](RadioRemoteTools& t) { t.routerReport(); })),
        button(group_, "target_report_button", "REPORT",
               act([](RadioRemoteTools& t) { t.targetReport(); })),
    };
    // Row 0 holds the router's address and its box, so the buttons start at row 1, four to a row.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        g->addWidget(buttons[i], 1 + int(i / 4), int(i % 4));
    v->addWidget(group_);

    auto* tools2 = new QGroupBox(QStringLiteral("EBL TOOLS"), this);
    auto* h = new QHBoxLayout(tools2);
    h->addWidget(
        button(tools2, "ebl_old", "Bootload", act([](RadioRemoteTools& t) { t.bootloadOld(); })));
    h->addWidget(button(tools2, "Button6", "BL-1", act([](RadioRemoteTools& t) { t.bl1(); })));
    h->addWidget(button(tools2, "Button8", "BL-2", act([](RadioRemoteTools& t) { t.bl2(); })));
    h->addWidget(button(tools2, "Button9", "TEST", act([](RadioRemoteTools& t) { t.test(); })));
    // This button and the next share a caption; object name and action tell them apart. Button7
    // runs autoUp, Button10 runs autoDown.
    h->addWidget(button(tools2, "Button7", "AUTO", act([](RadioRemoteTools& t) { t.autoUp(); })));
    h->addWidget(
        button(tools2, "Button10", "AUTO", act([](RadioRemoteTools& t) { t.autoDown(); })));
    v->addWidget(tools2);
    dash_ = label(this, "ebl_dash1", "");
    // Hidden so that no empty line shows before the tools send a dashboard text.
    dash_->setVisible(false);
    v->addWidget(dash_);
}

// Only shows the state and calls neither callback, so the console can pass its own values without
// getting them back. An address of 0 empties the field instead of showing zeros.
void RouterToolsGroup::showRouter(uint64_t eui, bool on) {
    mac_->setText(eui ? q(euiHex(eui)) : QString());
    on_->setChecked(on);
}

// ---- Page "OTA Clone Tools" --------------------------------------------------------------------

CloneToolsPage::CloneToolsPage(CloneRunner run, QWidget* parent)
    : QWidget(parent), run_(std::move(run)) {
    setObjectName(QStringLiteral("clone_controls"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* g = new QGridLayout;
    mac_ = edit(this, "clone_mac_edit", "");
    serial_ = label(this, "clone_serial", "");
    // Each edit updates the number beside the field and reports the address. The number is the low
    // 32 bits of the address in decimal: typing 100000010 (hex) shows 16. Text that is no hex
    // number shows 0 and reports 0.
    connect(mac_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const uint64_t eui = hexEui(text);
        serial_->setText(QString::number(static_cast<uint32_t>(eui)));
        if (onTarget)
            onTarget(eui);
    });
    g->addWidget(button(this, "clone_set_button", "Set Target",
                        [this] {
                            const uint64_t eui = picker_ ? picker_() : 0;
                            if (eui == 0)
                                return;
                            // Setting the text by code sends no textEdited, so the handler above
                            // does not run and onTarget has to be called here.
                            showTarget(eui);
                            if (onTarget)
                                onTarget(eui);
                        }),
                 0, 0);
    g->addWidget(mac_, 0, 1, 1, 2);
    g->addWidget(serial_, 0, 3);

    // These fields are not members: the handlers below hold their pointers. That works because the
    // page is both the parent of the fields and the context of the connections.
    auto* addr = edit(this, "clone_hex_addr", "1420 ");
    auto* size = edit(this, "clone_read_size_edit", "32");
    auto* blockMode = check(this, "clone_block_mode", "Block mode");
    auto* stepAddr = edit(this, "clone_step_edit", "1440 ");
    g->addWidget(button(this, "clone_hex_read", "Read",
                        [this, addr, size, blockMode] {
                            const std::string a = addr->text().toStdString();
                            const std::string n = size->text().toStdString();
                            const bool block = blockMode->isChecked();
                            run_([&](CloneTools& c) { c.read(a, n, block); });
                        }),
                 1, 0);
    g->addWidget(addr, 1, 1);
    g->addWidget(size, 1, 2);
    g->addWidget(blockMode, 1, 3);
    // Runs one step and puts the address it returns into the address field, so the next press goes
    // on from there. The step field is only read.
    g->addWidget(button(this, "clone_step", "Step",
                        [this, addr, stepAddr, size, blockMode] {
                            const std::string a = addr->text().toStdString();
                            const std::string st = stepAddr->text().toStdString();
                            const std::string n = size->text().toStdString();
                            const bool block = blockMode->isChecked();
                            // Filled by the action through a reference and read right after run_.
                            // It stays empty when the action is not run or returns nothing, and
                            // the address field then keeps its text.
                            std::string next;
                            run_([&](CloneTools& c) { next = c.step(a, st, n, block); });
                            if (!next.empty())
                                addr->setText(q(next));
                        }),
                 2, 0);
    g->addWidget(stepAddr, 2, 1);
    // The paths for the two file buttons are fetched inside the handlers, so a click uses the path
    // valid at that moment and not the one from when the page was built.
    const std::vector<QWidget*> buttons = {
        button(this, "clone_download", "Download 128k",
               [this] { run_([](CloneTools& c) { c.download(); }); }),
        button(this, "ebl_print_hdr", "EBL print header",
               [this] { run_([](CloneTools& c) { c.printHeader(); }); }),
        button(this, "clone_bootload_new", "Bootload New",
               [this] { run_([](CloneTools& c) { c.bootloadNew(); }); }),
        button(this, "clone_ebl_start", "Start - OTA Clone EBL", [] {}),
        button(this, "clone_ebl_stop", "Stop - OTA Clone EBL",
               [this] { run_([](CloneTools& c) { c.cloneStop(); }); }),
        button(this, "clone_auto_button", "Auto Start", [] {}),
        button(this, "ebl_read", "Read X-IDE EBL",
               [this] { run_([](CloneTools& c) { c.readEblFile(options().otaFirmwarePath); }); }),
        button(
            this, "Button_read_dow", "Read Flash File",
            [this] { run_([](CloneTools& c) { c.readFlashFile(FlashDownload::binaryPath()); }); }),
        button(this, "Button_print_em250_flash", "Print Flash Mem",
               [this] { run_([](CloneTools& c) { c.printFlashMem(); }); }),
        button(this, "Button_calc_blocks", "EBL calc blocks",
               [this] { run_([](CloneTools& c) { c.calcEblBlocks(); }); }),
        button(this, "clone_memo_clear", "Clear",
               [this] {
                   if (onClear)
                       onClear();
               }),
    };
    // Rows 0 to 2 are taken by the target, read and step controls; the 11 buttons follow from row
    // 3, four to a row.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        g->addWidget(buttons[i], 3 + int(i / 4), int(i % 4));
    v->addLayout(g);

    // The order here is the order on screen; the code goes to eblDebugSwitch. The two differ:
    // "Ack-Show" with code 4 comes before "Seconds" with code 3.
    static constexpr struct {
        int code;
        const char* name;
        const char* caption;
    } kBoxes[] = {
        {1, "ota_ebl_set_debug", "N/C"},    {2, "ota_ebl_set_hex", "Hex-Dump"},
        {4, "ota_ebl_set_ack", "Ack-Show"}, {3, "ota_ebl_set_sec", "Seconds"},
        {5, "ota_ebl_set_start", "Start"},  {6, "ota_ebl_set_wait", "Wait-Target"},
    };
    auto* h = new QHBoxLayout;
    for (const auto& b : kBoxes) {
        QCheckBox* box = check(this, b.name, b.caption);
        connect(box, &QCheckBox::clicked, this, [this, code = b.code](bool on) {
            run_([=](CloneTools& c) { c.eblDebugSwitch(code, on); });
        });
        h->addWidget(box);
    }
    v->addLayout(h);
    dash_ = label(this, "clone_dash", "");
    dash_->setVisible(false);
    v->addWidget(dash_);
}

// Uses the same low 32 bits as the typing handler, so a picked and a typed address show the same
// number. An address of 0 gives an empty field and the number 0.
void CloneToolsPage::showTarget(uint64_t eui) {
    mac_->setText(eui ? q(euiHex(eui)) : QString());
    serial_->setText(QString::number(static_cast<uint32_t>(eui)));
}

// ---- In the console's window -------------------------------------------------------------

namespace {

// Owned by the window: the display lives as long as the pages it shows on.
class RemoteDisplayHolder : public QObject {
  public:
    // Takes over the display and ties its life to the parent, which deletes the holder as its
    // child. The display itself is no QObject and could not be a child of the window.
    RemoteDisplayHolder(QObject* parent, std::unique_ptr<RemoteToolsDisplay> display)
        : QObject(parent), display_(std::move(display)) {}
    RemoteToolsDisplay* display() const { return display_.get(); }

  private:
    std::unique_ptr<RemoteToolsDisplay> display_;
};

} // namespace

// The tools have to outlive the window: the runners and the destroyed handler keep references to
// them. Each tools area needs a layout before this call, because the pages are added to it without
// a test.
void attachRemotePages(TZNet_Console& window, RemoteToolsExtension& tools, EuiPicker picker,
                       const std::vector<std::string>& keys) {
    ZNetConsole& console = window.logic();
    const ToolsRunner run = [&tools](const std::function<void(RadioRemoteTools&)>& f) {
        tools.run(f);
    };
    const CloneRunner runClone = [&tools](const std::function<void(CloneTools&)>& f) {
        tools.runClone(f);
    };
    auto* settings = new RemoteSettingsPage(run, window.toolsArea(TZNet_Console::OtaSet));
    window.toolsArea(TZNet_Console::OtaSet)->layout()->addWidget(settings);
    settings->setKeys(keys);
    settings->onClear = [&window] { window.memo(RadioMemo::InvSet)->clear(); };

    auto* router = new RouterToolsGroup(run, window.toolsArea(TZNet_Console::OtaBoot));
    window.toolsArea(TZNet_Console::OtaBoot)->layout()->addWidget(router);
    router->setPicker(picker);
    router->onRouter = [&console](uint64_t eui) { console.setRouter(eui); };
    router->onRouterOn = [&console](bool on) { console.setRouterOn(on); };
    // Starts the controls with the values the console already holds; the callbacks set just before
    // are not triggered by this.
    router->showRouter(console.routerEui(), console.routerOn());

    auto* clone = new CloneToolsPage(runClone, window.toolsArea(TZNet_Console::Clone));
    window.toolsArea(TZNet_Console::Clone)->layout()->addWidget(clone);
    clone->setPicker(picker);
    clone->onTarget = [&console](uint64_t eui) { console.setCloneTarget(eui); };
    clone->onClear = [&window] { window.memo(RadioMemo::Clone)->clear(); };
    clone->showTarget(console.cloneEui());

    auto* rssi = window.findChild<QLabel*>(QStringLiteral("StaticText_rssi"));
    // Comes after the pages because the display keeps references to all three of them.
    auto* holder = new RemoteDisplayHolder(
        &window, std::make_unique<RemoteToolsDisplay>(*settings, *router, *clone, rssi,
                                                      RemoteToolsDisplay::LineSink{}));
    tools.setDisplay(holder->display());
    // By the time destroyed is sent, the holder's own members are gone and the display with them.
    // The handler therefore touches only the tools and clears their pointer, so that they do not
    // write to a deleted display.
    QObject::connect(holder, &QObject::destroyed, [&tools] { tools.setDisplay(nullptr); });
}

} // namespace vel::ui
