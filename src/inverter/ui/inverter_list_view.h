#pragma once
// Binds a table view to the inverter list model the way the main window's
// list behaves: read-only, whole rows selected, selection kept visible
// without focus, header clicks sorting, titled columns sized from the font.
class QTableView;

namespace vel::ui {

class InverterListModel;

// Read-only, single whole-row selection, header clicks to OnColClick1.
void prepareInverterList(QTableView& view, InverterListModel& model);

// Grid lines from the InveterListGrid option and the widths of the titled
// columns for the list font's point size (the view's font when not given).
void setupColumns(QTableView& view, int fontPointSize);
void setupColumns(QTableView& view);

} // namespace vel::ui
