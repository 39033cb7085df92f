#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the glyph stands relative to the caption.
enum TButtonLayout { blGlyphLeft = 0, blGlyphRight = 1, blGlyphTop = 2, blGlyphBottom = 3 };

// What the placement of glyph and caption depends on. Sizes are in pixels;
// textSize is the measured caption, (0, 0) for an empty one; glyphSize is
// (0, 0) without a picture. margin and spacing take -1 for "spread evenly".
struct ButtonLayoutInput {
    QRect client;
    QPoint pressOffset;
    QSize glyphSize;
    QSize textSize;
    TButtonLayout layout = blGlyphLeft;
    int margin = -1;
    int spacing = 4;
    bool rightToLeft = false;
    // With visual styles a pressed button moves its glyph but not its caption.
    bool visualStyles = false;
};

struct ButtonLayoutResult {
    QPoint glyphPos;
    QRect textRect;
};

ButtonLayoutResult CalcButtonLayout(const ButtonLayoutInput& in);
