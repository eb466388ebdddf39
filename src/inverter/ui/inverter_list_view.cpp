/*
 * Connects a table view with the list model and sets how it looks and reacts. prepareInverterList
 * must come before setupColumns, since the header has no sections to size until the view has a
 * model. The view does not take ownership of the model, so it must be kept alive elsewhere.
 */
#include "inverter/ui/inverter_list_view.h"

#include <QHeaderView>
#include <QPalette>
#include <QTableView>

#include "base/options.h"
#include "inverter/list_columns.h"
#include "inverter/ui/inverter_list_model.h"

namespace vel::ui {

void prepareInverterList(QTableView& view, InverterListModel& model) {
    view.setModel(&model);
    view.setObjectName(QStringLiteral("ListView1"));
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.verticalHeader()->hide();
    view.horizontalHeader()->setSectionsClickable(true);
    // Computed widths apply as they are, even below the style's minimum.
    view.horizontalHeader()->setMinimumSectionSize(1);
    // The selection keeps its focused colours when the list loses focus.
    QPalette p = view.palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    view.setPalette(p);
    // With the model as receiver, the connection ends when either object is destroyed.
    QObject::connect(view.horizontalHeader(), &QHeaderView::sectionClicked, &model,
                     &InverterListModel::OnColClick1);
}

void setupColumns(QTableView& view, int fontPointSize) {
    view.setShowGrid(options().inverterListGrid != 0);
    for (int c = 0; c < kTitledColumnCount; ++c)
        view.setColumnWidth(c, listColumnWidth(c, fontPointSize));
}

void setupColumns(QTableView& view) {
    // Qt reports -1 here for a font sized in pixels; the option's size then stands in.
    int size = view.font().pointSize();
    if (size <= 0)
        size = int(options().list1FontSize);
    setupColumns(view, size);
}

} // namespace vel::ui
