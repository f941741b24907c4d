#include "app/raiseonrequest.h"

#include <QFile>
#include <QWidget>

#include "appcore/singleinstance.h"

namespace myrk5 {

RaiseOnRequest::RaiseOnRequest(QWidget* window, const QString& InstanceName)
    : QObject(window), window_(window), path_(RaiseRequestPath(InstanceName))
{
    QFile(path_).open(QIODevice::WriteOnly | QIODevice::Truncate);
    watcher_.addPath(path_);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &RaiseOnRequest::onRequest);
}

void RaiseOnRequest::onRequest()
{
    // Some systems stop watching a file that was written; watch it again.
    if (!watcher_.files().contains(path_))
        watcher_.addPath(path_);
    if (window_->isMinimized())
        window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
    emit raised();
}

} // namespace myrk5

#include "moc_raiseonrequest.cpp"
