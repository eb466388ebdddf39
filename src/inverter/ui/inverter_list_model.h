#pragma once
// The main window's inverter list as a Qt model over the shown list of the
// inverter table. Like a list in owner-data mode it keeps only its row count,
// which the PAN server sets; every cell is asked of the record at that row
// when the view paints it. Rows are repainted only when told: one row after
// its record changed, a span after a sort, everything on a refresh.
//
// With thousands of inverters a row is invalidated thousands of times a
// second; the model gathers those rows and announces them when the
// once-a-second pass is done (one announcement per run of neighbouring
// rows), so the view repaints once per pass instead of once per record or
// per poll step. Rows marked while no pass comes are announced within
// kLatestRepaint all the same.
#include <QAbstractTableModel>
#include <QTimer>
#include <chrono>
#include <vector>

#include "inverter/record_list.h"

namespace vel {
class InverterTable;
}

namespace vel::ui {

class InverterListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit InverterListModel(InverterTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The list's item count; rows added or removed at the end are announced.
    void setListCount(int count);
    // Repaints one row (rows outside the list are ignored).
    void invalidateRow(int row);
    // Repaints the rows a sort reported as changed.
    void invalidateRows(const RowSpan& span);
    // Repaints the whole list (first re-reading the count with MainFormDebug).
    void refreshList();
    // A click on a column header: sort by it (the same column twice reverses).
    void OnColClick1(int column);
    // Announces the rows invalidated since the last time, one dataChanged
    // per run of neighbouring rows (the window runs it after each pass).
    void flushRepaints();

    static constexpr std::chrono::milliseconds kLatestRepaint{1000};

  private:
    void markRows(int first, int last);

    InverterTable& table_;
    int count_ = 0;
    std::vector<bool> dirty_; // rows waiting to be announced
    int dirtyFirst_ = -1;
    int dirtyLast_ = -1;
    QTimer flushTimer_; // the latest the marked rows are announced
};

} // namespace vel::ui
