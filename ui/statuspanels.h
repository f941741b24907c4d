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

private:
    QVector<QLabel*> panels_;
};

}  // namespace myrk5
