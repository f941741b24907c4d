// A push button named for the tests and the program's vocabulary.
#pragma once

#include <QPushButton>

namespace myrk5 {

// A fixed size unless size is empty.
inline QPushButton* MakeButton(const QString& text, const char* objectName, QWidget* parent, QSize size = {})
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    if (!size.isEmpty())
        b->setFixedSize(size);
    return b;
}

} // namespace myrk5
