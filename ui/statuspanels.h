// A status bar of fixed-width text panels addressed by index.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QVector>

namespace myrk5 {

class StatusPanels : public QStatusBar {
    Q_OBJECT
public:
    StatusPanels(const QVector<int>& widths, QWidget* parent = nullptr);
    void setPanelText(int index, const QString& text);
    QString panelText(int index) const;
    // What each panel shows, for screen readers (the text itself is the panel's name).
    void describePanels(const QStringList& descriptions);

private:
    QVector<QLabel*> panels_;
    QVector<int> widths_; // the design widths: a panel is never narrower
};

} // namespace myrk5
