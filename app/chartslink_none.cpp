// A build without Qt Charts: no charts window; the button that would open it is hidden.
#include "app/chartslink.h"

#include <QWidget>

namespace myrk5 {

ChartsLink::ChartsLink(QWidget* owner, const LogDocument* document, QString module)
    : QObject(owner), owner_(owner), document_(document), file_(std::move(module))
{
}

bool ChartsLink::available() const { return false; }

bool ChartsLink::show(bool)
{
    error_ = tr("This build has no charts window.");
    return false;
}

}  // namespace myrk5
