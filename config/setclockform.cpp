#include "setclockform.h"

namespace myrk5 {

TformSetClock::TformSetClock(QWidget* parent) : QDialog(parent)
{
    setObjectName("formSetClock");
    setWindowTitle("Configure Device");
}

void TformSetClock::setDevice(DeviceLink* device) { Z5Device_ = device; }

void TformSetClock::deviceRemoved()
{
    Z5Device_ = nullptr;
    if (isVisible())
        close();
}

}  // namespace myrk5
