#pragma once
// The radio node list as a table model: it keeps no rows of its own; each
// row's texts are read from the node list when the view paints them.
#include <QAbstractTableModel>

namespace vel {
class ZigbeeNodeList;
class TZigbeeETRX;
} // namespace vel

namespace vel::ui {

class NodeListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kColumns = 6;

    explicit NodeListModel(ZigbeeNodeList& nodes, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // The node of a row, or nullptr beyond the list.
    const TZigbeeETRX* nodeAt(int row) const;
    // After the list changed: the row count when it differs, then every row
    // repainted.
    void refresh();

    static const char* const kCaptions[kColumns];
    static const int kWidths[kColumns];

  private:
    ZigbeeNodeList& nodes_;
    int shownCount_ = 0;
};

} // namespace vel::ui
