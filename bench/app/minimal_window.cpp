// The yardstick for start-up: a minimal Qt window program that shows one
// window and ends, as the program does when asked to quit once shown. It
// writes the program's start-up trace steps (startuptrace.h, header only).
// With the argument "text" the window shows a line of text, so it loads fonts
// as any window with text must.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include "appcore/startuptrace.h"

int main(int argc, char** argv)
{
    myrk5::StartupStep("main");
    QApplication app(argc, argv);
    QMainWindow w;
    w.resize(951, 633);
    if (argc > 1 && QByteArrayView(argv[1]) == "text")
        w.setCentralWidget(new QLabel(QStringLiteral("Waiting For MYRK to connect"), &w));
    w.show();
    QTimer::singleShot(0, &app, [&app] {
        myrk5::StartupStep("shown");
        app.quit();
    });
    return app.exec();
}
