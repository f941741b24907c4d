// A filled circle in one colour: the download counters' indicators.
#pragma once

#include <QPainter>
#include <QWidget>

namespace myrk5 {

class Indicator : public QWidget {
    Q_OBJECT
public:
    explicit Indicator(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(16, 16); }
    QColor color() const { return color_; }
    void setColor(const QColor& c)
    {
        color_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::black);
        p.setBrush(color_);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor color_ {0, 255, 0};
};

} // namespace myrk5
