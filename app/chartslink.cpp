#include "app/chartslink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QWidget>

#include "log/logdocument.h"
#include "logui/chartsmodule.h"

namespace myrk5 {

namespace {

QString FindModule()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("myrk5charts.dll");
#else
    const QString name = QStringLiteral("myrk5charts.so");
#endif
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString& path : {dir.filePath(name), dir.filePath(QStringLiteral("../lib/myrk5/") + name)})
        if (QFileInfo(path).isFile())
            return QDir::cleanPath(path);
    return {};
}

}  // namespace

ChartsLink::ChartsLink(QWidget* owner, const LogDocument* document, QString module)
    : QObject(owner), owner_(owner), document_(document), file_(module.isEmpty() ? FindModule() : std::move(module))
{
    connect(document_, &LogDocument::loaded, this, [this] {
        if (module_)
            module_->follow(owner_, document_->fileName(), document_->factoryMode());
    });
}

bool ChartsLink::available() const { return !file_.isEmpty() && QFileInfo(file_).isFile(); }

bool ChartsLink::show(bool factoryMode)
{
    if (!module_) {
        // Loaded once and kept for the rest of the run: the window it makes lives on.
        QPluginLoader loader(file_);
        module_ = qobject_cast<ChartsModule*>(loader.instance());
        if (!module_) {
            error_ = file_.isEmpty() ? tr("The charts module was not found.") : loader.errorString();
            return false;
        }
    }
    module_->show(owner_, document_->fileName(), factoryMode);
    return true;
}

}  // namespace myrk5

#include "moc_chartslink.cpp"
