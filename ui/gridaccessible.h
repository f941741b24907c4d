// What screen readers and other assistive tools see of a grid: its cells by row and
// column, titles that act as a click on them does (the log grid sorts), cells that
// become current when chosen, and the grid's context menu as its "ShowMenu" action.
// Hidden columns are there, marked invisible, as in Qt's own.
#pragma once

class QTableView;

namespace myrk5 {

// Serves view through this accessibility. Call it first, before anything that tells
// assistive tools about the view (a name, a model), which would make Qt's own.
void UseGridAccessibility(QTableView* view);

} // namespace myrk5
