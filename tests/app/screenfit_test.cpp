#include <gtest/gtest.h>

#include "appcore/screenfit.h"

using myrk5::PlaceOnScreen;

namespace {

const QRect kScreen(0, 0, 1280, 770); // 1280 x 800 less a 30-pixel panel at the bottom

struct PlaceCase {
    const char* what;
    QRect window;
    bool centre;
    QPoint expected;
};

class ScreenFit : public testing::TestWithParam<PlaceCase> { };

TEST_P(ScreenFit, PutsTheWholeWindowOnTheScreen)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(PlaceOnScreen(c.window, kScreen, c.centre), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFit,
    testing::Values(PlaceCase {"centred", {0, 0, 1156, 658}, true, {62, 56}},
                    PlaceCase {"past the right edge, moved left", {163, 83, 1156, 658}, false, {124, 83}},
                    PlaceCase {"past the bottom, moved up", {10, 300, 951, 658}, false, {10, 112}},
                    PlaceCase {"above and left of the screen", {-40, -5, 951, 658}, false, {0, 0}},
                    PlaceCase {"on the screen, left where it is", {30, 40, 951, 658}, false, {30, 40}},
                    PlaceCase {"wider than the screen, at its left edge", {200, 0, 1400, 658}, true, {0, 56}}));

TEST(ScreenFit, OnASecondScreenStaysOnIt)
{
    const QRect right(1280, 0, 1920, 1080);
    EXPECT_EQ(PlaceOnScreen({0, 0, 1156, 658}, right, true), QPoint(1280 + 382, 211));
    EXPECT_EQ(PlaceOnScreen({3000, 500, 1156, 658}, right, false), QPoint(1280 + 1920 - 1156, 1080 - 658));
}

} // namespace
