// Message boxes and file dialogs answered by the test instead of a person.
#pragma once

#include <QPrinter>
#include <QStringList>

#include "ui/prompts.h"

namespace myrk5::test {

struct FakePrompts : Prompts {
    QStringList messages; // every box, information and warning
    QStringList warnings; // the boxes with the warning icon
    QStringList questions;
    bool answer = false; // what every confirmation answers
    QString saveName; // what the save dialog returns
    QStringList saveNames; // answered in turn, before saveName
    QString openName; // what the open dialog returns
    QString folder; // what the folder dialog returns
    QString lastDir, lastProposed;
    QString pdf; // the print dialog prints to this PDF file; cancelled when empty
    QString proposedPdf; // the file the last print dialog proposed

    void message(QWidget*, const QString& text) override { messages << text; }
    void warning(QWidget*, const QString& text) override
    {
        messages << text;
        warnings << text;
    }
    QList<Default> questionDefaults; // the default button of each question
    bool confirm(QWidget*, const QString& text, Default byDefault = Default::Yes) override
    {
        questions << text;
        questionDefaults << byDefault;
        return answer;
    }
    QString saveFileName(QWidget*, const QString& dir, const QString& proposed, const QString&, const QString&) override
    {
        lastDir = dir;
        lastProposed = proposed;
        return saveNames.isEmpty() ? saveName : saveNames.takeFirst();
    }
    QString openFileName(QWidget*, const QString& dir, const QString&) override
    {
        lastDir = dir;
        return openName;
    }
    QStringList openNames; // what the open dialog for several files returns
    QStringList openFileNames(QWidget*, const QString& dir, const QString&) override
    {
        lastDir = dir;
        return openNames;
    }
    QString folderName(QWidget*, const QString& dir, const QString&) override
    {
        lastDir = dir;
        return folder;
    }
    bool printDialog(QWidget*, QPrinter& printer, const QString& proposedFile = {}) override
    {
        proposedPdf = proposedFile;
        if (pdf.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    }
};

} // namespace myrk5::test
