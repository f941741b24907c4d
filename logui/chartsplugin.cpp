// The charts module's entry: the charts window behind the module interface.
#include <QObject>

#include "logui/chartsform.h"
#include "logui/chartsmodule.h"

namespace myrk5 {

class ChartsPlugin : public QObject, public ChartsModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MYRK5_CHARTS_MODULE_IID)
    Q_INTERFACES(myrk5::ChartsModule)
public:
    void show(QWidget* owner, const QString& fileName, bool factoryMode) override
    {
        TformCharts::ShowFor(owner, fileName, factoryMode);
    }
    void follow(QWidget* owner, const QString& fileName, bool factoryMode) override
    {
        TformCharts::Follow(owner, fileName, factoryMode);
    }
};

}  // namespace myrk5

#include "chartsplugin.moc"
