// The main window's way to the charts window, which lives in a module loaded on
// first use (logui/chartsmodule.h). A build without Qt Charts (a Windows build
// whose dependencies lack it) has no module: chartslink_none.cpp stands in.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace myrk5 {

class ChartsModule;
class LogDocument;

class ChartsLink : public QObject {
    Q_OBJECT
public:
    // The charts window belongs to owner and follows every log document loads while it
    // is shown. module: the module file; empty to look beside the program, then in
    // ../lib/myrk5 from there (where the package puts it).
    ChartsLink(QWidget* owner, const LogDocument* document, QString module = {});

    // The module is there: the "Charts" button is shown.
    bool available() const;
    // Shows the charts window for the document's log; false with error() when the
    // module could not be loaded.
    bool show(bool factoryMode);
    const QString& error() const { return error_; }

private:
    QWidget* owner_;
    const LogDocument* document_;
    QString file_;
    ChartsModule* module_ = nullptr;
    QString error_;
};

}  // namespace myrk5
