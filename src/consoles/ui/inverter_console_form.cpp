/*
 * Builds the engineering window for one inverter and passes what the user does to the
 * InverterConsole logic, which sends its output back through the view methods at the end. Widgets
 * are found by object name: the page builders assign the names, and setText(), setShown() and
 * similar calls look them up. Memos and sequence bars are instead kept in maps filled while the
 * pages are built. openFor() loads a record into the logic and the Name page, and the first show
 * copies the stored options into the upgrade settings and the boot page. The logic must outlive
 * the window, because the destructor still calls it.
 */
#include "consoles/ui/inverter_console_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>

#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "inverter/inverter_record.h"
#include "platform/paths.h"

namespace vel::ui {
namespace {

constexpr int kMemoLines = 5000;

// The length is passed explicitly because a string_view need not end in a zero byte.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// Country list in the order of its codes (country_codes).
const char* const kCountries[] = {"FACTORY-00", "UK-44",       "USA-01",   "FRANCE-33",
                                  "GERMANY-49", "HAWAII-1808", "INDIA-91", "ITALY-39",
                                  "SPAIN-34",   "GREECE-30",   "USA-1314"};

// Single reads of the report and settings pages: name, caption, VID.
using ReadTable = std::vector<std::tuple<const char*, const char*, char>>;
// The VID is the character's code, not the digit it shows: '3' goes out as 51. The first column
// becomes the button's object name. The same VID may stand in several tables, as '3' does in all
// three, but the names have to differ because they share one window.
const ReadTable kReportReads = {
    {"Button2", "FW", '0'},
    {"Button3", "INVERTER_ON_OFF", '1'},
    {"Button4", "COUNTRY_CODE", '3'},
    {"Button5", "INVERTER_APP_FIRMWARE", '6'},
    {"Button6", "TEMPERATURE_ALARM_HYTERESIS", '7'},
    {"Button7", "ACCUMULATED_ENERGY", '8'},
    {"Button8", "MONITOR_INTERNAL_VARIABLE", '9'},
    {"Button32", "CONFIG_DATA", 'P'},
    {"Button9", "READ_ALARM_STATE", 'a'},
    {"Button10", "STORED_ENGINEERING_MODE", 'e'},
    {"Button21", "GRID_FREQUENCY", 'f'},
    {"Button11", "STORED_GRID_STATE", 'g'},
    {"Button12", "DC_LINK_MIN_RAMP", 'i'},
    {"Button13", "POWER_UPPER_LIMIT", 'j'},
    {"Button14", "SLOW_CHANGE_RATE", 'k'},
    {"Button16", "MPPT_PERIOD", 'l'},
    {"Button17", "GRID_AVERAGING_SCALE", 'm'},
    {"Button18", "DC_LINK_MIN_FOR_CONNECTION", 'n'},
    {"Button15", "FAST_CHANGE_RATE", 'p'},
    {"Button19", "BUCK_CURRENT_SCALE", 'q'},
    {"Button20", "DC_INJECTION_THRESHOLD", 'r'},
};
const ReadTable kSettingsReads = {
    {"Button61", "RUN ON/OFF", '1'},
    {"but_VID_COUNTRY_CODE", "COUNTRY CODE", '3'},
    {"INVERTER_APP_FIRMWARE", "INVERTER FIRMWARE", '6'},
    {"VID_ACCUMULATED_ENERGY", "ACCUMULATED KWH", '8'},
    {"VID_READ_ALARM_STATE", "READ ALARM STATE", 'a'},
    {"VID_STORED_ENGINEERING_MODE", "ENGINEERING MODE", 'e'},
    {"GRID_FREQUENCY", "GRID FREQUENCY", 'f'},
    {"VID_STORED_GRID_STATE", "STORED GRID STATE", 'g'},
};
const ReadTable kConsoleReads = {
    {"Button48", "Run On/Off", '1'},        {"Button42", "COUNTRY CODE", '3'},
    {"Button44", "APP FIRMWARE", '6'},      {"Button45", "Lifetime KWH", '8'},
    {"Button40", "ENGINEERING MODE", 'e'},  {"Button47", "GRID FREQUENCY", 'f'},
    {"Button43", "STORED GRID STATE", 'g'},
};

// The tuning fields: VID, field, check box, caption.
struct TuningField {
    uint8_t vid;
    // Object names of the edit and of the check box. The code finds the edit again by this name
    // and uses the result without a null test, so the name here is the one place to change it.
    const char* field;
    const char* box;
    const char* caption;
};
// Nine entries fill rows 0 to 2 of the tuning grid, three to a row. A tenth would land in row 3,
// where buildTuningPage() puts the power limit, VID 'j', which is handled apart from this table.
const TuningField kTuning[] = {
    {'i', "dc_link_ramp_fld", "dc_link_ramp_chk", "DC-LINK-MIN-RAMP"},
    {'n', "dc_connect", "dc_connect_chk", "DC-LINK-MIN-CONNECT"},
    {'r', "DC_Inject_Thresh", "DC_Inject_Thresh_chk", "DC-INJECTION"},
    {'k', "Slow_Rate", "Slow_Rate_chk", "SLOW-CHANGE"},
    {'p', "Fast_Rate", "Fast_Rate_chk", "FAST-CHANGE"},
    {'m', "Grid_Scale", "Grid_Scale_chk", "AC-GRID-SCALE"},
    {'l', "MPPTPeriod", "MPPTPeriod_chk", "MPPT-PERIOD"},
    {'q', "BuckScale", "BuckScale_chk", "BUCK-CURRENT-SCALE"},
    {'7', "TempAlarm", "TempAlarm_chk", "TEMP-ALARM"},
};

} // namespace

// The pages are built before the logic gets its view, so the memos and named controls exist when
// output starts to arrive. The order of the tabs is part of the contract: activePage() reports the
// tab index, and the sequence bars are stored under 1, 2 and 3, the indexes of Geo, Tuning and
// Lifetime.
TInverterConsole::TInverterConsole(InverterConsole& logic, QWidget* parent)
    : QWidget(parent, Qt::Window), logic_(logic) {
    setObjectName(QStringLiteral("TInverterConsole"));
    setWindowTitle(QStringLiteral("Inverter Engineering Console"));
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(label("serial_text"));
    head->addStretch(1);
    head->addWidget(label("Text_rssi"));
    top->addLayout(head);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(buildNamePage(), QStringLiteral("Name"));
    PageControl1->addTab(buildGeoPage(), QStringLiteral("Geo"));
    PageControl1->addTab(buildTuningPage(), QStringLiteral("Tuning"));
    PageControl1->addTab(buildLifetimePage(), QStringLiteral("Lifetime"));
    PageControl1->addTab(buildBootPage(), QStringLiteral("P24 Boot Loader"));
    PageControl1->addTab(buildConsolePage(), QStringLiteral("P24 Console"));
    PageControl1->addTab(buildSettingsPage(), QStringLiteral("Settings"));
    top->addWidget(PageControl1);
    resize(900, 680);
    logic_.setView(*this);
    // Hidden until the logic asks for it through setShown().
    setShown("Text_rssi", false);
    otaProgress(false, 0, "0:0 ");
}

TInverterConsole::~TInverterConsole() {
    // The logic holds on to its view after this window is gone, so it is given one that ignores
    // output and reports itself as not visible. It is static because it has to live on after the
    // destructor returns.
    static struct : InverterConsoleView {
        void memoLine(ConsoleMemo, std::string_view) override {}
        void clearMemo(ConsoleMemo) override {}
        std::vector<std::string> memoLines(ConsoleMemo) override { return {}; }
        int activePage() const override { return 0; }
        bool visible() const override { return false; }
    } gone;
    logic_.setView(gone);
}

// Milliseconds of a clock that never runs backwards, so intervals survive a change of the system
// time. The value is no date and is good only for comparing with other readings of the same clock.
uint64_t TInverterConsole::now() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// ---- Control helpers -----------------------------------------------------------------

QPlainTextEdit* TInverterConsole::memo(const char* name) {
    auto* m = new QPlainTextEdit(this);
    m->setObjectName(QString::fromUtf8(name));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Trimming happens on append. It also means memoLines() and the copy and save buttons see at
    // most the newest 5000 lines.
    m->setMaximumBlockCount(kMemoLines);
    return m;
}

// Creates the button as a child of the window; adding it to a page's layout moves it there later.
// The connection is tied to this window and ends with it. The checked flag that clicked carries is
// dropped, so the handlers take no argument.
QPushButton* TInverterConsole::button(const char* name, const char* caption,
                                      std::function<void()> click) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    connect(b, &QPushButton::clicked, this, [click = std::move(click)] { click(); });
    return b;
}

QCheckBox* TInverterConsole::check(const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), this);
    c->setObjectName(QString::fromUtf8(name));
    return c;
}

QLabel* TInverterConsole::label(const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

QLineEdit* TInverterConsole::edit(const char* name, const char* text) {
    auto* e = new QLineEdit(QString::fromUtf8(text), this);
    e->setObjectName(QString::fromUtf8(name));
    return e;
}

// Lays the table out row by row. With four columns, the seventh entry (i = 6) goes to row 1,
// column 2. columns must not be zero.
QWidget* TInverterConsole::readButtons(const ReadTable& table, int columns) {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    int i = 0;
    for (const auto& [name, caption, vid] : table) {
        // The VID is copied into the handler under a new name, because a structured binding cannot
        // be captured directly before C++20.
        grid->addWidget(button(name, caption, [this, v = vid] { logic_.readVid(uint8_t(v)); }),
                        i / columns, i % columns);
        ++i;
    }
    return box;
}

// ---- Pages -----------------------------------------------------------------------------

QWidget* TInverterConsole::buildNamePage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Name"), page));
    row->addWidget(edit("InverterName"));
    row->addWidget(check("InverterHide", "Hide"));
    auto* telem = check("CheckBox_Telem", " Log Beta Telemetry 2018");
    // toggled also fires when openFor() changes the box, so loading a record passes its flag to
    // the logic too. Setting the state the box already has fires nothing.
    connect(telem, &QCheckBox::toggled, this, [this](bool on) { logic_.setTelemetryLog(on); });
    row->addWidget(telem);
    v->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button("Button53", "Save Changes", [this] {
        // Name and hide flag are read at the moment of the click, so edits that were not saved
        // never reach the logic.
        logic_.saveName(findChild<QLineEdit*>("InverterName")->text().toStdString(),
                        findChild<QCheckBox*>("InverterHide")->isChecked());
    }));
    buttons->addWidget(button("NameTabClose", "Close Window", [this] {
        memoLine(ConsoleMemo::Settings, "Name close ");
        // The window is only hidden. Its memos and fields keep their contents for the next show.
        hide();
    }));
    buttons->addStretch(1);
    v->addLayout(buttons);
    // Storing the pointer in memos_ is what connects the memo to memoLine(), clearMemo() and
    // memoLines(). The same pattern is used on the other pages.
    v->addWidget(memos_[ConsoleMemo::Name] = memo("Memo_Name"));
    return page;
}

QWidget* TInverterConsole::buildGeoPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* tabs = new QTabWidget(page);
    tabs->setObjectName(QStringLiteral("PageControlGeo"));

    auto* report = new QWidget(page);
    auto* rv = new QVBoxLayout(report);
    rv->addWidget(button("Button1", "Read Inverter", [this] { logic_.readInverter(); }));
    rv->addWidget(readButtons(kReportReads, 4));
    tabs->addTab(report, QStringLiteral("Report"));

    auto* geo = new QWidget(page);
    auto* g = new QGridLayout(geo);
    auto* country = new QComboBox(geo);
    country->setObjectName(QStringLiteral("Country"));
    for (const char* c : kCountries)
        country->addItem(QString::fromUtf8(c));
    auto* engineering = new QComboBox(geo);
    engineering->setObjectName(QStringLiteral("Engineering"));
    engineering->addItems({QStringLiteral("DISABLE-OFF"), QStringLiteral("ENABLED-ON")});
    g->addWidget(new QLabel(QStringLiteral("Country"), geo), 0, 0);
    g->addWidget(country, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Engineering mode"), geo), 1, 0);
    g->addWidget(engineering, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Power limit"), geo), 2, 0);
    g->addWidget(edit("power_limit_geo"), 2, 1);
    g->addWidget(button("Button38", "Auto Read", [this] { logic_.autoReadGeo(); }), 3, 0);
    g->addWidget(button("Button39", "Auto Write",
                        [this, country, engineering] {
                            // Both lists go out as positions, not as the codes in their captions:
                            // choosing UK-44 passes 1, not 44. Reordering the items would
                            // therefore change what is written.
                            logic_.autoWriteGeo(
                                country->currentIndex(), engineering->currentIndex(),
                                findChild<QLineEdit*>("power_limit_geo")->text().toStdString());
                        }),
                 3, 1);
    g->addWidget(button("geo_inverter_on", "INVERTER ON ", [this] { logic_.inverterOnOff(true); }),
                 4, 0);
    g->addWidget(
        button("geo_inverter_off", "INVERTER OFF", [this] { logic_.inverterOnOff(false); }), 4, 1);
    g->addWidget(button("Button36", "Log Clear", [this] { clearMemo(ConsoleMemo::Geo); }), 5, 0);
    auto* bar = new QProgressBar(geo);
    bar->setObjectName(QStringLiteral("ProgressBar_GEO"));
    bar->hide();
    // The key is the index of the Geo tab in PageControl1, which setSequenceProgress() receives as
    // page.
    sequenceBars_[1] = bar;
    g->addWidget(bar, 5, 1);
    tabs->addTab(geo, QStringLiteral("Geo"));
    for (const char* empty : {"Engine1", "Engine2", "Lifetime", "EM250", "Diagnostics"})
        tabs->addTab(new QWidget(page), QString::fromUtf8(empty));
    // Report is tab 0 and Geo is tab 1, so the page opens on the settings and not on the single
    // reads.
    tabs->setCurrentIndex(1);
    v->addWidget(tabs);
    v->addWidget(memos_[ConsoleMemo::Geo] = memo("Memo_GEO"));
    return page;
}

QWidget* TInverterConsole::buildTuningPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    int r = 0;
    for (const auto& t : kTuning) {
        auto* box = check(t.box, t.caption);
        // Set before the signal is connected, so that the logic's own state is not sent straight
        // back to it.
        box->setChecked(logic_.tuningChecked(t.vid));
        connect(box, &QCheckBox::toggled, this,
                [this, vid = t.vid](bool on) { logic_.setTuningChecked(vid, on); });
        // Each entry takes two columns, box and edit. For r = 4 that is row 1, with the box in
        // column 2 and the edit in column 3.
        grid->addWidget(box, r / 3, (r % 3) * 2);
        grid->addWidget(edit(t.field), r / 3, (r % 3) * 2 + 1);
        ++r;
    }
    auto* power = check("power_chk", "POWER-UPPER-LIMIT");
    power->setChecked(logic_.tuningChecked('j'));
    connect(power, &QCheckBox::toggled, this,
            [this](bool on) { logic_.setTuningChecked('j', on); });
    grid->addWidget(power, 3, 0);
    grid->addWidget(edit("power_limit_tune"), 3, 1);
    v->addLayout(grid);

    auto* models = new QComboBox(page);
    models->setObjectName(QStringLiteral("TuneDefaults"));
    models->addItems({QStringLiteral("300W 60 CELL"), QStringLiteral("300W 72 CELL"),
                      QStringLiteral("250W 60 CELL")});
    models->setCurrentIndex(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(
        button("Button_tune_read", "Auto Read", [this] { logic_.autoReadTuning(); }));
    buttons->addWidget(button("Button_tune_write", "Auto Write", [this] {
        std::vector<std::pair<uint8_t, std::string>> fields;
        // The fields go out whether or not their boxes are ticked, and an empty one goes as an
        // empty string. The ticks are not part of the list, since the logic already has them from
        // setTuningChecked().
        for (const auto& t : kTuning)
            fields.emplace_back(t.vid,
                                findChild<QLineEdit*>(t.field)->text().trimmed().toStdString());
        // The power limit is not in kTuning, so it is added by hand as the tenth pair.
        fields.emplace_back(
            'j', findChild<QLineEdit*>("power_limit_tune")->text().trimmed().toStdString());
        logic_.autoWriteTuning(fields);
    }));
    buttons->addWidget(button("tune_clear", "Clear Fields", [this] {
        for (const auto& t : kTuning)
            findChild<QLineEdit*>(t.field)->clear();
    }));
    buttons->addWidget(models);
    // The logic receives the position in the list, 0 to 2, so the order of the model names
    // matters. The list starts at 1, the 72 cell model.
    buttons->addWidget(button("tune_defaults", "Tuning Defaults",
                              [this, models] { logic_.tuningDefaults(models->currentIndex()); }));
    buttons->addWidget(button("tune_start", "START", [this] { logic_.runStartStop(true); }));
    buttons->addWidget(button("tune_stop", "STOP", [this] { logic_.runStartStop(false); }));
    buttons->addWidget(
        button("Button_tune_memo_clear", "Log Clear", [this] { clearMemo(ConsoleMemo::Tuning); }));
    v->addLayout(buttons);
    auto* bar = new QProgressBar(page);
    bar->setObjectName(QStringLiteral("ProgressBar_Tuning"));
    bar->hide();
    sequenceBars_[2] = bar;
    v->addWidget(bar);
    v->addWidget(memos_[ConsoleMemo::Tuning] = memo("Memo_Tuning"));
    return page;
}

QWidget* TInverterConsole::buildLifetimePage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Accumulated energy"), page));
    row->addWidget(edit("AccumEnergy"));
    row->addWidget(button("Button50", "Read All", [this] { logic_.autoReadLifetime(); }));
    row->addWidget(button("Button51", "Reset to Zero", [this] {
        // Two questions in a row guard the reset. Any answer other than Yes, to either of them,
        // returns before the logic is called.
        if (QMessageBox::question(this, QStringLiteral("          Warning"),
                                  QStringLiteral("Reset Accumulated energy to zero?")) !=
            QMessageBox::Yes)
            return;
        if (QMessageBox::question(
                this, QStringLiteral("          Confirm"),
                QStringLiteral("Are you SURE you want to Reset Accumulated energy to zero")) !=
            QMessageBox::Yes)
            return;
        logic_.resetLifetime();
    }));
    row->addWidget(button("Button52", "Clear Log", [this] { clearMemo(ConsoleMemo::Lifetime); }));
    v->addLayout(row);
    auto* bar = new QProgressBar(page);
    bar->setObjectName(QStringLiteral("ProgressBar_Lifetime"));
    bar->hide();
    sequenceBars_[3] = bar;
    v->addWidget(bar);
    v->addWidget(memos_[ConsoleMemo::Lifetime] = memo("Memo_Lifetime"));
    return page;
}

QWidget* TInverterConsole::buildBootPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    // A reference into the logic. The switches below keep pointers to its settings, so the upgrade
    // object must stay in place for as long as this window can be clicked.
    auto& ota = logic_.upgrade();
    // Shared by the normal start button and the one in the Debug box, so the two behave alike. The
    // time is taken when the button is clicked, not when the page is built.
    const auto start = [this] { logic_.upgrade().startBootloader(now()); };

    auto* fw = new QHBoxLayout;
    fw->addWidget(
        button("pic24_ota_firmware_Button", "Set PIC24 Firmware", [this] { chooseFirmware(); }));
    fw->addWidget(label("text_pic24_firmware"), 1);
    v->addLayout(fw);

    auto* grid = new QGridLayout;
    grid->addWidget(button("Button_p24_ota_mode_start", "Start PIC24 Bootload", start), 0, 0);
    grid->addWidget(button("Button_p24_ota_mode_stop", "Stop PIC24 Bootload",
                           [this] { logic_.upgrade().stopBootloader(now()); }),
                    0, 1);
    grid->addWidget(button("Button_ota_erase_p24", "Erase PIC24 Flash",
                           [this] { logic_.upgrade().erase(now()); }),
                    0, 2);
    grid->addWidget(button("Button_ota_transfer_start", "Start OTA Transfer",
                           [this] { logic_.upgrade().startTransfer(now()); }),
                    1, 0);
    grid->addWidget(button("Button_ota_transfer_stop", "Stop OTA Transfer",
                           [this] { logic_.upgrade().stopTransfer(now()); }),
                    1, 1);
    grid->addWidget(button("Button_pic24_ota_reset", "PIC24 Reset ",
                           [this] {
                               memoLine(ConsoleMemo::Pic24, "Bootload Console P24  ESET");
                               logic_.frameButton({"", 68, 0, 0, 0, true, ""});
                           }),
                    1, 2);
    grid->addWidget(button("button_em250_reset2", "EM250 Reset ",
                           [this] {
                               logic_.frameButton({"", 36, 0, 0, 0, true, ""});
                           }),
                    2, 0);
    grid->addWidget(
        button("Button_p24_clear", "Clear Screen", [this] { clearMemo(ConsoleMemo::Pic24); }), 2,
        1);
    v->addLayout(grid);

    // Switches of the page, also configuration values.
    struct Box {
        const char* name;
        const char* caption;
        bool* setting;
    };
    // The names are used three times: here as object names, in the handler to choose the option to
    // store, and in loadFirstTime() to set the boxes. A renamed switch has to be changed in all
    // three places.
    const Box boxes[] = {
        {"pic24_auto_erase", "Auto Erase ", &ota.settings.autoErase},
        {"pic24_auto_transfer", "Auto Transfer ", &ota.settings.autoTransfer},
        {"pic24_turbo1", "Turbo mode 1", &ota.settings.turbo1},
        {"pic24_unicast", "Unicast", &ota.settings.unicast},
        {"pic24_log_hex", "Log Hex File", &ota.settings.logHex},
        {"pic24_log_details", "Log Details", &ota.settings.logDetails},
        {"pic24_stop99", "Stop at 99%", &ota.settings.stopAt99},
    };
    auto* switches = new QHBoxLayout;
    for (const Box& b : boxes) {
        auto* c = check(b.name, b.caption);
        // clicked fires for the user alone, not for setChecked(). loadFirstTime() can therefore
        // set the boxes without writing options or adding log lines. The entry is captured by
        // value because the array ends with this function, while the setting it points to lives on
        // in the logic.
        connect(c, &QCheckBox::clicked, this, [this, b](bool on) {
            *b.setting = on;
            // A std::string makes the comparisons below go by content; comparing the bare pointers
            // would compare addresses.
            const std::string name = b.name;
            auto& o = options();
            if (name == "pic24_auto_erase") {
                o.pic24AutoErase = on;
                memoLine(ConsoleMemo::Pic24, strf("Auto Erase=%d", on ? 1 : 0));
            } else if (name == "pic24_auto_transfer") {
                o.pic24AutoStartTransfer = on;
                memoLine(ConsoleMemo::Pic24, strf("Auto Transfer=%d", on ? 1 : 0));
            } else if (name == "pic24_turbo1") {
                o.turbo = on;
                memoLine(ConsoleMemo::Pic24,
                         on ? "OTA Turbo mode 1Enabled" : "OTA Turbo mode 1 Disabled");
            } else if (name == "pic24_unicast") {
                o.pic24Unicast = on;
            } else if (name == "pic24_log_hex") {
                o.pic24LogHex2 = on;
            } else if (name == "pic24_log_details") {
                // This switch has no stored option. It changes the live setting and is turned off
                // again by loadFirstTime().
                memoLine(ConsoleMemo::Pic24, strf("OTA Details=%d", on ? 1 : 0));
            } else if (name == "pic24_stop99") {
                o.pic24DebugStop = on;
                memoLine(ConsoleMemo::Pic24, strf("debug_stop=%d", on ? 1 : 0));
            }
        });
        switches->addWidget(c);
    }
    auto* turbo2 = check("pic24_turbo2", "Turbo mode 2");
    turbo2->setChecked(true);
    connect(turbo2, &QCheckBox::clicked, this, [this](bool on) {
        memoLine(ConsoleMemo::Pic24, on ? "OTA Turbo mode 2 Enabled" : "OTA Turbo mode 2 Disabled");
    });
    switches->addWidget(turbo2);
    v->addLayout(switches);

    auto* debug = new QGroupBox(QStringLiteral("Debug"), page);
    auto* d = new QGridLayout(debug);
    d->addWidget(button("Button58", "Start Bootload", start), 0, 0);
    d->addWidget(button("P24_Send_Test_Packet", "OTA Step Next",
                        [this] { logic_.upgrade().debugStep(1, now()); }),
                 0, 1);
    d->addWidget(button("Button_step_last1", "OTA Step Last",
                        [this] { logic_.upgrade().debugStep(0, now()); }),
                 0, 2);
    d->addWidget(button("Button_step_m5", "OTA Step (-4)",
                        [this] { logic_.upgrade().debugStep(-4, now()); }),
                 0, 3);
    d->addWidget(
        button("Button_debug_finish", "Finish/Verify", [this] { logic_.upgrade().finish(now()); }),
        1, 0);
    // Inverts the state held by the logic and keeps no copy here, so the button cannot drift from
    // it if the state is changed elsewhere.
    d->addWidget(button("Button_p24_debug", "Debug OFF",
                        [this] { logic_.setConsoleDebug(!logic_.consoleDebug()); }),
                 1, 1);
    d->addWidget(button("debug_bootloader1_toggle", "Debug Bootload-1",
                        [this] {
                            memoLine(ConsoleMemo::Pic24, "Debug Bootload-1");
                            logic_.frameButton({"", 66, 16, 0, 0, true, ""});
                        }),
                 1, 2);
    d->addWidget(button("debug_bootloader2", "Debug Bootload-2",
                        [this] {
                            memoLine(ConsoleMemo::Pic24, "Debug Bootload-2");
                            logic_.frameButton({"", 66, 17, 0, 0, true, ""});
                        }),
                 1, 3);
    auto* em250 = check("p24_bl_debug", "Debug EM250");
    connect(em250, &QCheckBox::clicked, this, [this](bool on) {
        memoLine(ConsoleMemo::Pic24, strf("OTA Bootload debug=%d", on ? 1 : 0));
        // The new state travels in both parameters: 1 and 1 when ticked, 0 and 0 when cleared. The
        // Debug Seconds box does the same.
        logic_.frameButton({"", 22, 13, uint16_t(on), uint16_t(on), true, ""});
    });
    d->addWidget(em250, 2, 0);
    auto* secs = check("debug_BL_sec", "Debug Seconds");
    connect(secs, &QCheckBox::clicked, this, [this](bool on) {
        memoLine(ConsoleMemo::Pic24, strf("Debug Bootload Seconds=%d", on ? 1 : 0));
        logic_.frameButton({"", 22, 14, uint16_t(on), uint16_t(on), true, ""});
    });
    d->addWidget(secs, 2, 1);
    d->addWidget(button("Button_p24_ota_debug", "OTA EM250 Debug",
                        [this] {
                            logic_.frameButton({"", 22, 2, 0, 0, true, ""});
                        }),
                 2, 2);
    auto* continuous = check("p24_continuous_checkBox", "Continuous.......");
    connect(continuous, &QCheckBox::toggled, this,
            [this](bool on) { logic_.upgrade().settings.continuous = on; });
    d->addWidget(continuous, 3, 0);
    auto* delay = edit("p24_continuous_delay", "10");
    // Runs on each change of the text, so half-typed values are passed on too. Replacing 10 by 25
    // key by key can pass 1, 0, 2 and then 25, since text that is not a number, or is empty,
    // converts to 0.
    connect(delay, &QLineEdit::textChanged, this,
            [this](const QString& t) { logic_.upgrade().settings.continuousDelay = t.toInt(); });
    d->addWidget(delay, 3, 1);
    v->addWidget(debug);

    auto* router = new QGroupBox(QStringLiteral("Router: Disabled"), page);
    router->setObjectName(QStringLiteral("router_group"));
    auto* rl = new QHBoxLayout(router);
    rl->addWidget(button("button_set_mac", "Set MAC", [this] {
        // The picker is optional, and an EUI of 0 means that nothing was chosen. In both cases the
        // target stays as it is.
        if (picker_)
            if (const uint64_t eui = picker_())
                logic_.setTargetMac(eui);
    }));
    rl->addWidget(button("button_set_router", "Set Router", [this] {
        if (!picker_)
            return;
        if (const uint64_t eui = picker_()) {
            // The ON box is created further down, but it is looked up at the time of the click,
            // when it exists. The new router keeps the on or off state shown there.
            logic_.setRouter(eui, findChild<QCheckBox*>("router_on")->isChecked());
            memoLine(ConsoleMemo::Pic24,
                     strf("Router SN %u  MAC 0x", unsigned(uint32_t(eui))) + euiHex(eui));
        }
    }));
    auto* on = check("router_on", "ON");
    // Switching on or off keeps the router address and changes only the flag. toggled also reacts
    // when code sets the box, as loadFirstTime() does.
    connect(on, &QCheckBox::toggled, this,
            [this](bool o) { logic_.setRouter(logic_.routerEui(), o); });
    rl->addWidget(on);
    rl->addWidget(button("router_ping", "Ping Router", [this] { logic_.pingRouter(); }));
    rl->addWidget(button("router_reset", "Reset", [this] { logic_.resetRouter(); }));
    rl->addWidget(
        button("router_ping_target", "Ping Target", [this] { logic_.routerPingTarget(); }));
    v->addWidget(router);

    auto* status = new QHBoxLayout;
    auto* bar = new QProgressBar(page);
    // otaProgress() finds the bar and the status label by these names and skips whichever it does
    // not find.
    bar->setObjectName(QStringLiteral("pic24_ota_ProgressBar"));
    status->addWidget(bar, 1);
    status->addWidget(label("p24_bootload_status", "0:0 "));
    status->addWidget(label("p24_bootload_telem"));
    v->addLayout(status);
    v->addWidget(memos_[ConsoleMemo::Pic24] = memo("Memo_pic24"), 1);
    return page;
}

QWidget* TInverterConsole::buildConsolePage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* cli = new QHBoxLayout;
    auto* line = edit("Edit_P24_CLI");
    auto* unicast = check("cmd_unicast", "Unicast");
    unicast->setChecked(options().cmdUnicast != 0);
    // The text is passed on before the line is cleared. The unicast choice is read for each
    // command, so it can be changed between two of them.
    connect(line, &QLineEdit::returnPressed, this, [this, line, unicast] {
        logic_.sendCli(line->text().toStdString(), unicast->isChecked());
        line->clear();
    });
    // textEdited reports typing only. The setText() below, and the clear() after a command, do not
    // set it off again, as textChanged would.
    connect(line, &QLineEdit::textEdited, this, [this, line](const QString& t) {
        // '(' or '&' in an empty line brings the last command back.
        if ((t == QLatin1String("(") || t == QLatin1String("&")) && !logic_.lastCli().empty())
            line->setText(q(logic_.lastCli()));
    });
    cli->addWidget(line, 1);
    cli->addWidget(unicast);
    cli->addWidget(button("Button59", "Start - Pic24 Bootloader",
                          [this] { logic_.upgrade().startBootloader(now()); }));
    v->addLayout(cli);

    auto* dash = new QGridLayout;
    // The names are the addresses by which setText() fills these labels. They are laid out two to
    // a row: dash_pwm_text, at index 5, stands in row 2, column 1.
    const char* dashboards[] = {"p24_dash1",          "p24_dash2",       "p24_dash3",
                                "p24_dash_label_dcl", "buck_pwm_text2",  "dash_pwm_text",
                                "mppt_pvdc_run",      "mppt_pvdc_start", "Label_auto_ramp",
                                "mppt_ramp_info"};
    int i = 0;
    for (const char* name : dashboards) {
        dash->addWidget(label(name), i / 2, i % 2);
        ++i;
    }
    v->addLayout(dash);

    auto* tools = new QTabWidget(page);
    tools->setObjectName(QStringLiteral("PageControlP24"));
    auto* toolPage = new QWidget(page);
    auto* tg = new QGridLayout(toolPage);
    int n = 0;
    tg->addWidget(button("Button46", "INVERTER ON", [this] { logic_.runStartStop(true); }), 0, 0);
    tg->addWidget(button("Button49", "INVERTER OFF", [this] { logic_.runStartStop(false); }), 0, 1);
    // The ON and OFF buttons hold places 0 and 1, so the generated ones start at 2. Six fit in a
    // row: number 7 goes to row 1, column 1.
    n = 2;
    for (const auto& b : consoleFrameButtons()) {
        // The handler keeps a reference to the table entry, not a copy, so the table has to live
        // at least as long as the window. The same holds for the call buttons below.
        auto* w = button("", b.caption, [this, &b] { logic_.frameButton(b); });
        // The number in the name is the grid position and runs on into the rpc_ names. An added
        // frame button therefore renames the buttons after it, including the rpc_ ones.
        w->setObjectName(QStringLiteral("frame_%1").arg(n));
        tg->addWidget(w, n / 6, n % 6);
        ++n;
    }
    for (const auto& b : consoleCallButtons()) {
        auto* w = button("", b.caption, [this, &b] { logic_.callButton(b); });
        w->setObjectName(QStringLiteral("rpc_%1").arg(n));
        tg->addWidget(w, n / 6, n % 6);
        ++n;
    }
    tools->addTab(toolPage, QStringLiteral("Tools"));
    tools->addTab(readButtons(kConsoleReads, 4), QStringLiteral("Settings"));

    auto* flash = new QWidget(page);
    auto* fg = new QGridLayout(flash);
    auto* addr = edit("p24_flash_addr_edit", "1000");
    auto* bid = edit("p24_flash_bid", "1");
    // The field is read as hexadecimal and cut to 16 bits: "1000" is 4096. Text that is not a
    // hexadecimal number gives 0.
    const auto address = [addr] { return addr->text().toUInt(nullptr, 16) & 0xFFFF; };
    // Writes the address back in upper case hexadecimal without a prefix, the form that address()
    // reads, and logs it. dec adds the decimal value: 0x1020 is logged with Dec:4128.
    const auto showAddr = [this, addr](unsigned a, bool dec) {
        addr->setText(QString::number(a, 16).toUpper());
        memoLine(ConsoleMemo::P24cout, dec ? strf("Addr=0x%X Dec:%u", a, a) : strf("Addr=0x%X", a));
    };
    connect(addr, &QLineEdit::returnPressed, this,
            [this, address] { memoLine(ConsoleMemo::P24cout, strf("Addr=0x%X", address())); });
    fg->addWidget(addr, 0, 0);
    fg->addWidget(button("p24_flash_read", "Read ",
                         [this, address] { logic_.upgrade().readMemory(address()); }),
                  0, 1);
    fg->addWidget(button("p24_flash_step_up", "Next",
                         [this, address, showAddr] {
                             // A step is 32 addresses, so 1000 becomes 1020. The field is updated
                             // first, and the read then takes its address from the field.
                             showAddr(address() + 32, true);
                             logic_.upgrade().readMemory((address()) & 0xFFFF);
                         }),
                  0, 2);
    fg->addWidget(button("p24_flash_step_dn", "Prev",
                         [this, address, showAddr] {
                             // The mask keeps the step within 16 bits: one step down from 0 gives
                             // FFE0 and not a huge unsigned number.
                             showAddr((address() - 32) & 0xFFFF, true);
                             logic_.upgrade().readMemory(address());
                         }),
                  0, 3);
    fg->addWidget(button("p24_flash_set_beg", "Set Beg",
                         [this, showAddr] {
                             showAddr(0x1000, true);
                             logic_.upgrade().readMemory(0x1000);
                         }),
                  0, 4);
    fg->addWidget(button("p24_flash_step_end", "Set End",
                         [this, showAddr] {
                             showAddr(0xA400, false);
                             logic_.upgrade().readMemory(0xA400);
                         }),
                  0, 5);
    fg->addWidget(
        button("Button72", "FLASH INFO PRINT", [this] { logic_.upgrade().flashInfo(false); }), 1,
        0);
    fg->addWidget(button("Button73_FLASH_SCAN", "FLASH INFO SCAN",
                         [this] { logic_.upgrade().flashInfo(true); }),
                  1, 1);
    // Block numbers start at 1 here. An empty field, a zero or text that is not a number counts as
    // block 1.
    const auto block = [bid] { return std::max(1u, bid->text().toUInt()); };
    fg->addWidget(bid, 2, 0);
    fg->addWidget(button("Button_block_read", "Read ",
                         [this, block] { logic_.upgrade().readBlock(block()); }),
                  2, 1);
    fg->addWidget(button("Button74", "Next",
                         [this, bid, block] {
                             // The field is the only place the current block is kept. It is
                             // written first and then read back by block() for the request.
                             bid->setText(QString::number(block() + 1));
                             logic_.upgrade().readBlock(block());
                         }),
                  2, 2);
    fg->addWidget(button("Button75", "Prev",
                         [this, bid, block] {
                             // block() is at least 1, so taking 1 off cannot wrap below zero. From
                             // block 1 the result is 0, which is raised to 1 again.
                             bid->setText(QString::number(std::max(1u, block() - 1)));
                             logic_.upgrade().readBlock(block());
                         }),
                  2, 3);
    fg->addWidget(
        button("Button_block_beg", "Set Beg", [bid] { bid->setText(QStringLiteral("1")); }), 2, 4);
    fg->addWidget(button("Button77", "Set End", [] {}), 2, 5);
    fg->addWidget(button("Button_p24_read_all", "Sequential",
                         [this, block] { logic_.upgrade().readAllBlocks(block(), now()); }),
                  3, 0);
    tools->addTab(flash, QStringLiteral("Flash"));

    auto* mppt = new QWidget(page);
    auto* mg = new QGridLayout(mppt);
    auto* profiles = new QComboBox(mppt);
    profiles->setObjectName(QStringLiteral("mppt_default_profiles"));
    profiles->addItems(
        {QStringLiteral("60"), QStringLiteral("72"), QStringLiteral("24"), QStringLiteral("36")});
    // Nothing is preselected, so a profile has to be chosen on purpose. Until then WRITE passes -1
    // to the logic.
    profiles->setCurrentIndex(-1);
    mg->addWidget(profiles, 0, 0);
    mg->addWidget(button("mppt_profile_write", "WRITE",
                         [this, profiles] { logic_.mpptProfile(profiles->currentIndex()); }),
                  0, 1);
    // Fills a list that runs downwards, so position and percentage are tied by percent = 99 -
    // index: index 0 is 99% and index 24 is 75%. The buttons pass the index, not the percentage,
    // so this range and the logic's reading of it must change together.
    const auto percentCombo = [mppt](const char* name) {
        auto* c = new QComboBox(mppt);
        c->setObjectName(QString::fromUtf8(name));
        for (int p = 99; p >= 75; --p)
            c->addItem(QStringLiteral("%1%").arg(p));
        return c;
    };
    auto* up = percentCombo("Combo_auto_ramp");
    auto* dn = percentCombo("ComboBox_auto_dn");
    auto* trig = percentCombo("ComboBox_trigger");
    mg->addWidget(up, 1, 0);
    mg->addWidget(
        button("Button_auto_ramp", "RAMP +UP %", [this, up] { logic_.mpptUp(up->currentIndex()); }),
        1, 1);
    mg->addWidget(dn, 2, 0);
    mg->addWidget(
        button("Button_auto_dn", "RAMP -DN %", [this, dn] { logic_.mpptDown(dn->currentIndex()); }),
        2, 1);
    mg->addWidget(trig, 3, 0);
    mg->addWidget(button("Button_MPPT_TRIG", "TRIGGER %",
                         [this, trig] { logic_.mpptTrigger(trig->currentIndex()); }),
                  3, 1);
    mg->addWidget(button("mppt_reset", "MPPT RESET", [this] { logic_.mpptReset(); }), 4, 0);
    mg->addWidget(button("sine_report", "SINE REPORT", [this] { logic_.sineReport(); }), 4, 1);
    mg->addWidget(button("watt_table", "WATT TABLE", [this] { logic_.wattTable(); }), 4, 2);
    mg->addWidget(memos_[ConsoleMemo::Mppt] = memo("mppt_memo"), 5, 0, 1, 2);
    mg->addWidget(memos_[ConsoleMemo::Pwm] = memo("pwm_memo"), 5, 2, 1, 2);
    // These two memos are not placed in a layout. They are hidden, but still collect text and can
    // be read back through memoLines().
    memos_[ConsoleMemo::MpptAuto] = memo("mppt_auto_memo");
    memos_[ConsoleMemo::MpptRamp] = memo("mppt_ramp_memo");
    memos_[ConsoleMemo::MpptAuto]->hide();
    memos_[ConsoleMemo::MpptRamp]->hide();
    tools->addTab(mppt, QStringLiteral("MPPT"));
    v->addWidget(tools);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(
        button("p24_clear_history", "Clear History", [this] { clearMemo(ConsoleMemo::P24cout); }));
    bottom->addWidget(button("p24_copy_console", "Copy Console", [this] {
        auto* m = memos_[ConsoleMemo::P24cout];
        // The selection only shows the user what was taken. The clipboard gets the whole text of
        // the memo, selected or not.
        m->selectAll();
        QGuiApplication::clipboard()->setText(m->toPlainText());
    }));
    bottom->addWidget(button("p24_telem_log", "Telem Log", [this] {
        // Put together at the click, so it follows the inverter that is open then. Serial 1234
        // opens "Telemetry 1234.log" in the Telem log folder.
        const std::string path = platform::joinPath(
            logFolder({"Log", "Telem"}), strf("Telemetry %lu.log", (unsigned long)logic_.serial()));
        QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
    }));
    bottom->addWidget(button("p24_telem_folder", "Telem Folder", [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(q(logFolder({"Log", "Telem"}))));
    }));
    bottom->addStretch(1);
    v->addLayout(bottom);
    v->addWidget(memos_[ConsoleMemo::P24cout] = memo("Memo_P24cout"), 1);
    return page;
}

QWidget* TInverterConsole::buildSettingsPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->addWidget(readButtons(kSettingsReads, 4));
    auto* row = new QHBoxLayout;
    row->addWidget(button("Button37", "File Save", [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("File Save"));
        // An empty path means that the dialog was cancelled, which needs no message.
        if (path.isEmpty())
            return;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QMessageBox::warning(this, QStringLiteral("File Save"),
                                 QStringLiteral("Cannot write %1").arg(path));
            return;
        }
        // The stream is a temporary: it is destroyed at the end of this statement and so writes
        // out its buffer while the file is still open. An existing file was already emptied by
        // Truncate.
        QTextStream(&f) << memos_[ConsoleMemo::Settings]->toPlainText();
    }));
    row->addWidget(button("Button41", "Log Clear", [this] { clearMemo(ConsoleMemo::Settings); }));
    row->addStretch(1);
    v->addLayout(row);
    v->addWidget(memos_[ConsoleMemo::Settings] = memo("Memo_Settings"), 1);
    return page;
}

// ---- Firmware and first show ---------------------------------------------------------

void TInverterConsole::chooseFirmware() {
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("Set PIC24 Firmware"), QString(),
                                     QStringLiteral("HEX files (*.hex *.HEX);;All files (*)"));
    // Cancelling, or naming a file that does not exist, keeps the earlier firmware.
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return;
    const QFileInfo info(chosen);
    // completeBaseName() cuts at the last dot only, so "app.v2.HEX" becomes "app.v2.hex". The
    // logic is given this .hex name in the chosen folder, whatever extension was picked.
    const QString hex = info.completeBaseName() + QStringLiteral(".hex");
    const QString path = info.dir().filePath(hex);
    setText("text_pic24_firmware", chosen.toStdString());
    // The option keeps the path as it was chosen. loadFirstTime() derives the .hex name from it
    // again, so the two places have to follow the same rule.
    copyText(options().pic24UsbUtilDebug, chosen.toUtf8().constData());
    logic_.upgrade().setFirmwarePath(path.toStdString());
    memoLine(ConsoleMemo::Pic24, "");
    memoLine(ConsoleMemo::Pic24, "The new Pic 24 firmware hex file is:");
    memoLine(ConsoleMemo::Pic24, ("File: " + hex).toStdString());
    memoLine(ConsoleMemo::Pic24, ("Path: " + info.absolutePath()).toStdString());
}

// Copies the stored options into the upgrade settings, then into the boxes, and then logs the
// starting state. It runs once, at the first show. The serial number and MAC it logs are those the
// logic holds at that moment, so openFor() has to come before the first show for them to name the
// chosen inverter.
void TInverterConsole::loadFirstTime() {
    auto& o = options();
    auto& s = logic_.upgrade().settings;
    s.autoErase = o.pic24AutoErase != 0;
    s.autoTransfer = o.pic24AutoStartTransfer != 0;
    s.turbo1 = o.turbo != 0;
    s.unicast = o.pic24Unicast != 0;
    s.logHex = o.pic24LogHex2 != 0;
    s.stopAt99 = o.pic24DebugStop != 0;
    s.logDetails = false;
    const std::pair<const char*, bool> boxes[] = {
        {"pic24_auto_erase", s.autoErase}, {"pic24_auto_transfer", s.autoTransfer},
        {"pic24_turbo1", s.turbo1},        {"pic24_unicast", s.unicast},
        {"pic24_log_hex", s.logHex},       {"pic24_stop99", s.stopAt99},
        {"pic24_log_details", false}};
    // setChecked() does not raise clicked, so the handlers from buildBootPage() stay quiet and the
    // settings assigned above are not stored back into the options.
    for (const auto& [name, on] : boxes)
        findChild<QCheckBox*>(name)->setChecked(on);
    memoLine(ConsoleMemo::Pic24, "VEL Pic24 OTA Engineering Console");
    memoLine(ConsoleMemo::Pic24, "");
    memoLine(ConsoleMemo::Pic24, strf("iniCfg.p24_log_hex=%d", s.logHex ? 1 : 0));
    const std::string stored = o.pic24UsbUtilDebug;
    // With no firmware remembered, the path in the logic is left alone and the label stays empty.
    if (!stored.empty()) {
        const QFileInfo info(q(stored));
        const QString hex = info.completeBaseName() + QStringLiteral(".hex");
        memoLine(ConsoleMemo::Pic24, ("Last firmware: ( " + hex + " )").toStdString());
        memoLine(ConsoleMemo::Pic24, "Path: ( " + stored + " )");
        setText("text_pic24_firmware", hex.toStdString());
        logic_.upgrade().setFirmwarePath(info.dir().filePath(hex).toStdString());
    }
    memoLine(ConsoleMemo::Pic24, "Firmware=[" + logic_.upgrade().firmwarePath() + "]");
    memoLine(ConsoleMemo::Pic24, strf("Serial:%u", unsigned(logic_.serial())));
    memoLine(ConsoleMemo::Pic24, "Mac:0x" + euiHex(logic_.target().value()));
    setText("p24_bootload_telem", "OK");
    // The address is stored as hexadecimal text, and text that does not parse gives 0. This has to
    // come before the ON box is set: if the box changes, its handler calls setRouter() again with
    // the address the logic holds, which must already be the stored one.
    logic_.setRouter(std::strtoull(o.routerEui, nullptr, 16), o.routerSx != 0);
    findChild<QCheckBox*>("router_on")->setChecked(o.routerSx != 0);
}

void TInverterConsole::openFor(const TInverterRecord& record) {
    // The logic moves to the new inverter first. Setting the telemetry box below can raise
    // toggled, and that call must reach the logic when it holds this record and not the previous
    // one.
    logic_.openFor(record.mac);
    findChild<QLineEdit*>("InverterName")->setText(q(record.name));
    findChild<QCheckBox*>("InverterHide")->setChecked(record.hidden != 0);
    findChild<QCheckBox*>("CheckBox_Telem")->setChecked(record.telemLog != 0);
}

// Qt also sends show events when a minimised window is restored. shownBefore_ keeps the loading to
// a single time, while the logic is told of each show.
void TInverterConsole::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownBefore_) {
        shownBefore_ = true;
        loadFirstTime();
    }
    // Comes after the first load, so the logic already has its settings, firmware path and router
    // when it is told.
    logic_.shown();
}

// ---- InverterConsoleView ---------------------------------------------------------------

void TInverterConsole::memoLine(ConsoleMemo m, std::string_view text) {
    // Text for a memo that has no widget is dropped. It is appended as plain text, so characters
    // such as < and & appear as they are.
    if (auto* edit = memos_[m])
        edit->appendPlainText(q(text));
}

void TInverterConsole::clearMemo(ConsoleMemo m) {
    if (auto* edit = memos_[m])
        edit->clear();
}

// Returns a copy of the lines, oldest first. A memo without a widget gives an empty list, whereas
// an empty memo gives one empty string, because splitting empty text yields one part.
std::vector<std::string> TInverterConsole::memoLines(ConsoleMemo m) {
    std::vector<std::string> out;
    if (auto* edit = memos_[m])
        for (const QString& l : edit->toPlainText().split(QLatin1Char('\n')))
            out.push_back(l.toStdString());
    return out;
}

// Counts from 0 in the order in which the constructor adds the tabs: Name is 0, Geo 1 and Settings
// 6. It gives 0 as long as there is no tab control.
int TInverterConsole::activePage() const {
    return PageControl1 ? PageControl1->currentIndex() : 0;
}

// One entry point for several kinds of control, told apart by their Qt type. A check box is ticked
// by exactly "1" and cleared by other text, and a group box takes the text as its title. A name
// that is not found, or a control of another type, is ignored. Ticking a box this way can raise
// toggled and so call back into the logic, but only when its state really changes.
void TInverterConsole::setText(std::string_view control, std::string_view text) {
    QObject* o = findChild<QObject*>(q(control));
    if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(q(text));
    else if (auto* e = qobject_cast<QLineEdit*>(o))
        e->setText(q(text));
    else if (auto* c = qobject_cast<QCheckBox*>(o))
        c->setChecked(text == "1");
    else if (auto* b = qobject_cast<QPushButton*>(o))
        b->setText(q(text));
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(q(text));
}

void TInverterConsole::setComboIndex(std::string_view control, int index) {
    // The search includes nested pages and needs the exact object name. Index -1 leaves the list
    // with nothing chosen.
    if (auto* c = findChild<QComboBox*>(q(control)))
        c->setCurrentIndex(index);
}

void TInverterConsole::setShown(std::string_view control, bool shown) {
    if (auto* w = findChild<QWidget*>(q(control)))
        w->setVisible(shown);
}

void TInverterConsole::setColour(std::string_view control, bool good) {
    // Replaces the widget's own style sheet, so another style set directly on the same control
    // would be lost.
    if (auto* w = findChild<QWidget*>(q(control)))
        w->setStyleSheet(good ? QStringLiteral("color: lime;") : QStringLiteral("color: red;"));
}

// page is the tab index under which the builder stored the bar; pages without one are ignored. A
// value of 0 or more is shown as it is, and a negative one means one step further.
void TInverterConsole::setSequenceProgress(int page, int value, bool shown) {
    const auto it = sequenceBars_.find(page);
    if (it == sequenceBars_.end())
        return;
    QProgressBar* bar = it->second;
    bar->setVisible(shown);
    if (value >= 0)
        bar->setValue(value);
    else
        bar->setValue(std::min(100, bar->value() + (page == 1 ? 30 : page == 2 ? 10 : 50)));
}

void TInverterConsole::setCaption(std::string_view caption) {
    setWindowTitle(q(caption));
}

// Bar and status text are shown and hidden together. Both are updated even while hidden, so they
// are current when they next appear. The constructor uses this to start with both out of sight.
void TInverterConsole::otaProgress(bool visible, int percent, std::string_view status) {
    if (auto* bar = findChild<QProgressBar*>(QStringLiteral("pic24_ota_ProgressBar"))) {
        bar->setVisible(visible);
        bar->setValue(percent);
    }
    if (auto* l = findChild<QLabel*>(QStringLiteral("p24_bootload_status"))) {
        l->setVisible(visible);
        l->setText(q(status));
    }
}

void TInverterConsole::playClick() {
    QApplication::beep();
}

// Pitch and length are ignored, as Qt offers only the system's own beep here.
void TInverterConsole::beep(int, int) {
    QApplication::beep();
}

} // namespace vel::ui
