// The radio node list window on the offscreen platform: picks and deletes
// follow the node, not the row, through the once-a-second re-sort; the
// manual MAC entry; the modal run and its closes.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "base/options.h"
#include "consoles/node_pick.h"
#include "consoles/ui/etrx_list.h"
#include "consoles/ui/node_list_model.h"
#include "pan/zigbee_nodes.h"

using vel::InverterMac;
using vel::TZigbeeETRX;
using vel::ui::TFormETRXList;

namespace {

InverterMac inv(uint32_t serial) {
    return vel::inverterMacOf(serial);
}

} // namespace

class EtrxListTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        opts_ = std::make_unique<vel::ScopedOptions>();
        nodes_ = std::make_unique<vel::ZigbeeNodeList>();
        add(300000000);
        add(200000000);
        form_ = std::make_unique<TFormETRXList>(*nodes_);
        asked_ = 0;
        form_->setAsker([this](const QString& caption, const QString& text) {
            ++asked_;
            lastCaption_ = caption;
            lastText_ = text;
            if (duringQuestion_)
                duringQuestion_();
            return answer_;
        });
    }
    void cleanup() {
        form_.reset();
        nodes_.reset();
        opts_.reset();
    }

    void columnsAndTextOrder();
    void pickFollowsTheNodeThroughAResort();
    void deleteTakesTheNodeThatWasAsked();
    void calcMacAndSelect();
    void modalRunCloses();
    void rowsBeyondTheListSayError();

  private:
    void add(uint32_t serial, int kind = TZigbeeETRX::Inverter) {
        nodes_->addNode(std::make_unique<TZigbeeETRX>(inv(serial), kind));
    }
    QString cell(int row, int col) { return form_->model()->index(row, col).data().toString(); }
    // Runs the picker; `inside` acts while it is open.
    int runWith(std::function<void()> inside) {
        // The window's activation (and the list's focus) settles first.
        QTimer::singleShot(0, form_.get(), [this, inside] {
            if (!QTest::qWaitForWindowActive(form_.get()))
                qWarning("picker window not active");
            inside();
        });
        return form_->run();
    }
    void key(QWidget* w, Qt::Key k) { QTest::keyClick(w, k); }

    std::unique_ptr<vel::ScopedOptions> opts_;
    std::unique_ptr<vel::ZigbeeNodeList> nodes_;
    std::unique_ptr<TFormETRXList> form_;
    int asked_ = 0;
    QString lastCaption_;
    QString lastText_;
    QMessageBox::StandardButton answer_ = QMessageBox::Yes;
    std::function<void()> duringQuestion_;
};

void EtrxListTest::columnsAndTextOrder() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("WIFI SERIAL MAC LIST"));
    const char* captions[] = {"EM250-TYPE", "SERIAL NO", "VER", "RS", "MAC ADDRESS", "Timer"};
    for (int c = 0; c < 6; ++c)
        QCOMPARE(form_->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString::fromLatin1(captions[c]));
    add(99999999);
    add(100000001);
    nodes_->nodeTick(); // ages every node, no broadcast: the list is not empty
    nodes_->addNode(
        std::make_unique<TZigbeeETRX>(InverterMac{0xFFFFFFFF, 0xFFFFFFFF}, TZigbeeETRX::Broadcast));
    form_->refreshNodeList();
    QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("StaticText_count"))->text(),
             QStringLiteral(" Nodes=5"));
    // Serial numbers sort as text; the broadcast entry after them.
    const QStringList serials = {"100000001", "200000000", "300000000", "99999999", "[BROADCAST]"};
    for (int r = 0; r < 5; ++r)
        QCOMPARE(cell(r, 1), serials[r]);
    QCOMPARE(cell(0, 0), QStringLiteral("[Inverter]"));
    QCOMPARE(cell(4, 4), QStringLiteral("ffffffffffffffff"));

    // A column header click switches the grid lines on, a second one off.
    QTableView* list = form_->list();
    QVERIFY(!list->showGrid());
    emit list->horizontalHeader()->sectionClicked(2);
    QVERIFY(list->showGrid());
    emit list->horizontalHeader()->sectionClicked(0);
    QVERIFY(!list->showGrid());
}

void EtrxListTest::pickFollowsTheNodeThroughAResort() {
    const int result = runWith([this] {
        form_->selectMac(inv(300000000));
        QCOMPARE(cell(form_->list()->selectionModel()->selectedRows().front().row(), 1),
                 QStringLiteral("300000000"));
        // New nodes arrive and the once-a-second refresh re-sorts: the
        // selected node moves down two rows.
        add(100000000);
        add(150000000);
        form_->refreshNodeList();
        const int row = form_->list()->selectionModel()->selectedRows().front().row();
        QCOMPARE(cell(row, 1), QStringLiteral("300000000"));
        key(form_->list(), Qt::Key_Return);
    });
    QCOMPARE(result, TFormETRXList::kCancelResult);
    QVERIFY(form_->picked());
    QCOMPARE(form_->pickedMac(), inv(300000000));
}

void EtrxListTest::deleteTakesTheNodeThatWasAsked() {
    form_->show();
    form_->selectMac(inv(300000000));
    // While the question is open the list re-sorts under it.
    duringQuestion_ = [this] {
        add(100000000);
        form_->refreshNodeList();
    };
    answer_ = QMessageBox::Yes;
    key(form_->list(), Qt::Key_Delete);
    QCOMPARE(asked_, 1);
    QCOMPARE(lastCaption_, QStringLiteral("  Delete Confirmation"));
    QCOMPARE(lastText_,
             QStringLiteral(" Do you want to Delete this item? \n[34c69a0011e1a300]  [300000000]"));
    QVERIFY(nodes_->findNode(inv(300000000)) == nullptr);
    QVERIFY(nodes_->findNode(inv(200000000)) != nullptr);
    QVERIFY(nodes_->findNode(inv(100000000)) != nullptr);
    QCOMPARE(form_->model()->rowCount(), 2);

    // No is no; and with nothing selected nothing is asked.
    duringQuestion_ = nullptr;
    form_->selectMac(inv(200000000));
    answer_ = QMessageBox::No;
    key(form_->list(), Qt::Key_Delete);
    QVERIFY(nodes_->findNode(inv(200000000)) != nullptr);
    form_->list()->clearSelection();
    key(form_->list(), Qt::Key_Delete);
    QCOMPARE(asked_, 2);
}

void EtrxListTest::calcMacAndSelect() {
    struct Case {
        const char* typed;
        const char* mac;
    } const cases[] = {
        {"110076862", "34c69a00068fa3be"},
        {"", "34c69a0000000000"},
        {"42", "34c69a000000002a"},
    };
    auto* serial = form_->findChild<QLineEdit*>(QStringLiteral("serial_edit"));
    auto* mac = form_->findChild<QLineEdit*>(QStringLiteral("mac_edit"));
    auto* selectButton = form_->findChild<QPushButton*>(QStringLiteral("select_button"));
    for (const Case& c : cases) {
        const int result = runWith([&] {
            serial->setText(QString::fromLatin1(c.typed));
            key(serial, Qt::Key_Return);
            QCOMPARE(mac->text(), QString::fromLatin1(c.mac));
            QVERIFY(QApplication::focusWidget() == selectButton || !form_->isActiveWindow());
            selectButton->click();
        });
        QCOMPARE(result, TFormETRXList::kCancelResult);
        QVERIFY(form_->picked());
        QCOMPARE(QString::fromStdString(vel::macText(form_->pickedMac())),
                 QString::fromLatin1(c.mac));
    }
    QCOMPARE(vel::serialFromText("  123abc"), 123u);
    QCOMPARE(vel::serialFromText("99999999999"), 0u);
}

void EtrxListTest::modalRunCloses() {
    auto* purge = form_->findChild<QCheckBox*>(QStringLiteral("CheckBox1"));
    auto* selectButton = form_->findChild<QPushButton*>(QStringLiteral("select_button"));
    auto* closeButton = form_->findChild<QPushButton*>(QStringLiteral("Button_Close"));

    // Opening with a purge limit of 600 s sets the switch to 1 (180 s).
    vel::options().zigbeePurge = 600;
    runWith([&] {
        QVERIFY(purge->isChecked());
        selectButton->click(); // no Calc MAC in this run: no pick
    });
    QCOMPARE(vel::options().zigbeePurge, vel::Number(1));
    QVERIFY(!form_->picked());

    purge->click();
    QCOMPARE(vel::options().zigbeePurge, vel::Number(0));

    // A pick in one run ...
    runWith([&] {
        form_->selectMac(inv(200000000));
        key(form_->list(), Qt::Key_Return);
    });
    QVERIFY(form_->picked());
    // ... is not picked again the moment the next run's list takes focus.
    runWith([&] {
        QVERIFY(!purge->isChecked());
        form_->list()->setFocus();
        QFocusEvent focusIn(QEvent::FocusIn); // sendEvent does not take the event
        QCoreApplication::sendEvent(form_->list(), &focusIn);
        QVERIFY(form_->isVisible());
        QVERIFY(!form_->picked());
        key(form_->list(), Qt::Key_Escape);
    });
    QVERIFY(!form_->picked());
    runWith([&] { closeButton->click(); });
    QVERIFY(!form_->picked());

    // Outside a run a pick hides the window.
    form_->show();
    form_->selectMac(inv(300000000));
    QCOMPARE(form_->select(), 1);
    QVERIFY(!form_->isVisible());
}

void EtrxListTest::rowsBeyondTheListSayError() {
    QCOMPARE(form_->model()->rowCount(), 2);
    nodes_->removeNode(nodes_->findNode(inv(300000000)));
    QCOMPARE(cell(1, 0), QStringLiteral("Error reading item 1"));
    form_->refreshNodeList();
    QCOMPARE(form_->model()->rowCount(), 1);
}

QTEST_MAIN(EtrxListTest)
#include "etrx_list_test.moc"
