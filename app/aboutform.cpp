/*
 * Builds the whole About dialog in its constructor, and nothing is refreshed afterwards. The
 * licence file is looked for first, because the notes text, the state of the licence button and
 * its click handler depend on the path found. Components() supplies the table rows, with versions
 * asked of the libraries at run time where the code can do so and fixed or blank ones elsewhere.
 * The table is then sized to its contents, so it needs no scroll bars.
 */
#include "app/aboutform.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/shellopen.h"
#include "appcore/manual.h"
#include "device/hid/hid.h"

namespace myrk5 {

QList<Component> Components()
{
    // The preprocessor picks the rows, so a Windows build lists seven components and the others
    // five. An empty version leaves its cell blank. The order here is the order on the screen.
    QList<Component> list {
        {QStringLiteral("Qt (Core, Gui, Widgets, Sql, PrintSupport, Svg)"), QString::fromLatin1(qVersion()),
         QStringLiteral("GNU LGPL version 3")},
        {QStringLiteral("hidapi"), QString::fromStdString(hid::HidapiVersion()),
         QStringLiteral("BSD-style (one of the three it is offered under)")},
#ifdef Q_OS_WIN
        {QStringLiteral("MariaDB Connector/C (for the serial database)"), QStringLiteral("3.3"),
         QStringLiteral("GNU LGPL version 2.1")},
        {QStringLiteral("MinGW-w64 runtime: libstdc++, libgcc, winpthreads"), QStringLiteral("GCC 12"),
         QStringLiteral("GPL-3.0 with the GCC Runtime Library Exception; MIT; BSD")},
        {QStringLiteral("Inside Qt: FreeType, HarfBuzz, zlib, PCRE2, libpng and others"), QString(),
         QStringLiteral("FreeType License, MIT, zlib, BSD and others (Qt-third-party.txt)")},
#else
        {QStringLiteral("MariaDB Connector/C (Debian's libmariadb3, for the serial database)"), QString(),
         QStringLiteral("GNU LGPL version 2.1")},
#endif
#ifdef Q_OS_WIN
        {QStringLiteral("SQLite (in Qt's SQLite driver, for the dock's archive index)"), QStringLiteral("3.40"),
         QStringLiteral("Public domain")},
#else
        {QStringLiteral("SQLite (Debian's libsqlite3, for the dock's archive index)"), QString(),
         QStringLiteral("Public domain")},
#endif
        {QStringLiteral("DejaVu fonts (in the user manual)"), QString(), QStringLiteral("Bitstream Vera licence")},
    };
    return list;
}

AboutForm::AboutForm(const QString& programDir, QWidget* parent) : QDialog(parent)
{
    setObjectName("formAbout");
    setWindowTitle(tr("About HIDMyrk5Config"));
    // The first place holding a regular file wins: once licences_ is set, the later places are
    // skipped. A folder of that name does not count, and with no match licences_ stays empty.
    for (const QString& path : LicencePlaces(programDir))
        if (licences_.isEmpty() && QFileInfo(path).isFile())
            licences_ = path;

    auto* layout = new QVBoxLayout(this);
    // Adds each label to the layout as it is created, so the order of the calls is the order from
    // top to bottom. The text can be selected with the mouse, for copying into a report.
    const auto label = [this, layout](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(l);
        return l;
    };
    QLabel* program = label("lblProgram", tr("HIDMyrk5Config %1").arg(QStringLiteral(MYRK5_VERSION)));
    QFont big = program->font();
    big.setBold(true);
    // Scaled from the label's own font, so it follows the desktop's setting: 10 points become 13.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    program->setFont(big);
    label("lblBuild", tr("Build: %1").arg(QString::fromLatin1(BuildText())));
    // qVersion() is the library loaded now, QT_VERSION_STR the headers compiled against. The two
    // can differ, since Qt is a shared library that may be replaced.
    label("lblQt", tr("Qt %1 (built with Qt %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)));
    label("lblCopyright", tr("Copyright Quorvel Industries. All rights reserved."));
    label("lblComponents", tr("It uses these components, each under its own licence:"));

    auto* table = new QTreeWidget(this);
    table->setObjectName("tblComponents");
    table->setRootIsDecorated(false);
    table->setHeaderLabels({tr("Component"), tr("Version"), tr("Licence")});
    // The table owns the items through their parent argument. They must be in place before the
    // sizes below are measured.
    for (const Component& c : Components())
        new QTreeWidgetItem(table, {c.name, c.version, c.licence});
    // Every text in full, and no empty rows below them.
    table->header()->setStretchLastSection(false);
    table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Sets the widths now, as header()->length() is read just below, before the dialog is shown.
    for (int c = 0; c < table->columnCount(); ++c)
        table->resizeColumnToContents(c);
    table->setMinimumWidth(2 * table->frameWidth() + table->header()->length() + 4);
    // The first row's height stands for all rows. With a frame of 1, a header of 24 and five rows
    // of 20 pixels this gives 2 + 24 + 100 + 4 = 130.
    table->setFixedHeight(2 * table->frameWidth() + table->header()->sizeHint().height() +
                          table->topLevelItemCount() * table->sizeHintForRow(0) + 4);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(table);

    QString notes = tr("Qt is used as shared libraries, which you may replace with your own build of Qt; the "
                       "licence texts and how to replace Qt are in %1.")
                        .arg(licences_.isEmpty() ? tr("the licenses folder of the installation")
                                                 : QDir::toNativeSeparators(licences_));
#ifdef Q_OS_WIN
    notes += tr("\nPortions of this software are copyright \u00a9 2022 The FreeType Project (www.freetype.org). "
                "All rights reserved.");
#endif
    label("lblLicences", notes);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // ActionRole keeps the dialog open on a click; only Close emits rejected(), which is connected
    // to reject() below.
    QPushButton* texts = buttons->addButton(tr("Licence Texts"), QDialogButtonBox::ActionRole);
    texts->setObjectName("btnLicences");
    // Without a file the button is disabled, so the click handler never runs with an empty path.
    texts->setEnabled(!licences_.isEmpty());
    QPushButton* aboutQt = buttons->addButton(tr("About Qt"), QDialogButtonBox::ActionRole);
    aboutQt->setObjectName("btnAboutQt");
    buttons->button(QDialogButtonBox::Close)->setObjectName("btnClose");
    layout->addWidget(buttons);
    connect(texts, &QPushButton::clicked, this, [this] {
        // The inner function is the fallback handed to OpenWithShell; its message names the folder
        // of the file, not the file itself.
        OpenWithShell(licences_, this, [this] {
            QMessageBox::information(this, windowTitle(),
                                     tr("No program to show text files was found.\nThe licence texts are in %1")
                                         .arg(QDir::toNativeSeparators(QFileInfo(licences_).path())));
        });
    });
    connect(aboutQt, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

} // namespace myrk5

#include "moc_aboutform.cpp"
