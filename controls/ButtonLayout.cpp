/*
 * Places a button's glyph and caption inside its client rectangle and returns the glyph's top-left
 * and the caption's rectangle. A right-to-left button first swaps the left and right layouts. Each
 * item is centred on the cross axis. Margin and spacing are then resolved along the main axis,
 * either from the given values or spread evenly. The result is shifted into the client's
 * coordinates, and the press offset is applied.
 */
#include "controls/ButtonLayout.h"

ButtonLayoutResult CalcButtonLayout(const ButtonLayoutInput& in)
{
    // Only the horizontal layouts are mirrored; top and bottom stay as given.
    TButtonLayout layout = in.layout;
    if (in.rightToLeft) {
        if (layout == blGlyphLeft)
            layout = blGlyphRight;
        else if (layout == blGlyphRight)
            layout = blGlyphLeft;
    }
    const QSize client = in.client.size();
    const QSize glyph = in.glyphSize;
    const QSize text = in.textSize;
    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;

    // Integer division truncates towards zero, also for a picture larger
    // than the button; the placement keeps that rounding.
    QPoint glyphPos;
    QPoint textPos;
    if (horizontal) {
        // Centring on the cross axis; for example, client height 18 and glyph height 16 give (18 -
        // 16 + 1) / 2 = 1.
        glyphPos.setY((client.height() - glyph.height() + 1) / 2);
        textPos.setY((client.height() - text.height() + 1) / 2);
    } else {
        glyphPos.setX((client.width() - glyph.width() + 1) / 2);
        textPos.setX((client.width() - text.width() + 1) / 2);
    }

    int margin = in.margin;
    int spacing = in.spacing;
    // Only widths are tested, also for top and bottom layouts: a missing glyph or caption leaves
    // no gap to keep.
    if (text.width() == 0 || glyph.width() == 0)
        spacing = 0;

    // The main-axis lengths let one set of formulas serve both horizontal and vertical layouts.
    const int clientLen = horizontal ? client.width() : client.height();
    const int glyphLen = horizontal ? glyph.width() : glyph.height();
    const int textLen = horizontal ? text.width() : text.height();
    if (margin == -1) {
        if (spacing < 0) {
            // Margin and spacing both -1 split the free room in three; for example, 80 - 16 - 40 =
            // 24 gives margin = spacing = 8, so the glyph is at 8, the text at 32, and 8 pixels
            // remain after it.
            margin = (clientLen - glyphLen - textLen) / 3;
            spacing = margin;
        } else {
            // Only the margin is free, so the glyph, the gap and the text are centred; for
            // example, (80 - (16 + 4 + 40) + 1) / 2 = 10.
            margin = (clientLen - (glyphLen + spacing + textLen) + 1) / 2;
        }
    } else if (spacing < 0) {
        // The margin is fixed and the spacing is free, so the text sits midway in what is left;
        // for example, margin 2 gives (80 - 18 - 40) / 2 = 11.
        spacing = ((clientLen - (margin + glyphLen)) - textLen) / 2;
    }

    switch (layout) {
    case blGlyphLeft:
        glyphPos.setX(margin);
        textPos.setX(glyphPos.x() + glyph.width() + spacing);
        break;
    case blGlyphRight:
        // Right and bottom layouts count the margin from the far edge and place the text before
        // the glyph.
        glyphPos.setX(client.width() - margin - glyph.width());
        textPos.setX(glyphPos.x() - spacing - text.width());
        break;
    case blGlyphTop:
        glyphPos.setY(margin);
        textPos.setY(glyphPos.y() + glyph.height() + spacing);
        break;
    case blGlyphBottom:
        glyphPos.setY(client.height() - margin - glyph.height());
        textPos.setY(glyphPos.y() - spacing - text.height());
        break;
    }

    ButtonLayoutResult r;
    // The glyph always takes the press offset; the caption takes it only without visual styles.
    r.glyphPos = glyphPos + in.client.topLeft() + in.pressOffset;
    r.textRect = QRect(textPos + in.client.topLeft(), text);
    if (!in.visualStyles)
        r.textRect.translate(in.pressOffset);
    return r;
}
