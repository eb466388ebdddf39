#pragma once
// "WIFI SERIAL MAC LIST": the radio node list as a live view (Tools > EM250
// Node List) and as the modal picker the consoles run to choose a radio.
//
// The list is re-sorted every second while the window is open, so rows move
// under the user: the selected node and the node to delete are tracked by
// MAC, never by row, and a pick takes the node the user chose.
#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <optional>

#include "inverter/inverter_mac.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace vel {
class ZigbeeNodeList;
}

namespace vel::ui {

class NodeListModel;

class TFormETRXList : public QDialog {
    Q_OBJECT
  public:
    using Asker =
        std::function<QMessageBox::StandardButton(const QString& caption, const QString& text)>;
    static constexpr int kCancelResult = 2;

    explicit TFormETRXList(ZigbeeNodeList& nodes, QWidget* parent = nullptr);
    ~TFormETRXList() override;

    // The modal picker; afterwards picked() and pickedMac() tell the choice.
    int run();
    bool picked() const { return picked_; }
    InverterMac pickedMac() const { return pickedMac_; }
    bool modalRun() const { return modal_; }

    // The view up to date with the node list (count, order, texts).
    void refreshNodeList();
    // Picks the selected node (closing the window); 1 when one was picked.
    int select(bool close = true);
    // Deletes the selected node after the user's confirmation.
    void ListDeleteItem();
    void calcMacClick();
    void selectButtonClick();
    void closeForm();

    void setAsker(Asker asker) { ask_ = std::move(asker); }
    NodeListModel* model() const { return model_; }
    QTableView* list() const { return ListView1; }
    // The MAC of the row the user selected, wherever it has moved.
    std::optional<InverterMac> selectedMac() const { return selectedMac_; }
    // Selects the row of the node with this MAC (tests, and after a re-sort).
    void selectMac(const InverterMac& mac);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

  private:
    void onSelectionChanged();
    void restoreSelection();

    ZigbeeNodeList& nodes_;
    NodeListModel* model_ = nullptr;
    Asker ask_;
    bool modal_ = false;
    bool picked_ = false;
    InverterMac pickedMac_;
    bool manual_ = false;
    std::optional<InverterMac> selectedMac_;
    bool restoring_ = false;

    QTableView* ListView1 = nullptr;
    QLabel* StaticText_count = nullptr;
    QCheckBox* CheckBox_hide = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button_Close = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* serial_edit = nullptr;
    QPushButton* calc_button = nullptr;
    QLineEdit* mac_edit = nullptr;
    QPushButton* select_button = nullptr;
};

} // namespace vel::ui
