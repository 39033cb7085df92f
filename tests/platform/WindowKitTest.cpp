// The windows' kit: the size a resizable window opens with.

#include <gtest/gtest.h>

#include "platform/widgets/WindowKit.h"

namespace {

// A written size stays where the screen holds it with its frame; a side
// that does not fit shrinks to what the screen's available area holds.
TEST(FittedWindowSize, WrittenSizeWhereItFitsElseTheAvailableArea)
{
    const QSize frame = kWindowFrameAllowance;
    const QRect small(0, 0, 1024, 768 - 32);  // a panel takes 32 pixels
    const QRect large(0, 0, 1600, 1000);
    const struct {
        QSize written;
        QRect available;
        QSize fitted;
    } cases[] = {
        {{1068, 562}, large, {1068, 562}},
        {{1068, 562}, small, {1024 - frame.width(), 562}},
        {{1062, 589}, small, {1024 - frame.width(), 589}},
        {{1060, 900}, small, {1024 - frame.width(), 736 - frame.height()}},
        {{1008, 696}, small, {1008, 696}},  // exactly fits with its frame
        {{800, 600}, QRect(), {800, 600}},  // no screen known
    };
    for (const auto& c : cases)
        EXPECT_EQ(FittedWindowSize(c.written, c.available), c.fitted)
            << c.written.width() << "x" << c.written.height() << " on " << c.available.width();
}

}  // namespace
