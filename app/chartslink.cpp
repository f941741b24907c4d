#include "app/chartslink.h"

#include "logui/chartsform.h"

namespace myrk5 {

bool ChartsAvailable() { return true; }

void ShowCharts(QWidget* owner, const LogDocument* document, bool factoryMode)
{
    TformCharts::ShowFor(owner, document, factoryMode);
}

}  // namespace myrk5
