#include "app/shellopen.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <memory>

namespace myrk5 {

void OpenWithShell(const QString& path, QWidget* owner, std::function<void()> failed)
{
    // xdg-open says by its exit status whether a viewer took the file; Qt's opener only
    // whether it could start one. Its answer comes later: the window is not held meanwhile.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            failed();
        return;
    }
    auto* process = new QProcess(owner);
    auto report = std::make_shared<std::function<void()>>(std::move(failed));
    QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            (*report)();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            (*report)();
            process->deleteLater();
        }
    });
    process->start(opener, {path});
}

} // namespace myrk5
