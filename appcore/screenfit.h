// Where a window goes on the screen: the main window grows with its mode's panels and must
// still lie wholly on a small screen.
#pragma once

#include <QPoint>
#include <QRect>

namespace myrk5 {

// The top left corner that puts a window of this outer rectangle (its frame included) wholly
// in the screen's free area: centred when asked, else as near to where it is as fits. One
// larger than the area starts at the area's top left corner.
QPoint PlaceOnScreen(QRect outer, const QRect& free, bool centre);

} // namespace myrk5
