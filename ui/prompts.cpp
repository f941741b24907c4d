#include "prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace myrk5 {

namespace {
// Dialog filters are written "Description (*.ext)|*.ext"; Qt wants the part before "|".
QString QtFilter(const QString& filter) { return filter.section('|', 0, 0); }
} // namespace

void Prompts::message(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QApplication::applicationDisplayName(), text);
}

void Prompts::warning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, QApplication::applicationDisplayName(), text);
}

bool Prompts::confirm(QWidget* parent, const QString& text, Default byDefault)
{
    return QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 byDefault == Default::No ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

QString Prompts::saveFileName(QWidget* parent, const QString& dir, const QString& proposedName, const QString& filter,
                              const QString& defaultSuffix)
{
    QFileDialog dlg(parent, QString(), dir, QtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(defaultSuffix);
    dlg.selectFile(QDir(dir).filePath(proposedName)); // asks before overwriting
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}

QString Prompts::openFileName(QWidget* parent, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), dir, QtFilter(filter));
}

QStringList Prompts::openFileNames(QWidget* parent, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, QString(), dir, QtFilter(filter));
}

QString Prompts::folderName(QWidget* parent, const QString& dir, const QString& caption)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

std::optional<QString> Prompts::password(QWidget* parent, const QString& question)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, QApplication::applicationName(), question.trimmed(),
                                               QLineEdit::Password, {}, &ok);
    return ok ? std::optional(text) : std::nullopt;
}

bool Prompts::printDialog(QWidget* parent, QPrinter& printer, const QString& proposedFile)
{
#ifdef Q_OS_WIN
    // Windows' own dialog offers printers only, and without one it fails without a word.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        warning(parent,
                QApplication::translate("Prompts",
                                        "No printer is installed. Add a printer in Windows' settings "
                                        "(\"Microsoft Print to PDF\" prints to a PDF file), then print again."));
        return false;
    }
#endif
    // Printer and copies; printing to a PDF file as Qt offers it. No page range or selection.
    QPrintDialog dlg(&printer, parent);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dlg.setOption(QAbstractPrintDialog::PrintToFile, true);
    // Qt's own dialog proposes the home folder for a PDF; the file field is its "filename"
    // edit. Setting the printer's output file instead would make the PDF the default printer.
    if (!proposedFile.isEmpty())
        if (auto* file = dlg.findChild<QLineEdit*>(QStringLiteral("filename")))
            file->setText(QDir::toNativeSeparators(proposedFile));
    return dlg.exec() == QDialog::Accepted;
}

} // namespace myrk5
