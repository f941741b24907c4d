// The charts window as a module the program loads when the window is first asked
// for, so that Qt Charts, Qt SVG and OpenGL are not loaded at start-up.
#pragma once

#include <QString>
#include <QtPlugin>

class QWidget;

namespace myrk5 {

class ChartsModule {
public:
    virtual ~ChartsModule() = default;
    // Shows owner's one charts window for the log (made on first use), in front.
    virtual void show(QWidget* owner, const QString& fileName, bool factoryMode) = 0;
    // Shows the log in owner's charts window, if it has one that is shown.
    virtual void follow(QWidget* owner, const QString& fileName, bool factoryMode) = 0;
};

}  // namespace myrk5

#define MYRK5_CHARTS_MODULE_IID "org.myrk5.HIDMyrk5Config.ChartsModule/1"
Q_DECLARE_INTERFACE(myrk5::ChartsModule, MYRK5_CHARTS_MODULE_IID)
