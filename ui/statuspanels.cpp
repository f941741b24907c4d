#include "statuspanels.h"

#include <algorithm>

namespace myrk5 {

StatusPanels::StatusPanels(const QVector<int>& widths, QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    for (int i = 0; i < widths.size(); ++i) {
        auto* label = new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setMinimumWidth(widths[i]);
        if (i + 1 < widths.size())
            label->setFixedWidth(widths[i]);
        addWidget(label, i + 1 < widths.size() ? 0 : 1);
        panels_.push_back(label);
    }
    widths_ = widths;
}

void StatusPanels::setPanelText(int index, const QString& text)
{
    if (index < 0 || index >= panels_.size())
        return;
    QLabel* panel = panels_[index];
    panel->setText(text);
    panel->setToolTip(text);
    // A text wider than its panel's design width widens the panel: a status must not be cut
    // off ("Device Founc"). The last panel, which takes the rest of the bar, keeps at least that.
    // At most twice as wide: a long file name is not worth a window wider than the screen.
    const int needed = std::clamp(panel->sizeHint().width(), widths_[index], 2 * widths_[index]);
    if (index + 1 < panels_.size())
        panel->setFixedWidth(needed);
    else
        panel->setMinimumWidth(needed);
}

void StatusPanels::describePanels(const QStringList& descriptions)
{
    for (int i = 0; i < panels_.size() && i < descriptions.size(); ++i)
        panels_[i]->setAccessibleDescription(descriptions[i]);
}

QString StatusPanels::panelText(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index]->text() : QString();
}

} // namespace myrk5

#include "moc_statuspanels.cpp"
#include "moc_indicator.cpp"
