// The main window's way to the charts window. A build without Qt Charts (a Windows
// build whose dependencies lack it) has none: chartslink_none.cpp stands in and the
// main window hides its "Charts" button.
#pragma once

class QWidget;

namespace myrk5 {

class LogDocument;

bool ChartsAvailable();
// Shows owner's one charts window for the document's log, made on first use; it
// follows every log the document loads while it is shown.
void ShowCharts(QWidget* owner, const LogDocument* document, bool factoryMode);

}  // namespace myrk5
