// Message boxes and file dialogs answered by the test instead of a person.
#pragma once

#include <QStringList>

#include "ui/prompts.h"

namespace myrk5::test {

struct FakePrompts : Prompts {
    QStringList messages;
    QStringList questions;
    bool answer = false;  // what every confirmation answers
    QString saveName;     // what the save dialog returns
    QString openName;     // what the open dialog returns
    QString lastDir, lastProposed;

    void message(QWidget*, const QString& text) override { messages << text; }
    bool confirm(QWidget*, const QString& text) override
    {
        questions << text;
        return answer;
    }
    QString saveFileName(QWidget*, const QString& dir, const QString& proposed, const QString&,
                         const QString&) override
    {
        lastDir = dir;
        lastProposed = proposed;
        return saveName;
    }
    QString openFileName(QWidget*, const QString& dir, const QString&) override
    {
        lastDir = dir;
        return openName;
    }
};

}  // namespace myrk5::test
