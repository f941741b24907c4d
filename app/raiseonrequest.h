// The running copy comes to the front when a second copy asks (appcore/singleinstance.h).
#pragma once

#include <QFileSystemWatcher>
#include <QObject>

class QWidget;

namespace myrk5 {

class RaiseOnRequest : public QObject {
    Q_OBJECT
public:
    // Watches the request file of InstanceName (made empty now) for window.
    RaiseOnRequest(QWidget* window, const QString& InstanceName);

signals:
    void raised();

private:
    void onRequest();

    QWidget* window_;
    QString path_;
    QFileSystemWatcher watcher_;
};

} // namespace myrk5
