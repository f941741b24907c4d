// The review's time line as a widget: the drawing is the incident review's own
// (incident/timeline.h); this adds zoom, pan, a cursor and the double click on an event.
#pragma once

#include <QWidget>
#include <cstdint>

#include "incident/review.h"

namespace myrk5 {

class TimelineView : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(QWidget* parent = nullptr);

    // Shows the review whole; nullptr: nothing. The review outlives its showing.
    void setReview(const Review* review);
    std::int64_t visibleFrom() const { return from_; }
    std::int64_t visibleTo() const { return to_; }
    // Clamped to the review's span, at least kLeastRange long.
    void setVisibleRange(std::int64_t from, std::int64_t to);
    // factor > 1 zooms in, around the time at anchor (the middle by default).
    void zoom(double factor, std::int64_t anchor = kNoTime);
    void zoomIn() { zoom(kZoomStep); }
    void zoomOut() { zoom(1 / kZoomStep); }
    void showWhole();
    // By a part of the visible range; negative goes back.
    void pan(double part);
    std::int64_t cursorTime() const { return cursor_; }
    void setCursorTime(std::int64_t t);

    // Widget coordinates of an event, for tests and the accessible panel.
    QPointF eventPoint(int lane, int order) const;

    // The height that shows every lane at its fullest.
    int fullHeight() const;
    QSize sizeHint() const override { return {800, 360}; }
    QSize minimumSizeHint() const override { return {320, 160}; }

signals:
    void rangeChanged();
    void cursorMoved(std::int64_t t);
    // Double click on an event: its lane and grid row number.
    void eventActivated(int lane, int order);

protected:
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    static constexpr double kZoomStep = 1.5;
    static constexpr double kPanStep = 0.1; // of the visible range per arrow key
    static constexpr double kCursorStep = 0.02; // per Shift+arrow key
    static constexpr std::int64_t kLeastRange = 10; // seconds in view at the closest
    static constexpr int kDragStart = 4; // pixels before a press becomes a drag

    std::int64_t timeAtX(double x) const;

    const Review* review_ = nullptr;
    std::int64_t from_ = 0, to_ = 1;
    std::int64_t cursor_ = kNoTime;
    QPoint pressAt_;
    std::int64_t pressFrom_ = 0, pressTo_ = 0;
    bool pressed_ = false, dragging_ = false;
};

} // namespace myrk5
