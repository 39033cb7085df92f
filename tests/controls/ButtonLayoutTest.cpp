/*
 * Checks CalcButtonLayout, which places a button's glyph and caption inside its client rectangle.
 * The cases cover every layout, given and spread margins and spacing (-1 spreads), a missing glyph
 * or caption, right-to-left, and the pressed offset. Each case gives the expected top-left of the
 * glyph and the caption rectangle.
 */
#include <gtest/gtest.h>

#include "controls/ButtonLayout.h"

namespace {

struct LayoutCase {
    const char* what;
    ButtonLayoutInput in;
    QPoint glyph;
    QRect text;
};

// Builds an input with the client rectangle at the origin; other fields keep their
// ButtonLayoutInput defaults unless a case sets them.
ButtonLayoutInput input(QSize client, QSize glyph, QSize text, TButtonLayout layout, int margin, int spacing)
{
    ButtonLayoutInput in;
    in.client = QRect(QPoint(0, 0), client);
    in.glyphSize = glyph;
    in.textSize = text;
    in.layout = layout;
    in.margin = margin;
    in.spacing = spacing;
    return in;
}

TEST(ButtonLayout, PlacesGlyphAndCaptionForEveryLayoutMarginAndSpacing)
{
    // A left layout mirrored to the right: the glyph sits at 100-5-16 = 79 and the caption 4
    // before it, at 35.
    ButtonLayoutInput rtl = input({100, 30}, {16, 16}, {40, 12}, blGlyphLeft, 5, 4);
    rtl.rightToLeft = true;
    ButtonLayoutInput shrunk = input({98, 28}, {10, 10}, {20, 8}, blGlyphLeft, 2, 3);
    shrunk.client.moveTo(1, 1);
    // In the classic style the offset moves both parts: the glyph to (1+2+1, 1+9+1) = (4, 11) and
    // the caption to (17, 12).
    shrunk.pressOffset = QPoint(1, 1);
    ButtonLayoutInput styled = shrunk;
    styled.visualStyles = true;

    // When margin and spacing are both -1, the free width is split in three: 100-16-40 = 44 and
    // 44/3 = 14, so the glyph sits at 14 and the caption at 14+16+14 = 44.
    const LayoutCase cases[] = {
        // The main window's buttons: the block of glyph, 4 pixels and caption
        // centred vertically, both centred horizontally.
        {"top, margin -1, spacing 4",
         input({137, 97}, {98, 76}, {84, 15}, blGlyphTop, -1, 4),
         {20, 1},
         {27, 81, 84, 15}},
        {"top, margin -1, spacing 4, odd rest",
         input({137, 97}, {98, 65}, {84, 15}, blGlyphTop, -1, 4),
         {20, 7},
         {27, 76, 84, 15}},
        {"left, both spread", input({100, 30}, {16, 16}, {40, 12}, blGlyphLeft, -1, -1), {14, 7}, {44, 9, 40, 12}},
        {"right, margin given, spacing spread",
         input({100, 30}, {16, 16}, {40, 12}, blGlyphRight, 5, -1),
         {79, 7},
         {20, 9, 40, 12}},
        {"bottom, both given", input({60, 80}, {20, 30}, {50, 10}, blGlyphBottom, 3, 2), {20, 47}, {5, 35, 50, 10}},
        {"bottom, both spread",
         input({50, 100}, {20, 20}, {30, 10}, blGlyphBottom, -1, -1),
         {15, 57},
         {10, 24, 30, 10}},
        {"caption without glyph: no spacing, caption centred",
         input({100, 30}, {0, 0}, {40, 12}, blGlyphLeft, -1, 4),
         {30, 15},
         {30, 9, 40, 12}},
        {"glyph without caption: no spacing, glyph centred",
         input({40, 40}, {16, 16}, {0, 0}, blGlyphTop, -1, 4),
         {12, 12},
         {20, 28, 0, 0}},
        {"glyph larger than the button: divisions truncate towards zero",
         input({20, 20}, {30, 30}, {0, 0}, blGlyphTop, -1, -1),
         {-4, -4},
         {10, -4 + 30, 0, 0}},
        {"right to left swaps left into right", rtl, {79, 7}, {35, 9, 40, 12}},
        {"pressed, classic: glyph and caption shift", shrunk, {4, 11}, {17, 12, 20, 8}},
        {"pressed, visual styles: only the glyph shifts", styled, {4, 11}, {16, 11, 20, 8}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ButtonLayoutResult r = CalcButtonLayout(c.in);
        EXPECT_EQ(r.glyphPos, c.glyph);
        EXPECT_EQ(r.textRect, c.text);
    }
}

}  // namespace
