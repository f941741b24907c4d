// A build without Qt Charts: no charts window; the button that would open it is hidden.
#include "app/chartslink.h"

namespace myrk5 {

bool ChartsAvailable() { return false; }
void ShowCharts(QWidget*, const LogDocument*, bool) {}

}  // namespace myrk5
