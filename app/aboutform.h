// The About box, opened from the version field at the right end of the main window's
// status bar: the program's version and build, the Qt it runs with, the third-party
// components with their licences, where their licence texts are, and Qt's own "About Qt".
#pragma once

#include <QDialog>
#include <QString>

namespace myrk5 {

// "<commit> of <date>[, modified]; <build type>, <compiler>, <system>" (written at build time).
const char* BuildText();

struct Component {
    QString name;
    QString version;
    QString licence;
};
// The components this build uses, as the About box lists them.
QList<Component> Components();

class AboutForm : public QDialog {
    Q_OBJECT
public:
    // programDir: where the licence texts are looked for (beside it, or ../share/doc/myrk5).
    AboutForm(const QString& programDir, QWidget* parent = nullptr);

    // The licence texts' index file, or empty when it was not found.
    const QString& licencesFile() const { return licences_; }

private:
    QString licences_;
};

} // namespace myrk5
