// The configuration dialog. For now it only holds the device reference the
// attach logic hands it; its controls come with the configuration work.
#pragma once

#include <QDialog>
#include <QPointer>

#include "device/link.h"

namespace myrk5 {

class TformSetClock : public QDialog {
    Q_OBJECT
public:
    explicit TformSetClock(QWidget* parent = nullptr);

    // The attached device, or null.
    DeviceLink* Z5Device() const { return Z5Device_; }
    void setDevice(DeviceLink* device);
    // The device went away: forget it and close if open.
    void deviceRemoved();

private:
    QPointer<DeviceLink> Z5Device_;
};

}  // namespace myrk5
