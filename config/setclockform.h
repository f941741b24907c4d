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
    explicit TformSetClock(QWidget* parent = nullptr) : QDialog(parent)
    {
        setObjectName("formSetClock");
        setWindowTitle("Configure Device");
    }
    QPointer<DeviceLink> Z5Device;
};

}  // namespace myrk5
