// Message boxes and file dialogs go through this one interface, so tests can
// answer them instead of a person.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;
class QWidget;

namespace myrk5 {

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void message(QWidget* parent, const QString& text);
    // A fault or a refusal: the same box with the warning icon.
    virtual void warning(QWidget* parent, const QString& text);
    // Yes/No confirmation; true only for Yes. A question before something that cannot be
    // undone (erasing the log) has No as its default button, so Enter does not do it.
    enum class Default { Yes, No };
    virtual bool confirm(QWidget* parent, const QString& text, Default byDefault = Default::Yes);
    // Empty when the user cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& dir, const QString& proposedName,
                                 const QString& filter, const QString& defaultSuffix);
    virtual QString openFileName(QWidget* parent, const QString& dir, const QString& filter);
    // Several files at once; empty when the user cancelled.
    virtual QStringList openFileNames(QWidget* parent, const QString& dir, const QString& filter);
    // A folder; empty when the user cancelled.
    virtual QString folderName(QWidget* parent, const QString& dir, const QString& caption);
    // A password, typed unseen; nullopt when the user cancelled.
    virtual std::optional<QString> password(QWidget* parent, const QString& question);
    // The platform's print dialog on the printer; false when the user cancelled. Printing to
    // a file proposes proposedFile (when not empty) without making a file the default output.
    // On Windows, without any printer: a warning instead of the dialog, and false.
    virtual bool printDialog(QWidget* parent, QPrinter& printer, const QString& proposedFile = {});
};

} // namespace myrk5
