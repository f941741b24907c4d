// The yardstick for start-up: a minimal Qt window program that shows one
// window and ends, as the program does when asked to quit once shown. It
// writes the program's start-up trace steps (startuptrace.h, header only).
// With the argument "text" the window shows a line of text, so it loads fonts
// as any window with text must. With "widgets" it shows plain Qt widgets laid
// out as the program's first frame (a row of buttons, a table with its titles
// in the grid's font, a search row, a status bar of four panels), none of the
// program's code: what Qt itself asks for such a window.
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "appcore/startuptrace.h"

namespace {

void AddButtons(QWidget* parent, QHBoxLayout* row, std::initializer_list<const char*> captions, QSize size)
{
    for (const char* caption : captions) {
        auto* b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setFixedSize(size);
        row->addWidget(b);
    }
}

void BuildWidgets(QMainWindow& w)
{
    auto* central = new QWidget(&w);
    w.setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    AddButtons(central, top, {"Download Log", "Open Log File", "Configure MYRK", "Dock"}, {158, 27});
    top->addStretch();
    outer->addLayout(top);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    auto* table = new QTableView(splitter);
    table->setFont(QFont(QStringLiteral("Tahoma"), 10));
    auto* model = new QStandardItemModel(0, 7, table);
    model->setHorizontalHeaderLabels({"", "Time Stamp", "Event", "", "", "", ""});
    table->setModel(model);
    table->verticalHeader()->hide();
    for (int c = 3; c < 7; ++c)
        table->setColumnHidden(c, true);
    table->horizontalHeader()->setStretchLastSection(true);
    outer->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    AddButtons(central, bottom, {"Find"}, {75, 27});
    bottom->addWidget(new QLineEdit(central));
    AddButtons(central, bottom, {"Previous", "Next"}, {75, 27});
    bottom->addStretch();
    AddButtons(central, bottom, {"Charts", "Print Log", "User Manual", "Close"}, {100, 27});
    outer->addLayout(bottom);

    for (const char* text : {"Waiting For MYRK to connect", "", "", "User Mode"})
        w.statusBar()->addWidget(new QLabel(QString::fromLatin1(text), &w));
    auto* version = new QToolButton(&w);
    version->setText(QStringLiteral("v2.29"));
    w.statusBar()->addPermanentWidget(version);
}

} // namespace

int main(int argc, char** argv)
{
    myrk5::StartupStep("main");
    QApplication app(argc, argv);
    QMainWindow w;
    w.resize(951, 633);
    const QByteArrayView mode = argc > 1 ? QByteArrayView(argv[1]) : QByteArrayView();
    if (mode == "text")
        w.setCentralWidget(new QLabel(QStringLiteral("Waiting For MYRK to connect"), &w));
    else if (mode == "widgets")
        BuildWidgets(w);
    w.show();
    QTimer::singleShot(0, &app, [&app] {
        myrk5::StartupStep("shown");
        app.quit();
    });
    return app.exec();
}
