// The download's three counters (bad date, bad event, no response), each with its
// indicator, and the check box that decides whether they are shown.
#pragma once

#include <QWidget>
#include <array>

#include "acquisition/logdownload.h"

class QCheckBox;
class QLabel;

namespace myrk5 {

class Indicator;

class CounterPanel : public QWidget {
    Q_OBJECT
public:
    explicit CounterPanel(QWidget* parent = nullptr);

    // A count of 0 resets the counter (start of a download). The counters always count,
    // but the labels and indicators change only while the check box is ticked.
    void setCount(LogDownload::Counter which, int value);

private:
    void cbUseFilteringClick();

    std::array<Indicator*, 3> indicators_; // Shape1..3
    std::array<QLabel*, 3> counts_; // Label4..6
    QCheckBox* useFiltering_;
};

} // namespace myrk5
