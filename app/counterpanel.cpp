#include "app/counterpanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

#include "ui/indicator.h"

namespace myrk5 {

namespace {
const QColor kIndicatorLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kIndicatorSilver(192, 192, 192);
} // namespace

CounterPanel::CounterPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName("pnlCounts");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    struct Names {
        const char* caption;
        const char* shape;
        const char* count;
        const char* captionLabel;
    };
    static constexpr Names names[] = {{"Bad Date", "Shape1", "Label4", "lblBadDate"},
                                      {"Bad Event", "Shape2", "Label5", "lblBadEvent"},
                                      {"No Response", "Shape3", "Label6", "lblNoResponse"}};
    for (std::size_t i = 0; i < 3; ++i) {
        indicators_[i] = new Indicator(this);
        indicators_[i]->setObjectName(names[i].shape);
        auto* caption = new QLabel(names[i].caption, this);
        caption->setObjectName(names[i].captionLabel);
        counts_[i] = new QLabel("0", this);
        counts_[i]->setObjectName(names[i].count);
        counts_[i]->setMinimumWidth(24);
        counts_[i]->setAccessibleDescription(QString::fromLatin1(names[i].caption) + QStringLiteral(" count"));
        row->addWidget(indicators_[i]);
        row->addWidget(caption);
        row->addWidget(counts_[i]);
    }
    useFiltering_ = new QCheckBox(this);
    useFiltering_->setObjectName("cbUseFiltering");
    useFiltering_->setChecked(true);
    // No caption on the screen; assistive tools still say what it does.
    useFiltering_->setAccessibleName(QStringLiteral("Use Filtering"));
    useFiltering_->setAccessibleDescription(QStringLiteral("Show the download problems on the indicators"));
    useFiltering_->setToolTip(useFiltering_->accessibleDescription());
    row->addWidget(useFiltering_);
    // toggled, not clicked: the accessible action and the keyboard toggle it too.
    connect(useFiltering_, &QCheckBox::toggled, this, &CounterPanel::cbUseFilteringClick);
}

void CounterPanel::setCount(LogDownload::Counter which, int value)
{
    const auto i = std::size_t(which == LogDownload::Counter::BadDate        ? 0
                                   : which == LogDownload::Counter::BadEvent ? 1
                                                                             : 2);
    if (value == 0) { // reset at the start of a download
        counts_[i]->setText("0");
        if (useFiltering_->isChecked())
            indicators_[i]->setColor(kIndicatorLime);
        return;
    }
    if (!useFiltering_->isChecked())
        return;
    indicators_[i]->setColor(kRed);
    counts_[i]->setText(QString::number(value));
}

void CounterPanel::cbUseFilteringClick()
{
    for (auto* s : indicators_)
        s->setColor(useFiltering_->isChecked() ? kIndicatorLime : kIndicatorSilver);
}

} // namespace myrk5

#include "moc_counterpanel.cpp"
