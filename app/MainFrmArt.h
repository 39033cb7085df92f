#pragma once

#include <QPixmap>
#include <QSize>

class QPainter;

// The main window's pictures, drawn by the program itself: the
// background, the logo designed into logImage and the arrows between the
// buttons; and the program's icon in the same style.
namespace MainFrmArt {
QPixmap background(const QSize& size);
QPixmap logo(int side);
// The logo on p, in a square of side s from p's origin (any paint device:
// the window's pixmap, the icon's pictures and its SVG).
void paintLogo(QPainter& p, qreal s);
// The program's icon in a square of side s: the logo on the banner's sky.
void paintIcon(QPainter& p, qreal s);
QPixmap arrow(const QSize& size);
}  // namespace MainFrmArt
