/*
 * Moves a rectangle into a free area without resizing it.
 */
#include "appcore/screenfit.h"

#include <algorithm>

namespace myrk5 {

QPoint PlaceOnScreen(QRect outer, const QRect& free, bool centre)
{
    if (centre)
        outer.moveCenter(free.center());
    // right() is left + width - 1, hence the + 1: free from 0 to 1919 and a width of 800 allow a
    // left edge up to 1120. The outer max wins for an oversized window.
    outer.moveLeft(std::max(free.left(), std::min(outer.left(), free.right() - outer.width() + 1)));
    outer.moveTop(std::max(free.top(), std::min(outer.top(), free.bottom() - outer.height() + 1)));
    return outer.topLeft();
}

} // namespace myrk5
