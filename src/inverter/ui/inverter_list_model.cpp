/*
 * Keeps a row count and a set of marked rows, and turns both into the signals a Qt view listens
 * to. Cell texts are fetched from the table when asked for, so a changed record needs only its row
 * marked. markRows gathers rows and starts a timer; flushRepaints, called directly or by that
 * timer, sends them out and clears the marks. refreshList drops whatever is marked, because it
 * announces the whole list itself.
 */
#include "inverter/ui/inverter_list_model.h"

#include <algorithm>

#include "base/options.h"
#include "inverter/inverter_record.h"
#include "inverter/inverter_table.h"
#include "inverter/list_columns.h"

namespace vel::ui {

InverterListModel::InverterListModel(InverterTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kLatestRepaint);
    connect(&flushTimer_, &QTimer::timeout, this, &InverterListModel::flushRepaints);
}

int InverterListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

int InverterListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kListColumnCount;
}

QVariant InverterListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_)
        return {};
    const TInverterRecord* r = table_.recordAt(index.row());
    // The count is set separately from the table, so a row may have no record; it then shows a
    // substitute text in the first column and blanks in the others.
    if (!r)
        return index.column() == 0 ? QString::fromStdString(missingRowText(index.row()))
                                   : QString();
    return QString::fromStdString(listCellText(*r, index.column(), options().telemIP != 0));
}

QVariant InverterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= kListColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(listColumnTitle(section));
}

void InverterListModel::setListCount(int count) {
    count = std::max(count, 0);
    if (count == count_)
        return;
    // Qt wants the affected rows named before the count changes: going from 5 to 8 inserts rows 5
    // to 7, and going back removes the same rows.
    if (count > count_) {
        beginInsertRows(QModelIndex(), count_, count - 1);
        count_ = count;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), count, count_ - 1);
        count_ = count;
        endRemoveRows();
    }
}

void InverterListModel::invalidateRow(int row) {
    if (row < 0 || row >= count_)
        return;
    markRows(row, row);
}

void InverterListModel::invalidateRows(const RowSpan& span) {
    if (span.empty() || count_ == 0)
        return;
    // std::clamp needs an upper bound no lower than the lower one, which is why an empty list has
    // returned above.
    markRows(std::clamp(int(span.first), 0, count_ - 1), std::clamp(int(span.last), 0, count_ - 1));
}

void InverterListModel::markRows(int first, int last) {
    if (dirty_.size() < std::size_t(count_))
        dirty_.resize(std::size_t(count_), false);
    for (int row = first; row <= last; ++row)
        dirty_[std::size_t(row)] = true;
    dirtyFirst_ = dirtyFirst_ < 0 ? first : std::min(dirtyFirst_, first);
    dirtyLast_ = std::max(dirtyLast_, last);
    // A running timer is left alone, so steady marking cannot keep pushing the repaint back.
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void InverterListModel::flushRepaints() {
    flushTimer_.stop();
    if (dirtyFirst_ < 0)
        return;
    const int first = dirtyFirst_;
    // The list may have shrunk since the rows were marked.
    const int last = std::min(dirtyLast_, count_ - 1);
    dirtyFirst_ = dirtyLast_ = -1;
    int runStart = -1;
    // The loop goes one row past the last so that a run ending there is closed too: marks on 3, 4
    // and 7 give 3 to 4, then 7 alone.
    for (int row = first; row <= last + 1; ++row) {
        const bool marked = row <= last && dirty_[std::size_t(row)];
        if (row <= last)
            dirty_[std::size_t(row)] = false;
        if (marked && runStart < 0)
            runStart = row;
        if (!marked && runStart >= 0) {
            emit dataChanged(index(runStart, 0), index(row - 1, kListColumnCount - 1),
                             {Qt::DisplayRole});
            runStart = -1;
        }
    }
    std::fill(dirty_.begin(), dirty_.end(), false);
}

void InverterListModel::refreshList() {
    if (options().mainFormDebug)
        setListCount(int(table_.shownCount()));
    // Everything is repainted now: nothing is left waiting.
    flushTimer_.stop();
    dirtyFirst_ = dirtyLast_ = -1;
    std::fill(dirty_.begin(), dirty_.end(), false);
    if (count_ > 0)
        emit dataChanged(index(0, 0), index(count_ - 1, kListColumnCount - 1), {Qt::DisplayRole});
}

void InverterListModel::OnColClick1(int column) {
    table_.sortByColumn(column, true);
    refreshList();
}

} // namespace vel::ui
