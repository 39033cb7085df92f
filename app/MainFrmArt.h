#pragma once

#include <QPixmap>
#include <QSize>

// The main window's pictures, drawn by the program itself: the
// background, the logo designed into logImage and the arrows between the
// buttons.
namespace MainFrmArt {
QPixmap background(const QSize& size);
QPixmap logo(int side);
QPixmap arrow(const QSize& size);
}  // namespace MainFrmArt
