// What the factory windows share: their message boxes, the wait cursor, named buttons.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <memory>

#include "ui/prompts.h"

namespace myrk5::factoryforms {

// The wait cursor while the database works.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

inline void Tell(const std::shared_ptr<Prompts>& prompts, QWidget* parent, const QString& text)
{
    if (prompts)
        prompts->message(parent, text);
    else
        Prompts().message(parent, text);
}

inline void Warn(const std::shared_ptr<Prompts>& prompts, QWidget* parent, const QString& text)
{
    if (prompts)
        prompts->warning(parent, text);
    else
        Prompts().warning(parent, text);
}

inline bool Ask(const std::shared_ptr<Prompts>& prompts, QWidget* parent, const QString& text,
                Prompts::Default byDefault = Prompts::Default::Yes)
{
    return prompts ? prompts->confirm(parent, text, byDefault) : Prompts().confirm(parent, text, byDefault);
}

inline QPushButton* Button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace myrk5::factoryforms
