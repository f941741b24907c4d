#include "app/factorychord.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace myrk5 {

FactoryChord::FactoryChord(QWidget* window, int windowMs) : QObject(window), window_(window)
{
    timer_ = new QTimer(window);
    timer_->setObjectName("StartTimer");
    timer_->setInterval(windowMs);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &FactoryChord::StartTimerTimer);
    timer_->start();
    qApp->installEventFilter(this);
}

FactoryChord::~FactoryChord() { qApp->removeEventFilter(this); }

void FactoryChord::StartTimerTimer() { timer_->stop(); }

bool FactoryChord::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyRelease || !timer_->isActive())
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!w || (w != window_ && !window_->isAncestorOf(w)) || key->isAutoRepeat() || key->key() != Qt::Key_F1 ||
        mods != Qt::ControlModifier)
        return false;
    emit pressed();
    return true;
}

} // namespace myrk5

#include "moc_factorychord.cpp"
