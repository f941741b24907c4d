#include <QApplication>
#include <QTimer>

#include "ui/progressform.h"
#include "appcore/singleinstance.h"
#include "app/mainform.h"
#include "app/raiseonrequest.h"
#include "configui/setclockform.h"
#include "factoryui/initforms.h"

int main(int argc, char** argv)
{
    const QString Instance = QStringLiteral("HIDMyrk5Config");
    QApplication app(argc, argv);
    QApplication::setApplicationName(Instance);
    QApplication::setApplicationDisplayName(QStringLiteral("HIDMyrk5Config"));
    // A second copy brings the running one to the front and ends.
    if (!myrk5::CreateSingleInstance(Instance)) {
        myrk5::RequestRaise(Instance);
        return 0;
    }

    using namespace myrk5;
    TMainForm MainForm;
    TformSetClock formSetClock(&MainForm);
    TformProgress formProgress(&MainForm);
    TfrmInitSerials frmInitSerials(&MainForm);
    TfrmInitWizard frmInitWizard(&MainForm);
    MainForm.setForms(&formSetClock, &formProgress, &frmInitSerials, &frmInitWizard);
    MainForm.show();
    new RaiseOnRequest(&MainForm, Instance);  // owned by the window
    // For the start-up benchmark: end as soon as the window has been shown.
    if (qEnvironmentVariableIsSet("MYRK5_QUIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
