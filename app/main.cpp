#include <QApplication>
#include <QTimer>
#include <utility>

#include "app/mainform.h"
#include "app/raiseonrequest.h"
#include "appcore/singleinstance.h"
#include "appcore/startuptrace.h"
#include "ui/progressform.h"

int main(int argc, char** argv)
{
    myrk5::StartupStep("main");
    const QString Instance = QStringLiteral("HIDMyrk5Config");
    QApplication app(argc, argv);
    // No display name of its own: the platform would append it to every window's caption.
    QApplication::setApplicationName(Instance);
    // A second copy brings the running one to the front and ends.
    if (!myrk5::CreateSingleInstance(Instance)) {
        myrk5::RequestRaise(Instance);
        return 0;
    }

    using namespace myrk5;
    StartupStep("application");
    // --site FILE: the Dock window docks into the site archive too, and shows its fleet.
    MainFormOptions options;
    const QStringList args = QApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--site")); at > 0 && at + 1 < args.size())
        options.siteFile = args[at + 1];
    TMainForm MainForm(std::move(options));
    StartupStep("main window");
    MainForm.show();
    // The first device attached: how long a user waits for the buttons.
    QObject::connect(&MainForm.session(), &DeviceSession::attached, &MainForm, [first = true]() mutable {
        if (std::exchange(first, false))
            StartupStep("attached");
    });
    StartupStep("show");
    // The first turn of the event loop: the window has been shown. The start-up
    // benchmark may ask the program to end there.
    QTimer::singleShot(0, &app, [&app] {
        StartupStep("shown");
        if (qEnvironmentVariableIsSet("MYRK5_QUIT_WHEN_SHOWN"))
            app.quit();
    });
    // What the first frame does not show comes after it: the progress dialog (the Set Clock
    // and serial dialogs are made when first opened) and the ear for a second copy's raise
    // request, which finds the window in front anyway while it first appears.
    QTimer::singleShot(0, &MainForm, [&MainForm, Instance] {
        MainForm.setForms(nullptr, new TformProgress(&MainForm), nullptr, nullptr);
        new RaiseOnRequest(&MainForm, Instance); // owned by the window
        StartupStep("settled");
    });
    return app.exec();
}
