#include "statuspanels.h"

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
}

void StatusPanels::setPanelText(int index, const QString& text)
{
    if (index < 0 || index >= panels_.size())
        return;
    panels_[index]->setText(text);
    // A panel cuts off what does not fit its width; the whole text stays one hover away.
    panels_[index]->setToolTip(text);
}

QString StatusPanels::panelText(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index]->text() : QString();
}

}  // namespace myrk5

#include "moc_statuspanels.cpp"
#include "moc_indicator.cpp"
