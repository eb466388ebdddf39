/*
 * Presents a node list as a read-only, six-column Qt table. Cell text is read from the live list
 * at paint time, while the row count is a cached number that views rely on. The two can differ
 * until refresh() runs, so call it after the list changes.
 */
#include "consoles/ui/node_list_model.h"

#include "base/debug.h"
#include "pan/zigbee_nodes.h"

namespace vel::ui {

const char* const NodeListModel::kCaptions[kColumns] = {"EM250-TYPE", "SERIAL NO",   "VER",
                                                        "RS",         "MAC ADDRESS", "Timer"};
const int NodeListModel::kWidths[kColumns] = {140, 130, 55, 40, 200, 140};

NodeListModel::NodeListModel(ZigbeeNodeList& nodes, QObject* parent)
    : QAbstractTableModel(parent), nodes_(nodes), shownCount_(int(nodes.nodes().size())) {}

// A valid parent means a cell, and cells have no children in a flat table.
int NodeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownCount_;
}

int NodeListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

const TZigbeeETRX* NodeListModel::nodeAt(int row) const {
    const auto& list = nodes_.nodes();
    // Checked against the live size, not shownCount_: with 5 rows shown and 3 nodes left, rows 3
    // and 4 give null.
    if (row < 0 || row >= static_cast<int>(list.size()))
        return nullptr;
    return list[static_cast<size_t>(row)].get();
}

QVariant NodeListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const TZigbeeETRX* n = nodeAt(index.row());
    if (n == nullptr) // the list shrank between a refresh and this paint
        return index.column() == 0
                   ? QVariant(QStringLiteral("Error reading item %1").arg(index.row()))
                   : QVariant();
    const char* text = "";
    switch (index.column()) {
    case 0:
        text = n->kindText;
        break;
    case 1:
        text = n->serialText;
        break;
    case 2:
        text = n->versionText;
        break;
    case 3:
        text = n->linkText;
        break;
    case 4:
        text = n->macText;
        break;
    case 5:
        text = n->ageText;
        break;
    }
    return QString::fromLatin1(text);
}

QVariant NodeListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || o != Qt::Horizontal || section < 0 || section >= kColumns)
        return {};
    return QString::fromLatin1(kCaptions[section]);
}

void NodeListModel::refresh() {
    const int n = static_cast<int>(nodes_.nodes().size());
    if (n != shownCount_) {
        // The count must change between these two calls, so that views discard their old indexes
        // along with it. A reset also clears the selection, hence the lighter path below when the
        // size is unchanged.
        beginResetModel();
        shownCount_ = n;
        endResetModel();
    } else if (n > 0) {
        // An equal count can still hide changed texts, so the whole table is repainted; 3 nodes
        // give cells (0,0) to (2,5).
        emit dataChanged(index(0, 0), index(n - 1, kColumns - 1), {Qt::DisplayRole});
    }
}

} // namespace vel::ui
