/*
 * Exercises the inverter list's model, and the view helpers built on it, against a real inverter
 * table. Most tests add records to the table, sort it, tell the model how many rows to show with
 * setListCount, and then read cells back as text or watch the model's change signals. The table
 * holds the records and their order, while the model keeps its own row count, so the two can
 * differ until the model is told. The last two tests put a QTableView on the model to check header
 * clicks, column widths and the grid.
 */
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "codec/base64.h"
#include "inverter/table_fixture.h"
#include "inverter/ui/inverter_list_model.h"
#include "inverter/ui/inverter_list_view.h"

using vel::ui::InverterListModel;

// Each test builds its own Setup, so records and row counts do not carry over from one test to the
// next.
class InverterListModelTest : public QObject {
    Q_OBJECT

    struct Setup : veltest::TableFixture {
        // The table belongs to the base class, so it exists before the model that refers to it.
        // The tester comes after the model for the same reason, and is destroyed first.
        InverterListModel model{table};
        // Checks the model's signals and indexes in the background of each test. In QtTest mode a
        // broken model rule fails the running test.
        QAbstractItemModelTester tester{&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest};
    };

    // A cell without data gives an invalid QVariant, which toString() turns into an empty string.
    // Comparing with QString() therefore accepts both "no data" and "empty text".
    static QString cell(InverterListModel& m, int row, int column) {
        return m.data(m.index(row, column)).toString();
    }

    // Reads the serials in row order, which is how the tests see the sort order. The padding is
    // trimmed first, and text that is not a plain number would come out as 0.
    static QList<int> shownSerials(Setup& s) {
        QList<int> out;
        for (int row = 0; row < s.model.rowCount(); ++row)
            out.append(cell(s.model, row, 0).trimmed().toInt());
        return out;
    }

    // (first row, last row) of every dataChanged, checking it spans all columns.
    static QList<QPair<int, int>> changedRows(const QSignalSpy& spy) {
        QList<QPair<int, int>> out;
        for (const QList<QVariant>& args : spy) {
            const auto from = args.at(0).value<QModelIndex>();
            const auto to = args.at(1).value<QModelIndex>();
            // Rows must be announced over columns 0 to 23. One narrower signal empties the whole
            // result, so a comparison with expected rows fails.
            if (from.column() != 0 || to.column() != 23)
                return {};
            out.append({from.row(), to.row()});
        }
        return out;
    }

  private slots:
    void headerTitles() {
        Setup s;
        QCOMPARE(s.model.columnCount(), 24);
        const char* titles[] = {"Serial-No", "Name",
                                "AC-W",      "AC-V",
                                "PVDC",      "DC-L",
                                "RS",        "Alarm-Mnemonic-Codes",
                                "HZ",        "Life-Kwh",
                                "Temp",      "Effic",
                                "Run-Time",  "Last-Report-Time",
                                "R.Timer",   "Hardware",
                                "Firmware",  "Status",
                                "Engine",    "Day-ACW"};
        for (int c = 0; c < 20; ++c)
            QCOMPARE(s.model.headerData(c, Qt::Horizontal).toString(), QString(titles[c]));
        // Only the first 20 of the 24 columns have titles; the last four exist but have blank
        // headers.
        for (int c = 20; c < 24; ++c)
            QCOMPARE(s.model.headerData(c, Qt::Horizontal).toString(), QString());
    }

    void workedExampleCells() {
        Setup s;
        vel::TInverterRecord& r = s.add(110076862);
        vel::TBase64 b;
        // 52 Base64 characters without padding carry 52 / 4 * 3 = 39 bytes.
        QCOMPARE(b.decode("vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA"), 39u);
        r.parse(b);
        r.name = "East";
        s.table.sortList();
        r.recompute();
        // The model does not pick up the new record by itself; without this call it would still
        // have no rows to read.
        s.model.setListCount(int(s.table.shownCount()));
        // The padding is part of the expected text, so this checks field widths as well as values.
        const QStringList expected = {" 110076862", "East",
                                      "  49",       " 240",
                                      "",           "",
                                      "99",         "",
                                      "59",         "   14.66",
                                      " 75F",       "",
                                      "   0h  2m",  "03/07/24 09:05:3",
                                      "01.0",       "",
                                      "",           "  RUN-OK",
                                      "  [ENG ]",   "0.00",
                                      "",           "",
                                      "",           ""};
        for (int c = 0; c < 24; ++c)
            QCOMPARE(cell(s.model, 0, c), expected[c]);
    }

    void hiddenAddressAndBootloaderCells() {
        Setup s;
        // The last argument marks the record so that its name is shown with a leading asterisk.
        vel::TInverterRecord& r = s.add(110076862, {}, "East", true);
        r.setSourceIp("10.0.0.5", 0x0A000005);
        // With this set, the alarm, run-time and temperature columns (7, 12 and 10) show the boot
        // idle text, the idle seconds and "BLM" in place of their usual values.
        r.bootloaderMode = 1;
        r.bootIdleText = "Bootload Idle  2.5s";
        r.bootIdleSecsText = "2.5s";
        r.recompute();
        s.table.sortList();
        s.model.setListCount(1);
        QCOMPARE(cell(s.model, 0, 1), QStringLiteral("*East"));
        QCOMPARE(cell(s.model, 0, 7), QStringLiteral("Bootload Idle  2.5s"));
        QCOMPARE(cell(s.model, 0, 12), QStringLiteral("2.5s"));
        QCOMPARE(cell(s.model, 0, 10), QStringLiteral("BLM"));
        QCOMPARE(cell(s.model, 0, 0), QStringLiteral(" 110076862"));
        // No model call follows the change, so the option must be read each time the cell is asked
        // for, not when the row is built.
        s.opts_.get().telemIP = 1;
        QCOMPARE(cell(s.model, 0, 0), QStringLiteral("10.0.0.5  110076862"));
    }

    void countChangesAreAnnounced() {
        Setup s;
        QSignalSpy inserted(&s.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&s.model, &QAbstractItemModel::rowsRemoved);
        s.add(100000001);
        s.table.sortList();
        s.model.setListCount(1);
        s.model.setListCount(1); // unchanged: nothing
        // Rows 1 and 2 have no record behind them. Column 0 then names the unreadable row, and the
        // power-voltage cell checked below stays blank.
        s.model.setListCount(3); // ahead of the list
        QCOMPARE(cell(s.model, 1, 0), QStringLiteral("Error reading item 1"));
        QCOMPARE(cell(s.model, 2, 0), QStringLiteral("Error reading item 2"));
        QCOMPARE(cell(s.model, 2, 3), QString());
        s.model.setListCount(0);
        // Two insertions for four calls: 0 to 1 and 1 to 3. The repeated 1 is silent. The signal's
        // arguments are parent, first and last, so the second insertion reports rows 1 to 2.
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        QCOMPARE(inserted.at(1).at(2).toInt(), 2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        QCOMPARE(removed.at(0).at(2).toInt(), 2);
        QCOMPARE(s.model.rowCount(), 0);
    }

    void onlyChangedRowsAreRepainted() {
        Setup s;
        // Powers run from 10 to 100, so in ascending order the record with serial 100000000 + i
        // sits in row i - 1.
        for (int i = 1; i <= 10; ++i)
            s.add(100000000 + i, {.acPower = uint16_t(i * 10)});
        s.table.sortByColumn(2, false);
        s.table.sortByColumn(2, true); // ascending by power
        s.model.setListCount(10);
        // Created after the rows are in place, so only the repaints asked for below are recorded.
        QSignalSpy spy(&s.model, &QAbstractItemModel::dataChanged);

        s.model.invalidateRow(4);
        s.model.invalidateRow(10); // past the end: ignored
        s.model.invalidateRow(-1);
        QCOMPARE(changedRows(spy), (QList<QPair<int, int>>{})); // announced later, at once
        s.model.flushRepaints();
        QCOMPARE(changedRows(spy), (QList<QPair<int, int>>{{4, 4}}));

        spy.clear();
        vel::TInverterRecord& r = *s.table.findRecord(100000003);
        // The record moves from row 2 to row 6: the powers 40 to 70 each slide up one row, and 75
        // lands just before 80. Rows 2 to 6 change and row 7 does not, which keeps row 8 as a
        // separate range. The record's own position, 6, is already covered and adds no second
        // signal.
        s.set(r, {.acPower = 75});
        s.model.invalidateRows(s.table.sortList());
        s.model.invalidateRow(r.listPosition());
        s.model.invalidateRow(8);
        QCOMPARE(changedRows(spy), (QList<QPair<int, int>>{})); // gathered for the pass
        // Nobody calls flushRepaints here. The macro runs the event loop, and the model must send
        // the gathered rows by itself.
        QTRY_COMPARE(changedRows(spy),
                     (QList<QPair<int, int>>{{2, 6}, {8, 8}})); // or at the latest
        QCOMPARE(cell(s.model, 6, 0).trimmed(), QStringLiteral("100000003"));

        spy.clear();
        // Unlike single rows, a full refresh is announced at once and as one range.
        s.model.refreshList();
        QCOMPARE(changedRows(spy), (QList<QPair<int, int>>{{0, 9}}));
    }

    void refreshRereadsTheCountWithMainFormDebug() {
        Setup s;
        s.add(100000001);
        s.add(100000002);
        s.table.sortList();
        // The table already has two records, but without the debug option a refresh keeps the
        // model's row count, here 0.
        s.model.refreshList();
        QCOMPARE(s.model.rowCount(), 0);
        s.opts_.get().mainFormDebug = 1;
        s.model.refreshList();
        QCOMPARE(s.model.rowCount(), 2);
    }

    void headerClicksSort() {
        Setup s;
        s.add(100000001, {.acPower = 30});
        s.add(100000002, {.acPower = 10});
        s.add(100000003, {.acPower = 20});
        s.table.sortList();
        s.model.setListCount(3);
        QTableView view;
        vel::ui::prepareInverterList(view, s.model);
        QCOMPARE(view.objectName(), QStringLiteral("ListView1"));
        QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
        // The list starts in descending order of serial number.
        QCOMPARE(shownSerials(s), (QList<int>{100000003, 100000002, 100000001}));

        QSignalSpy spy(&s.model, &QAbstractItemModel::dataChanged);
        // The signal is emitted by hand in place of a mouse click. Descending by power gives 30,
        // 20, 10, which is serials ending 1, 3, 2; the second click turns that round.
        emit view.horizontalHeader()->sectionClicked(2); // another column: still descending
        QCOMPARE(shownSerials(s), (QList<int>{100000001, 100000003, 100000002}));
        emit view.horizontalHeader()->sectionClicked(2); // same column: reversed
        QCOMPARE(shownSerials(s), (QList<int>{100000002, 100000003, 100000001}));
        QCOMPARE(changedRows(spy), (QList<QPair<int, int>>{{0, 2}, {0, 2}}));
    }

    void columnWidthsAndGrid() {
        Setup s;
        QTableView view;
        vel::ui::prepareInverterList(view, s.model);
        // Taken before setupColumns runs, to show later that an untitled column keeps the view's
        // own width.
        const int defaultWidth = view.columnWidth(20);
        s.opts_.get().inverterListGrid = 1;
        vel::ui::setupColumns(view, 16);
        QVERIFY(view.showGrid());
        QCOMPARE(view.columnWidth(0), 16 * 9);           // "Serial-No"
        // The width is the character width times the title length, plus a per-column extra. At
        // width 16 each extra unit counts 8 pixels, so "Name" gets 64 + 80 = 144.
        QCOMPARE(view.columnWidth(1), 16 * 4 + 10 * 8);  // "Name"
        QCOMPARE(view.columnWidth(7), 16 * 20 + 1 * 8);  // "Alarm-Mnemonic-Codes"
        QCOMPARE(view.columnWidth(18), 16 * 6 + 20 * 8); // "Engine"
        QCOMPARE(view.columnWidth(20), defaultWidth);
        s.opts_.get().inverterListGrid = 0;
        // At width 3 each extra unit counts one pixel, so "Name" gets 12 + 10 = 22. The grid
        // option is read again on each call, so the grid goes off here too.
        vel::ui::setupColumns(view, 3); // small fonts: the extra counts once
        QVERIFY(!view.showGrid());
        QCOMPARE(view.columnWidth(1), 3 * 4 + 10);
        QCOMPARE(view.columnWidth(19), 3 * 7 + 20);
    }
};

QTEST_MAIN(InverterListModelTest)
#include "inverter_list_model_test.moc"
