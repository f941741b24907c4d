// The yardstick for start-up: a minimal Qt window program that shows one
// window and ends, as the program does when asked to quit once shown.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.resize(951, 633);
    w.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
