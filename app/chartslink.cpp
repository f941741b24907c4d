#include "app/chartslink.h"

#include "log/chartsform.h"

namespace myrk5 {

bool ChartsAvailable() { return true; }

void ShowCharts(QWidget* owner, const QString& fileName, bool factoryMode)
{
    auto* charts = owner->findChild<TformCharts*>();
    if (!charts)
        charts = new TformCharts(owner);
    charts->ShowLog(fileName, factoryMode);
    charts->show();
    charts->raise();
    charts->activateWindow();
}

void FollowLogInCharts(QWidget* owner, const QString& fileName, bool factoryMode)
{
    if (auto* charts = owner->findChild<TformCharts*>(); charts && charts->isVisible())
        charts->ShowLog(fileName, factoryMode);
}

}  // namespace myrk5
