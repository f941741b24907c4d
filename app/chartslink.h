// The main window's way to the charts window. A build without Qt Charts (the Windows
// build, when scripts/windows/deps.sh could not get its sources) has none: then
// chartslink_none.cpp stands in and the main window hides its "Charts" button.
#pragma once

#include <QString>

class QWidget;

namespace myrk5 {

bool ChartsAvailable();
// Shows owner's one charts window for the log, made on first use.
void ShowCharts(QWidget* owner, const QString& fileName, bool factoryMode);
// Follows a newly loaded log in owner's charts window, if that window is shown.
void FollowLogInCharts(QWidget* owner, const QString& fileName, bool factoryMode);

}  // namespace myrk5
