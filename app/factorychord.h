// Ctrl+F1 within the first seconds after start turns factory mode on. The window
// previews every key, so the chord works wherever the focus is.
#pragma once

#include <QObject>

class QTimer;
class QWidget;

namespace myrk5 {

class FactoryChord : public QObject {
    Q_OBJECT
public:
    // The chord counts for windowMs from now (the timer "StartTimer", a child of window).
    FactoryChord(QWidget* window, int windowMs);
    ~FactoryChord() override;

signals:
    void pressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartTimerTimer();

    QWidget* window_;
    QTimer* timer_;
};

} // namespace myrk5
